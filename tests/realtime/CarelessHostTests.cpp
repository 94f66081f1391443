#include "AudioThreadWatch.h"
#include "KestroveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

/*  Hosts that break the contract a little: processing before the first prepareToPlay, blocks
    far longer than the size they announced, empty blocks. The processor plays them cleanly,
    without allocating or locking, and writes finite samples within the limiter's ceiling.
*/

namespace watch = audio_thread_watch;

namespace
{
struct Played
{
    bool finite = true;
    float peak = 0.0f;
};

Played playBlock (KestroveProcessor& processor, juce::AudioBuffer<float>& storage, int numSamples, bool withNote)
{
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    if (withNote)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, numSamples);
    {
        const watch::ScopedWatch watching;
        processor.processBlock (block, midi);
    }

    Played played;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = storage.getSample (channel, i);
            played.finite &= std::isfinite (x);
            played.peak = std::max (played.peak, std::abs (x));
        }
    return played;
}
} // namespace

TEST (CarelessHost, ProcessingBeforePrepareAndBlocksLongerThanAnnouncedPlayCleanly)
{
    constexpr int longest = 1 << 16;
    juce::AudioBuffer<float> storage (2, longest);

    for (const bool prepared : { false, true })
    {
        KestroveProcessor processor;
        processor.setRandomSeed (3);
        processor.parameters.getParameter ("limiter")->setValueNotifyingHost (1.0f);  // drive it to the ceiling
        if (prepared)
            processor.prepareToPlay (44100.0, 64);  // then blocks up to a thousand times longer

        watch::resetCounts();
        float loudest = 0.0f;
        for (const int numSamples : { 64, 8192, longest, 0, 1, 4096 })
        {
            const auto played = playBlock (processor, storage, numSamples, true);
            EXPECT_TRUE (played.finite) << numSamples << " samples, prepared: " << prepared;
            EXPECT_LE (played.peak, 0.966f) << numSamples << " samples, prepared: " << prepared;
            loudest = std::max (loudest, played.peak);
        }
        EXPECT_GT (loudest, 0.1f) << "the builds played nothing, prepared: " << prepared;

        if (watch::hooksInstalled())
        {
            EXPECT_TRUE (watch::counts().isClean()) << watch::describeOffenders();
        }
    }
}
