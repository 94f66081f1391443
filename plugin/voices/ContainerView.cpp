#include "ContainerView.h"

#include <cstring>

namespace
{
constexpr juce::int64 chunkHeaderBytes = 8;
constexpr juce::int64 largestUnsigned32 = 0xffffffffLL;
constexpr juce::int64 largestSigned32 = 0x7fffffffLL;

void writeWavHeader (juce::MemoryOutputStream& out, const ContainerSound& sound)
{
    const auto formatBytes = (juce::int64) sound.formatFields.getSize();
    const bool isRf64 = sound.container == ContainerSound::Container::rf64;

    // The form's size covers the sound as the data chunk declares it; the reader walks no
    // further than that, and here nothing follows it.
    constexpr juce::int64 ds64Bytes = 28;  // RIFF size, data size, sample count, table length
    const auto headerBytes = 12 + (isRf64 ? chunkHeaderBytes + ds64Bytes : 0) + chunkHeaderBytes + formatBytes + chunkHeaderBytes;
    const auto formSize = headerBytes - chunkHeaderBytes + sound.soundSize;

    if (isRf64)
    {
        out.write ("RF64", 4);
        out.writeInt (-1);  // the sizes are in ds64
        out.write ("WAVEds64", 8);
        out.writeInt ((int) ds64Bytes);
        out.writeInt64 (formSize);
        out.writeInt64 (sound.soundSize);
        out.writeInt64 (0);  // the sample count, which the reader does not use
        out.writeInt (0);    // no table of further sizes
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt ((int) (juce::uint32) std::min (formSize, largestUnsigned32));
        out.write ("WAVE", 4);
    }

    out.write ("fmt ", 4);
    out.writeInt ((int) formatBytes);
    out.write (sound.formatFields.getData(), sound.formatFields.getSize());

    out.write ("data", 4);
    out.writeInt (isRf64 ? -1 : (int) (juce::uint32) sound.soundSize);
}

void writeAiffHeader (juce::MemoryOutputStream& out, const ContainerSound& sound)
{
    juce::MemoryBlock common (sound.formatFields);
    auto* fields = static_cast<juce::uint8*> (common.getData());
    const auto channels = (unsigned int) (short) juce::ByteOrder::bigEndianShort (fields);
    const auto bits = (unsigned int) (short) juce::ByteOrder::bigEndianShort (fields + 6);
    const auto bytesPerFrame = (juce::int64) (int) ((channels * bits) >> 3);

    // COMM carries the frame count the reader arrived at; SSND's size, which the reader also
    // divides into frames, must not lower it. Beyond 4 GB (8 million frames of the widest
    // frames, more than ten seconds at the highest rate) the loader reads no further anyway.
    const auto frames = (juce::uint32) (int) sound.frames;
    fields[2] = (juce::uint8) (frames >> 24);
    fields[3] = (juce::uint8) (frames >> 16);
    fields[4] = (juce::uint8) (frames >> 8);
    fields[5] = (juce::uint8) frames;

    constexpr juce::int64 soundFieldBytes = 8;  // offset and block size
    const auto soundSize = std::min (largestUnsigned32,
                                     std::max ((juce::int64) 0, sound.frames) * std::max ((juce::int64) 0, bytesPerFrame) + soundFieldBytes);
    const auto commonBytes = (juce::int64) common.getSize();
    const auto formSize = 4 + chunkHeaderBytes + commonBytes + chunkHeaderBytes + soundSize;

    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) std::min (formSize, largestSigned32));  // the reader takes it as signed
    out.write (sound.formType, 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian ((int) commonBytes);
    out.write (common.getData(), common.getSize());
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (juce::uint32) soundSize);
    out.writeIntBigEndian (0);  // offset
    out.writeIntBigEndian (0);  // block size
}
} // namespace

ContainerView::ContainerView (std::unique_ptr<juce::InputStream> source, const ContainerSound& sound)
    : file (std::move (source)), soundStart (sound.soundStart), soundBytes (sound.soundBytes)
{
    juce::MemoryOutputStream out (header, false);

    if (sound.container == ContainerSound::Container::aiff)
        writeAiffHeader (out, sound);
    else
        writeWavHeader (out, sound);
}

juce::int64 ContainerView::getTotalLength()
{
    return (juce::int64) header.getSize() + soundBytes;
}

bool ContainerView::isExhausted()
{
    return position >= getTotalLength();
}

int ContainerView::read (void* destination, int bytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;
    const auto headerBytes = (juce::int64) header.getSize();

    if (bytes > 0 && position < headerBytes)
    {
        const auto count = (int) std::min ((juce::int64) bytes, headerBytes - position);
        std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) count);
        position += count;
        done += count;
    }

    const auto soundLeft = headerBytes + soundBytes - position;

    if (done < bytes && soundLeft > 0)
    {
        const auto count = (int) std::min ((juce::int64) (bytes - done), soundLeft);

        if (file->setPosition (soundStart + position - headerBytes))
        {
            const auto got = std::max (0, file->read (out + done, count));
            position += got;
            done += got;
        }
    }

    return done;
}

juce::int64 ContainerView::getPosition()
{
    return position;
}

bool ContainerView::setPosition (juce::int64 newPosition)
{
    position = std::max ((juce::int64) 0, newPosition);
    return true;
}
