/*
 * Renders a snare build offline, through a separate processor instance, into memory or a 24-bit
 * WAV file. createRenderer() prepares that instance from a saved state and an already decoded
 * sample. renderInto() then drives it block by block, drops the latency at the front, finds the
 * end of the tail and hands the kept samples to a sink. render() and renderWavFile() differ only
 * in their sink: one grows a buffer, the other writes to disk as the audio arrives. writeWavFile()
 * stores a finished buffer through the same writer setup.
 */
#include "BuildAudioRender.h"

#include <cmath>

namespace
{
const juce::Identifier samplePathAttribute { "samplePath" };  // see StatePersistence.cpp

constexpr float oneShotTrigger = 1.0f;  // `trigger` "One-shot": the build plays its full length once
constexpr int midiChannel = 1;

/** Share of the progress bar the build itself takes; the tail, of unknown length, the rest. */
constexpr float buildShareOfProgress = 0.95f;

/** A play head with nothing but a tempo, as a host that only tells the tempo gives. */
class TempoOnlyPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoOnlyPlayHead (double beatsPerMinute) : bpm (beatsPerMinute) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only tempo and the playing flag are filled in; bar and beat positions stay unset, so a
        // reader of this play head must cope without them.
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

private:
    double bpm;
};

// NaN, infinite, zero and negative rates all become the fallback. Render length, quiet threshold
// and WAV header each take their rate through here, so they agree even when the host gave a bad
// one.
double usableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : BuildAudioRender::fallbackSampleRate;
}
} // namespace

std::unique_ptr<KestroveProcessor> BuildAudioRender::createRenderer (const juce::MemoryBlock& state,
                                                                     std::shared_ptr<KestroveProcessor::SampleData> sample)
{
    auto renderer = std::make_unique<KestroveProcessor>();

    // A blob that does not parse gives no XML, and the renderer then stays at its constructor
    // defaults.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
    {
        xml->removeAttribute (samplePathAttribute);
        juce::MemoryBlock withoutSample;
        juce::AudioProcessor::copyXmlToBinary (*xml, withoutSample);
        renderer->setStateInformation (withoutSample.getData(), (int) withoutSample.getSize());
    }

    renderer->publishSample (std::move (sample));
    // Must follow the restore, which would otherwise put the saved trigger mode back over this
    // one.
    renderer->setParameterNotifyingHost ("trigger", oneShotTrigger);
    return renderer;
}

juce::int64 BuildAudioRender::buildSamples (const BuildShape& shape, const Settings& settings) noexcept
{
    constexpr double secondsPerMinute = 60.0;
    // Rounded up so that a partial last sample still belongs to the build: 32 beats at 140 BPM and
    // 48 kHz come to 658285.7, so 658286.
    return (juce::int64) std::ceil (shape.lengthBeats * secondsPerMinute / settings.bpm * usableRate (settings.sampleRate));
}

bool BuildAudioRender::renderInto (KestroveProcessor& renderer, const Settings& settings, const AudioSink& take,
                                   const ProgressCallback& carryOn)
{
    const double sampleRate = usableRate (settings.sampleRate);
    TempoOnlyPlayHead playHead (settings.bpm);
    // The renderer holds a bare pointer to this local object, so every way out has to pass the
    // setPlayHead (nullptr) at the end; the loop therefore leaves by break, never by return.
    renderer.setPlayHead (&playHead);
    renderer.setRateAndBufferSizeDetails (sampleRate, blockSize);
    renderer.prepareToPlay (sampleRate, blockSize);
    if (settings.randomSeed.has_value())
        renderer.setRandomSeed (*settings.randomSeed);

    // Read after prepareToPlay(), so that the latency belongs to the rate being rendered.
    const auto lookAhead = (juce::int64) renderer.getLatencySamples();
    const auto tailStart = buildSamples (renderer.readBuildShape(), settings);
    const auto longest = tailStart + (juce::int64) std::ceil (longestTailSeconds * sampleRate);
    const auto quietNeeded = (juce::int64) std::ceil (quietSeconds * sampleRate);
    const float quietLevel = juce::Decibels::decibelsToGain (quietLevelDb);

    juce::AudioBuffer<float> block (juce::jmax (2, renderer.getTotalNumOutputChannels()), blockSize);
    juce::AudioBuffer<float> kept (2, blockSize);  // the block's samples after the look-ahead
    juce::MidiBuffer midi;

    juce::int64 processed = 0;  // samples out of the renderer, the look-ahead included
    juce::int64 written = 0;    // samples kept, from the first one after the look-ahead
    juce::int64 quietRun = 0;
    bool finished = false;
    bool completed = true;

    while (! finished)
    {
        block.clear();
        midi.clear();
        if (processed == 0)
            midi.addEvent (juce::MidiMessage::noteOn (midiChannel, noteNumber, (juce::uint8) noteVelocity), 0);

        renderer.processBlock (block, midi);

        int keptNow = 0;
        for (int i = 0; i < blockSize && ! finished; ++i, ++processed)
        {
            // These samples count as processed but not as written. With a latency of 200, the
            // first block of 512 keeps 312 samples; a latency above 512 leaves whole blocks with
            // nothing to hand on.
            if (processed < lookAhead)
                continue;

            const float left = block.getSample (0, i);
            const float right = block.getSample (1, i);
            kept.setSample (0, keptNow, left);
            kept.setSample (1, keptNow, right);
            ++keptNow;
            ++written;

            // Silence inside the build, such as a gap between hits, never counts towards the end;
            // only samples past tailStart do.
            if (written > tailStart)
            {
                // Both channels must be quiet, and one louder sample starts the count again. At 48
                // kHz the run needed is 4800 samples, and the cap is 480000 samples of tail.
                quietRun = juce::jmax (std::abs (left), std::abs (right)) < quietLevel ? quietRun + 1 : 0;
                finished = quietRun >= quietNeeded || written >= longest;
            }
        }

        // Runs before the progress call, so the last, possibly partial, block is delivered even
        // when carryOn then says stop.
        if (keptNow > 0 && ! take (kept.getReadPointer (0), kept.getReadPointer (1), keptNow))
        {
            completed = false;
            break;
        }

        // With tailStart at 96000, 48000 written samples give 0.475; halfway through the longest
        // tail gives 0.975. The jmax avoids dividing by zero for a build of no length.
        const float progress = written <= tailStart
                                   ? buildShareOfProgress * (float) written / (float) juce::jmax ((juce::int64) 1, tailStart)
                                   : buildShareOfProgress + (1.0f - buildShareOfProgress) * (float) (written - tailStart)
                                                                / (float) (longest - tailStart);
        // A false answer counts as a stop even on the final call with 1.0.
        if (! carryOn (finished ? 1.0f : progress))
        {
            completed = false;
            break;
        }
    }

    renderer.releaseResources();
    renderer.setPlayHead (nullptr);
    return completed;
}

juce::AudioBuffer<float> BuildAudioRender::render (KestroveProcessor& renderer, const Settings& settings,
                                                   const ProgressCallback& carryOn)
{
    juce::AudioBuffer<float> result (2, 0);
    int length = 0;
    const bool completed = renderInto (renderer, settings, [&] (const float* left, const float* right, int numSamples)
    {
        // Capacity at least doubles, keeping what is there, so long builds are not copied again
        // for every block: full blocks grow it to 512, 1024, then 2048.
        if (length + numSamples > result.getNumSamples())
            result.setSize (2, juce::jmax (length + numSamples, 2 * result.getNumSamples()), true, false, true);

        result.copyFrom (0, length, left, numSamples);
        result.copyFrom (1, length, right, numSamples);
        length += numSamples;
        return true;
    }, carryOn);

    if (! completed)
        return {};

    // Cuts off the spare capacity, so the buffer's sample count is the true length.
    result.setSize (2, length, true, false, false);
    return result;
}

namespace
{
/** A 24-bit stereo WAV writer on a fresh file; null when the file cannot be made. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate, int channels,
                                                          const juce::StringPairArray& metadata)
{
    // Emptied in place rather than deleted first, so the name stays taken throughout.
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // JUCE opens an existing file at its end and truncate() cuts at the current position, so the
    // seek to 0 has to come first or the old contents would remain.
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), usableRate (sampleRate),
                                                                          (unsigned int) channels,
                                                                          BuildAudioRender::wavBitsPerSample, metadata, 0));
    // When no writer could be made, the stream is still ours and closes with this scope.
    if (writer != nullptr)
        stream.release();  // the writer owns the stream now

    return writer;
}
} // namespace

// An empty result does not by itself mean a complete file: a render stopped by carryOn also
// returns one, so callers must look at `stopped` too.
juce::String BuildAudioRender::renderWavFile (KestroveProcessor& renderer, const Settings& settings, const juce::File& file,
                                              const juce::StringPairArray& metadata, const ProgressCallback& carryOn,
                                              bool& stopped)
{
    const auto failure = "Cannot write the audio file " + file.getFullPathName();
    stopped = false;

    auto writer = createWavWriter (file, settings.sampleRate, 2, metadata);
    if (writer == nullptr)
        return failure;

    bool writeFailed = false;
    const bool completed = renderInto (renderer, settings, [&] (const float* left, const float* right, int numSamples)
    {
        const float* channels[] { left, right };
        // Returning false ends the render before carryOn is asked about this block, so a failed
        // write leaves `stopped` false and is reported as an error.
        writeFailed = ! writer->writeFromFloatArrays (channels, 2, numSamples);
        return ! writeFailed;
    }, [&] (float progress)
    {
        stopped = ! carryOn (progress);
        return ! stopped;
    });

    writer.reset();  // finishes the header, flushes and closes the file
    if (! completed || writeFailed)
        return writeFailed ? failure : juce::String();

    return file.existsAsFile() ? juce::String() : failure;
}

juce::String BuildAudioRender::writeWavFile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file)
{
    const auto failure = "Cannot write the audio file " + file.getFullPathName();

    auto writer = createWavWriter (file, sampleRate, audio.getNumChannels(), {});
    if (writer == nullptr)
        return failure;

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return failure;

    writer.reset();  // flushes and closes the file
    return file.existsAsFile() ? juce::String() : failure;
}
