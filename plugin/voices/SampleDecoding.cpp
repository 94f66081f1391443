#include "SampleDecoding.h"

#include "ContainerChunks.h"
#include "ContainerView.h"
#include "OggPages.h"
#include "ReadBudgetStream.h"
#include "RegularFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace
{
/** At most this much of a file is used. */
constexpr double longestSampleSeconds = 10.0;

/** A sample must keep at least this many frames: the voice interpolates over four. */
constexpr int shortestSampleFrames = 16;

/** Peaks below this (-100 dB) are silence. */
constexpr float silentPeak = 0.00001f;

/** Leading frames more than 60 dB below the peak are trimmed. */
constexpr float quietFraction = 0.001f;

// Header values beyond these are corrupt or crafted: no real recording has them, and JUCE's
// readers size their work by them (a WAV or AIFF frame wider than their 5760-byte staging
// buffer never makes progress). With them, ten seconds is at most 7 680 000 frames, which fits
// an int, and the loader holds at most five floats per frame: about 150 MB at the very worst,
// under 10 MB for ten seconds at 48 kHz.
constexpr double highestSampleRate = 768000.0;  ///< Hz; the highest rate converters offer
constexpr unsigned int mostChannels = 64;
constexpr unsigned int widestSampleBits = 64;

/** No file holds more than this many samples (all channels counted) per byte of it, silence
    in the most compact codec aside: real sound takes a bit or more per sample, FLAC's and
    Ogg Vorbis's silence some hundreds of samples per byte once their headers are counted.
    Compressed readers take their length from a header and fill silence beyond what the file
    holds, so without this a file of a few hundred bytes claiming ten seconds of many channels
    at a high rate would be decoded, checked and normalised sample by sample for nothing. */
constexpr juce::int64 mostSamplesPerFileByte = 1024;

/** Frames decoded per read, for all of the file's channels at once. */
constexpr int readBlockFrames = 4096;

/** The chunk and page walks read a few bytes here and there; whole blocks keep them to a few
    reads. */
constexpr int walkBufferBytes = 65536;

juce::String couldNotRead (const juce::String& name) { return "Couldn't read " + name; }

/** Whether no sample is an infinity or a NaN: those have every exponent bit set, and adding
    one to the exponent of such a sample, and only of such a sample, carries into the sign
    bit. Without a branch per sample, so that a sample of ten seconds at the highest rate and
    channel count is checked in a moment. */
bool allFinite (const float* samples, int count) noexcept
{
    constexpr juce::uint32 exponentBits = 0x7f800000u, exponentOne = 0x00800000u, signBit = 0x80000000u;
    juce::uint32 carries = 0;

    for (int i = 0; i < count; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        carries |= (bits & exponentBits) + exponentOne;
    }

    return (carries & signBit) == 0;
}

bool headerIsPlausible (const juce::AudioFormatReader& reader) noexcept
{
    return std::isfinite (reader.sampleRate)
        && reader.sampleRate >= 0.0 && reader.sampleRate <= highestSampleRate
        && reader.numChannels >= 1 && reader.numChannels <= mostChannels
        && reader.bitsPerSample <= widestSampleBits;
}

bool isPcmContainer (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format == juce::WavAudioFormat().getFormatName()
        || format == juce::AiffAudioFormat().getFormatName();
}

/** The reader's length, limited for WAV and AIFF files to the frames that the file's size
    can hold: those readers take the length from the header and pad reads beyond the data
    with silence, so a header claiming gigabytes would otherwise read ten seconds of nothing.
    Returns -1 when the header's frames have no size, which those readers cannot read. */
juce::int64 framesToRead (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    auto frames = reader.lengthInSamples;

    if (frames > 0 && isPcmContainer (reader))
    {
        const auto bytesPerFrame = (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);

        if (bytesPerFrame <= 0)
            return -1;

        frames = std::min (frames, fileBytes / bytesPerFrame);
    }

    return frames;
}

/** Whether a format reads WAV or AIFF files, whose readers are given a ContainerView. */
bool readsContainers (juce::AudioFormat& format)
{
    return format.getFormatName() == juce::WavAudioFormat().getFormatName()
        || format.getFormatName() == juce::AiffAudioFormat().getFormatName();
}

bool readsOgg (juce::AudioFormat& format)
{
    return format.getFormatName() == juce::OggVorbisAudioFormat().getFormatName();
}

bool readsFlac (juce::AudioFormat& format)
{
    return format.getFormatName() == juce::FlacAudioFormat().getFormatName();
}

/** What a file holds for its readers: the sound of a WAV or AIFF file, the pages of an Ogg
    stream. */
struct FileLayout
{
    juce::int64 bytes = 0;
    ContainerSound sound;
    OggPageRun pages;
};

/** A reader for a file, from the formats that claim its extension, in order, as the format
    manager opens one; a WAV or AIFF reader is given only the file's sound (ContainerView),
    an Ogg reader only its run of good pages, a FLAC reader a file that ends when it has been
    read or moved about in more than decoding it needs (ReadBudgetStream). */
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formatManager, const juce::File& file,
                                                       const FileLayout& layout)
{
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        std::unique_ptr<juce::InputStream> stream = std::make_unique<juce::FileInputStream> (file);

        if (! static_cast<juce::FileInputStream&> (*stream).openedOk())
            return {};

        if (layout.sound.container != ContainerSound::Container::other && readsContainers (*format))
            stream = std::make_unique<ContainerView> (std::move (stream), layout.sound);
        else if (readsOgg (*format))
        {
            if (layout.pages.refused)
                return {};
            stream = std::make_unique<juce::SubregionStream> (stream.release(), layout.pages.start,
                                                              layout.pages.end - layout.pages.start, true);
        }
        else if (readsFlac (*format))
        {
            stream = std::make_unique<ReadBudgetStream> (std::move (stream));
        }

        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release();  // the reader owns it now
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return {};
}

/** Decodes, trims and normalises the first ten seconds of a file; changes nothing else. */
DecodedSample decode (juce::AudioFormatManager& formatManager, const juce::File& file)
{
    const auto name = file.getFileName();

    // Opening anything but a regular file may never return.
    if (! isRegularFile (file))
        return { {}, couldNotRead (name) };

    FileLayout layout;
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return { {}, couldNotRead (name) };

        layout.bytes = in.getTotalLength();
        juce::BufferedInputStream buffered (in, walkBufferBytes);
        layout.sound = findContainerSound (buffered);

        if (layout.sound.refused)
            return { {}, couldNotRead (name) };

        // Only an Ogg reader will want the pages.
        if (auto* format = formatManager.findFormatForFileExtension (file.getFileExtension()); format != nullptr && readsOgg (*format))
            layout.pages = findOggPages (buffered, 0, layout.bytes);
    }

    auto reader = createReader (formatManager, file, layout);

    if (reader == nullptr || ! headerIsPlausible (*reader))
        return { {}, couldNotRead (name) };

    const auto available = std::min (framesToRead (*reader, layout.bytes),
                                     layout.bytes * mostSamplesPerFileByte / (juce::int64) reader->numChannels);

    if (available < 0)
        return { {}, couldNotRead (name) };

    // Below the rate cap, ten seconds always fits an int.
    const auto n = (int) std::max ((juce::int64) 0, std::min ((juce::int64) (reader->sampleRate * longestSampleSeconds),
                                                                  available));

    if (n < shortestSampleFrames)
        return { {}, name + " is empty" };

    // Read block by block so that only the two channels that are kept, plus each frame's
    // loudest magnitude over all channels (for the peak and the trim), are held in full.
    const auto fileChannels = (int) reader->numChannels;
    juce::AudioBuffer<float> block (fileChannels, readBlockFrames);
    juce::AudioBuffer<float> kept (2, n);
    std::vector<float> frameLevel ((size_t) n, 0.0f);
    std::vector<float> magnitudes ((size_t) readBlockFrames);

    for (int done = 0; done < n;)
    {
        const int count = std::min (readBlockFrames, n - done);
        block.clear();  // a reader that cannot convert a sample width leaves the block alone

        if (! reader->read (&block, 0, count, done, true, true))
            return { {}, couldNotRead (name) };

        for (int channel = 0; channel < fileChannels; ++channel)
        {
            const float* source = block.getReadPointer (channel);

            // A float file holding infinities or NaNs would normalise to noise or poison
            // every voice and the reverb behind them.
            if (! allFinite (source, count))
                return { {}, couldNotRead (name) };

            juce::FloatVectorOperations::abs (magnitudes.data(), source, count);
            juce::FloatVectorOperations::max (frameLevel.data() + done, frameLevel.data() + done, magnitudes.data(), count);
        }

        // A mono file plays identically on both sides; further channels only count for the peak.
        kept.copyFrom (0, done, block, 0, 0, count);
        kept.copyFrom (1, done, block, std::min (1, fileChannels - 1), 0, count);
        done += count;
    }

    const double fileRate = reader->sampleRate;
    reader.reset();

    const float peak = *std::max_element (frameLevel.begin(), frameLevel.end());

    if (peak < silentPeak)
        return { {}, name + " is silent" };

    // Trim the leading quiet; the end is never trimmed, so at least 16 frames stay.
    const float threshold = quietFraction * peak;
    const int lastStart = n - shortestSampleFrames;
    int start = 0;

    while (start < lastStart && ! (frameLevel[(size_t) start] > threshold))
        ++start;

    auto record = std::make_shared<KestroveSampleData>();
    record->sampleRate = fileRate;
    record->name = name;
    record->path = file.getFullPathName();

    const int length = n - start;
    record->buffer.setSize (2, length);

    for (int channel = 0; channel < 2; ++channel)
    {
        record->buffer.copyFrom (channel, 0, kept, channel, start, length);
        record->buffer.applyGain (channel, 0, length, 1.0f / peak);
    }

    return { std::move (record), {} };
}
} // namespace

DecodedSample decodeSampleFile (juce::AudioFormatManager& formatManager, const juce::File& file)
{
    try
    {
        return decode (formatManager, file);
    }
    catch (const std::exception&)  // std::bad_alloc above all; nothing has changed
    {
        return { {}, couldNotRead (file.getFileName()) };
    }
}
