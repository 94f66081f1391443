#include "ContainerChunks.h"

#include "OggPages.h"

#include <cstring>
#include <limits>

namespace
{
constexpr juce::int64 chunkHeaderBytes = 8;  ///< four-character ID and 32-bit size
constexpr juce::int64 formHeaderBytes = 12;  ///< "RIFF"/"RF64"/"FORM", size, form type

bool hasId (const char* id, const char (&expected)[5]) noexcept
{
    return std::memcmp (id, expected, 4) == 0;
}

ContainerSound refusedAs (ContainerSound::Container container)
{
    ContainerSound sound;
    sound.container = container;
    sound.refused = true;
    return sound;
}

/** `count` bytes from `position`, zeros past the end of the stream (as a reader's reads give
    there). */
juce::MemoryBlock bytesAt (juce::InputStream& in, juce::int64 position, int count)
{
    juce::MemoryBlock bytes ((size_t) count, true);
    in.setPosition (position);
    in.read (bytes.getData(), count);
    return bytes;
}

/** The fields of a WAV format chunk that JUCE's reader reads: the format tag, channels,
    rate, byte rate, block align and sample width, then for WAVE_FORMAT_EXTENSIBLE (when the
    chunk is long enough to hold them) the extension's size, valid bits, channel mask and
    sub-format GUID. It reads them whatever the chunk's size says. */
constexpr int wavFormatBytes = 16;
constexpr int wavExtensibleFormatBytes = 40;
constexpr juce::uint16 wavExtensible = 0xfffe;

/** WAV format tags of Ogg Vorbis inside a RIFF file (modes 1 to 3 and their "plus" forms),
    which JUCE's WAV reader hands to its Ogg reader. */
bool isVorbisTag (juce::uint16 tag) noexcept
{
    return (tag >= 0x674f && tag <= 0x6751) || (tag >= 0x676f && tag <= 0x6771);
}

/** WAV metadata chunks that JUCE's WAV reader parses; they never stop its walk. Any other
    chunk of size 0 does. */
bool isKnownWavMetadata (const char* id) noexcept
{
    for (const auto* known : { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (std::memcmp (id, known, 4) == 0)
            return true;
    return false;
}

ContainerSound walkWav (juce::InputStream& in, bool isRf64)
{
    const auto fileBytes = in.getTotalLength();
    const auto container = isRf64 ? ContainerSound::Container::rf64 : ContainerSound::Container::wav;
    ContainerSound sound;
    sound.container = container;

    juce::uint64 formEnd = 0;
    juce::int64 position = formHeaderBytes;
    juce::int64 ds64DataSize = 0;

    if (! isRf64)
    {
        in.setPosition (4);
        formEnd = (juce::uint64) (juce::uint32) in.readInt() + chunkHeaderBytes;
    }
    else
    {
        // The ds64 chunk must follow the form type: RIFF size, data size, sample count.
        constexpr juce::uint32 smallestDs64 = 28;
        char id[4] {};
        in.setPosition (formHeaderBytes);
        in.read (id, 4);
        const auto size = (juce::uint32) in.readInt();

        if (! hasId (id, "ds64") || size < smallestDs64)
            return refusedAs (container);  // the reader finds no chunks at all

        formEnd = (juce::uint64) in.readInt64() + chunkHeaderBytes;
        ds64DataSize = in.readInt64();
        position = formHeaderBytes + chunkHeaderBytes + size + (size & 1);
    }

    int formatChunks = 0;
    bool vorbis = false;
    bool foundSound = false;

    while ((juce::uint64) position < formEnd && position + chunkHeaderBytes <= fileBytes)
    {
        char header[chunkHeaderBytes];
        in.setPosition (position);
        in.read (header, (int) chunkHeaderBytes);
        const char* id = header;
        const auto size = juce::ByteOrder::littleEndianInt (header + 4);
        const auto body = position + chunkHeaderBytes;
        auto next = body + size + (size & 1);  // chunks are padded to an even length

        if (hasId (id, "fmt "))
        {
            if (! vorbis)  // the reader hands an Ogg stream on and reads no further
            {
                if (++formatChunks > 1)
                    return refusedAs (container);

                in.setPosition (body);
                const auto tag = (juce::uint16) in.readShort();
                const int fieldBytes = tag == wavExtensible && size >= (juce::uint32) wavExtensibleFormatBytes
                                         ? wavExtensibleFormatBytes : wavFormatBytes;
                sound.formatFields = bytesAt (in, body, fieldBytes);

                // For a sample width over 64 bits the reader divides the byte rate by the
                // rate, both signed: the one quotient that does not fit traps the process.
                const auto* fields = static_cast<const char*> (sound.formatFields.getData());
                const auto rate = (int) juce::ByteOrder::littleEndianInt (fields + 4);
                const auto bytesPerSecond = (int) juce::ByteOrder::littleEndianInt (fields + 8);
                const auto bits = (unsigned int) (short) juce::ByteOrder::littleEndianShort (fields + 14);
                if (bits > 64 && rate == -1 && bytesPerSecond == std::numeric_limits<int>::min())
                    return refusedAs (container);

                vorbis = isVorbisTag (tag);
            }
        }
        else if (hasId (id, "data"))
        {
            // JUCE's reader takes RF64's size from ds64 whenever that is positive.
            juce::int64 dataSize = size;

            if (isRf64)
            {
                const auto fits = [&] (juce::int64 bytes) { return bytes > 0 && bytes <= fileBytes - body; };
                const bool sizesAgree = size == 0xffffffffu || (juce::int64) size == ds64DataSize;

                if (sizesAgree || fits (ds64DataSize))
                    dataSize = ds64DataSize;
                else if (fits (size))
                    dataSize = size;
                else if (ds64DataSize > 0)
                    dataSize = ds64DataSize;  // both run past the end: a file cut short
                else
                    return refusedAs (container);

                // A size of 0 or less gives no frames; the reader steps on by the 32-bit size.
                if (dataSize > 0)
                    next = body + dataSize + (dataSize & 1);
            }

            // Before the format chunk the reader counts no frames in it. Beyond 2^62 bytes
            // (claimed, never held) any size gives the loader the same frames: those the
            // file holds.
            constexpr juce::int64 largestSoundSize = (juce::int64) 1 << 62;
            foundSound = true;
            sound.soundStart = body;
            sound.soundSize = formatChunks > 0 ? juce::jlimit ((juce::int64) 0, largestSoundSize, dataSize) : 0;
            sound.soundBytes = std::min (sound.soundSize, fileBytes - body);
        }
        else if (size == 0 && ! isKnownWavMetadata (id))
        {
            break;
        }

        position = next;
    }

    if (formatChunks == 0 || ! foundSound)
        return refusedAs (container);

    // An Ogg stream inside goes to the Ogg reader: only its run of good pages.
    if (vorbis && sound.soundBytes > 0)
    {
        const auto pages = findOggPages (in, sound.soundStart, sound.soundStart + sound.soundBytes);

        if (pages.refused)
            return refusedAs (container);

        sound.soundStart = pages.start;
        sound.soundSize = sound.soundBytes = pages.end - pages.start;
    }

    return sound;
}

/** AIFF's sample rate is an 80-bit float; JUCE's reader takes only those with an exponent
    that gives a whole rate below 2^30, and refuses the file otherwise. */
bool aiffRateIsReadable (const juce::uint8* rate) noexcept
{
    return (rate[0] & 0x80) == 0 && rate[0] == 0x40 && rate[1] <= 0x1c;
}

/** AIFF compression types that JUCE's reader plays: big-endian PCM, little-endian PCM and
    32-bit float. */
bool aiffCompressionIsReadable (const juce::uint8* type) noexcept
{
    const auto* id = reinterpret_cast<const char*> (type);
    return hasId (id, "NONE") || hasId (id, "twos") || hasId (id, "sowt") || hasId (id, "fl32") || hasId (id, "FL32");
}

/** AIFF metadata chunks that JUCE's AIFF reader parses; any other chunk after FVER, COMM and
    SSND ends its walk. */
bool isKnownAiffMetadata (const char* id) noexcept
{
    for (const auto* known : { "MARK", "COMT", "INST", "basc", "cate" })
        if (std::memcmp (id, known, 4) == 0)
            return true;
    return false;
}

/** AIFF's comment ("COMT") and marker ("MARK") chunks begin with a 16-bit count of entries
    of at least eight bytes each. A count that does not fit its chunk is a file made to stall
    JUCE's reader (which reads every claimed entry on past the chunk's end), and such files
    have always been refused, although the reader no longer sees the chunk. */
bool aiffEntryCountFitsChunk (juce::InputStream& in, juce::int64 body, juce::uint32 size)
{
    constexpr juce::int64 countBytes = 2;
    constexpr juce::int64 smallestEntryBytes = 8;

    if (size < countBytes)
        return false;

    in.setPosition (body);
    const auto count = (juce::int64) (juce::uint16) in.readShortBigEndian();
    return count * smallestEntryBytes <= (juce::int64) size - countBytes;
}

/** The COMM fields JUCE's reader reads: channels, frames, sample width and rate (18 bytes),
    then the compression type when the chunk is longer than that. */
constexpr juce::uint32 aiffCommonBytes = 18;
constexpr juce::uint32 aiffCommonWithCompressionBytes = 22;

ContainerSound walkAiff (juce::InputStream& in, const char* formType)
{
    const auto fileBytes = in.getTotalLength();
    const auto container = ContainerSound::Container::aiff;
    ContainerSound sound;
    sound.container = container;
    std::memcpy (sound.formType, formType, 4);

    // The reader takes the form's size as a signed number: from 2 GB on it reads nothing.
    in.setPosition (4);
    const auto formEnd = chunkHeaderBytes + (juce::int64) in.readIntBigEndian();
    juce::int64 position = formHeaderBytes;

    bool hasVersion = false, hasCommon = false, hasSound = false;
    int bytesPerFrame = 0;
    juce::int64 frames = 0;

    while (position < formEnd && position + chunkHeaderBytes <= fileBytes)
    {
        char header[chunkHeaderBytes];
        in.setPosition (position);
        in.read (header, (int) chunkHeaderBytes);
        const char* id = header;
        const auto size = juce::ByteOrder::bigEndianInt (header + 4);
        const auto body = position + chunkHeaderBytes;
        const auto end = body + size;

        if (hasId (id, "FVER"))
        {
            constexpr juce::uint32 aifcVersion1 = 0xa2805140;
            hasVersion = true;
            const auto version = (juce::uint32) in.readIntBigEndian();
            if (version != 0 && version != aifcVersion1)
                break;
        }
        else if (hasId (id, "COMM"))
        {
            if (hasCommon)
                return refusedAs (container);

            hasCommon = true;
            sound.formatFields = bytesAt (in, body, (int) (size > aiffCommonBytes ? aiffCommonWithCompressionBytes : aiffCommonBytes));
            const auto* fields = static_cast<const juce::uint8*> (sound.formatFields.getData());

            if (! aiffRateIsReadable (fields + 8) || (size > aiffCommonBytes && ! aiffCompressionIsReadable (fields + 18)))
                return refusedAs (container);

            // As the reader computes them: 16-bit fields widened with their sign.
            const auto channels = (unsigned int) (short) juce::ByteOrder::bigEndianShort (fields);
            const auto bits = (unsigned int) (short) juce::ByteOrder::bigEndianShort (fields + 6);
            bytesPerFrame = (int) ((channels * bits) >> 3);
            frames = (int) juce::ByteOrder::bigEndianInt (fields + 2);
        }
        else if (hasId (id, "SSND"))
        {
            hasSound = true;
            const auto offset = (juce::int64) in.readIntBigEndian();
            sound.soundStart = body + 8 + offset;  // after the offset and block size fields

            // Before COMM the reader's frame count is COMM's, read later; after it, no more
            // than this chunk's size holds (counting its offset and block size fields, as the
            // reader does).
            if (hasCommon)
                frames = bytesPerFrame > 0 ? std::min (frames, (juce::int64) size / bytesPerFrame) : 0;
        }
        else if ((hasId (id, "COMT") || hasId (id, "MARK")) && ! aiffEntryCountFitsChunk (in, body, size))
        {
            return refusedAs (container);
        }
        else if (! isKnownAiffMetadata (id) && ((hasVersion && hasCommon && hasSound) || body >= fileBytes))
        {
            break;
        }

        position = end + (end & 1);  // the reader aligns the position, not the size
    }

    if (! hasCommon || ! hasSound || sound.soundStart < 0)
        return refusedAs (container);

    // The loader reads no more than the frames the reader counts.
    sound.frames = frames;
    const auto soundBytes = bytesPerFrame > 0 && frames > 0 ? frames * bytesPerFrame : 0;
    sound.soundBytes = juce::jlimit ((juce::int64) 0, std::max ((juce::int64) 0, fileBytes - sound.soundStart), soundBytes);
    return sound;
}
} // namespace

ContainerSound findContainerSound (juce::InputStream& in)
{
    char header[formHeaderBytes];
    in.setPosition (0);

    if (in.read (header, (int) formHeaderBytes) != (int) formHeaderBytes)
        return {};

    const char* formType = header + 8;

    if ((hasId (header, "RIFF") || hasId (header, "RF64")))
    {
        const bool isRf64 = hasId (header, "RF64");

        if (! hasId (formType, "WAVE"))
            return refusedAs (isRf64 ? ContainerSound::Container::rf64 : ContainerSound::Container::wav);

        return walkWav (in, isRf64);
    }

    if (hasId (header, "FORM"))
    {
        if (! hasId (formType, "AIFF") && ! hasId (formType, "AIFC"))
            return refusedAs (ContainerSound::Container::aiff);

        return walkAiff (in, formType);
    }

    return {};
}
