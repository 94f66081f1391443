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
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

private:
    double bpm;
};

double usableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : BuildAudioRender::fallbackSampleRate;
}
} // namespace

std::unique_ptr<KestroveProcessor> BuildAudioRender::createRenderer (const juce::MemoryBlock& state,
                                                                     std::shared_ptr<KestroveProcessor::SampleData> sample)
{
    auto renderer = std::make_unique<KestroveProcessor>();

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
    {
        xml->removeAttribute (samplePathAttribute);
        juce::MemoryBlock withoutSample;
        juce::AudioProcessor::copyXmlToBinary (*xml, withoutSample);
        renderer->setStateInformation (withoutSample.getData(), (int) withoutSample.getSize());
    }

    renderer->publishSample (std::move (sample));
    renderer->setParameterNotifyingHost ("trigger", oneShotTrigger);
    return renderer;
}

juce::int64 BuildAudioRender::buildSamples (const BuildShape& shape, const Settings& settings) noexcept
{
    constexpr double secondsPerMinute = 60.0;
    return (juce::int64) std::ceil (shape.lengthBeats * secondsPerMinute / settings.bpm * usableRate (settings.sampleRate));
}

juce::AudioBuffer<float> BuildAudioRender::render (KestroveProcessor& renderer, const Settings& settings,
                                                   const std::function<bool (float progress)>& carryOn)
{
    const double sampleRate = usableRate (settings.sampleRate);
    TempoOnlyPlayHead playHead (settings.bpm);
    renderer.setPlayHead (&playHead);
    renderer.setRateAndBufferSizeDetails (sampleRate, blockSize);
    renderer.prepareToPlay (sampleRate, blockSize);
    if (settings.randomSeed.has_value())
        renderer.setRandomSeed (*settings.randomSeed);

    const auto lookAhead = (juce::int64) renderer.getLatencySamples();
    const auto tailStart = buildSamples (renderer.readBuildShape(), settings);
    const auto longest = tailStart + (juce::int64) std::ceil (longestTailSeconds * sampleRate);
    const auto quietNeeded = (juce::int64) std::ceil (quietSeconds * sampleRate);
    const float quietLevel = juce::Decibels::decibelsToGain (quietLevelDb);

    juce::AudioBuffer<float> result (2, (int) juce::jmin (longest, tailStart + quietNeeded));
    juce::AudioBuffer<float> block (juce::jmax (2, renderer.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    juce::int64 processed = 0;  // samples out of the renderer, the look-ahead included
    juce::int64 written = 0;    // samples kept, from the first one after the look-ahead
    juce::int64 quietRun = 0;
    bool finished = false;

    while (! finished)
    {
        block.clear();
        midi.clear();
        if (processed == 0)
            midi.addEvent (juce::MidiMessage::noteOn (midiChannel, noteNumber, (juce::uint8) noteVelocity), 0);

        renderer.processBlock (block, midi);

        for (int i = 0; i < blockSize && ! finished; ++i, ++processed)
        {
            if (processed < lookAhead)
                continue;

            const float left = block.getSample (0, i);
            const float right = block.getSample (1, i);

            if (written >= result.getNumSamples())
                result.setSize (2, (int) juce::jmin (longest, 2 * written), true, false, false);

            result.setSample (0, (int) written, left);
            result.setSample (1, (int) written, right);
            ++written;

            if (written > tailStart)
            {
                quietRun = juce::jmax (std::abs (left), std::abs (right)) < quietLevel ? quietRun + 1 : 0;
                finished = quietRun >= quietNeeded || written >= longest;
            }
        }

        const float progress = written <= tailStart
                                   ? buildShareOfProgress * (float) written / (float) juce::jmax ((juce::int64) 1, tailStart)
                                   : buildShareOfProgress + (1.0f - buildShareOfProgress) * (float) (written - tailStart)
                                                                / (float) (longest - tailStart);
        if (! carryOn (finished ? 1.0f : progress))
        {
            renderer.setPlayHead (nullptr);
            return {};
        }
    }

    renderer.releaseResources();
    renderer.setPlayHead (nullptr);
    result.setSize (2, (int) written, true, false, false);
    return result;
}

juce::String BuildAudioRender::writeWavFile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file)
{
    const auto failure = "Cannot write the audio file " + file.getFullPathName();

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return failure;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), usableRate (sampleRate),
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          wavBitsPerSample, {}, 0));
    if (writer == nullptr)
        return failure;

    stream.release();  // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return failure;

    writer.reset();  // flushes and closes the file
    return file.existsAsFile() ? juce::String() : failure;
}
