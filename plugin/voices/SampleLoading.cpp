#include "../KestroveProcessor.h"

#include "ContainerChunks.h"

#include <algorithm>
#include <cmath>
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

/** Frames decoded per read, for all of the file's channels at once. */
constexpr int readBlockFrames = 4096;

juce::String couldNotRead (const juce::String& name) { return "Couldn't read " + name; }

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

/** A reader for a file, as the format manager would open it, but given only the file's first
    `readableBytes`: the part before a chunk that must not reach the reader. */
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formatManager, const juce::File& file,
                                                       juce::int64 readableBytes)
{
    if (readableBytes >= file.getSize())
        return std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (file));

    // The formats that claim the file's extension, in order, as for the whole file.
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto whole = std::make_unique<juce::FileInputStream> (file);

        if (! whole->openedOk())
            return {};

        auto part = std::make_unique<juce::SubregionStream> (whole.release(), 0, readableBytes, true);

        if (auto* reader = format->createReaderFor (part.get(), false))
        {
            part.release();  // the reader owns it now
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return {};
}

/** A decoded record, or the message that says why there is none. */
struct Decoded
{
    std::shared_ptr<KestroveSampleData> record;
    juce::String message;
};

/** Decodes, trims and normalises the first ten seconds of a file; changes nothing else. */
Decoded decodeSample (juce::AudioFormatManager& formatManager, const juce::File& file)
{
    const auto name = file.getFileName();

    const auto readableBytes = readableContainerBytes (file);

    if (readableBytes < 0)
        return { {}, couldNotRead (name) };

    auto reader = createReader (formatManager, file, readableBytes);

    if (reader == nullptr || ! headerIsPlausible (*reader))
        return { {}, couldNotRead (name) };

    const auto available = framesToRead (*reader, file.getSize());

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

    for (int done = 0; done < n;)
    {
        const int count = std::min (readBlockFrames, n - done);
        block.clear();  // a reader that cannot convert a sample width leaves the block alone

        if (! reader->read (&block, 0, count, done, true, true))
            return { {}, couldNotRead (name) };

        for (int channel = 0; channel < fileChannels; ++channel)
        {
            const float* source = block.getReadPointer (channel);

            for (int i = 0; i < count; ++i)
            {
                // A float file holding infinities or NaNs would normalise to noise or poison
                // every voice and the reverb behind them.
                if (! std::isfinite (source[i]))
                    return { {}, couldNotRead (name) };

                auto& level = frameLevel[(size_t) (done + i)];
                level = std::max (level, std::abs (source[i]));
            }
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

juce::String KestroveProcessor::loadSample (const juce::File& file)
{
    Decoded decoded;

    try
    {
        decoded = decodeSample (formatManager, file);
    }
    catch (const std::exception&)  // std::bad_alloc above all; nothing has changed yet
    {
        return couldNotRead (file.getFileName());
    }

    if (decoded.record == nullptr)
        return decoded.message;

    // No allocation from here on: the retired list keeps room for its five entries.
    publishSample (std::move (decoded.record));
    missingSamplePath.clear();
    sampleMissing = false;

    setParameterNotifyingHost ("snareType", 6.0f);  // "Sample"

    return {};
}

void KestroveProcessor::clearSample()
{
    publishSample ({});
    missingSamplePath.clear();
    sampleMissing = false;
}

void KestroveProcessor::publishSample (std::shared_ptr<SampleData> next)
{
    // The retired list keeps the last replaced records alive on this side, so that the audio
    // thread, which may still play one until its next block, rarely drops the last reference.
    if (auto current = std::atomic_load (&publishedSample))
    {
        retiredSamples.push_back (std::move (current));

        if (retiredSamples.size() >= 5)
            retiredSamples.erase (retiredSamples.begin());
    }

    std::atomic_store (&publishedSample, std::move (next));
}

juce::String KestroveProcessor::sampleDisplayName() const
{
    if (sampleMissing)
    {
        // A project saved on Linux or macOS keeps its slashes; Windows reads them as separators
        // too, so the status line shows the file's name on every system.
        auto path = missingSamplePath;
       #if JUCE_WINDOWS
        path = path.replaceCharacter ('/', '\\');
       #endif
        return juce::File::createFileWithoutCheckingPath (path).getFileName();
    }

    if (auto current = std::atomic_load (&publishedSample))
        return current->name;

    return {};
}

void KestroveProcessor::adoptPublishedSample() noexcept
{
    auto loaded = std::atomic_load (&publishedSample);

    if (loaded == audioSample)
        return;

    // A voice only ever points into the record held here, so every sample voice stops before
    // that record is let go of. Clearing the pointer leaves no voice pointing at freed memory.
    for (auto& voice : voices)
    {
        if (voice.sampleData != nullptr)
        {
            voice.active = false;
            voice.sampleData = nullptr;
        }
    }

    audioSample = std::move (loaded);
}
