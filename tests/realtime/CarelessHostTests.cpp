#include "AudioThreadWatch.h"
#include "KestroveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST (CarelessHost, SampleRatesNoHostShouldGivePlayCleanly)
{
    // Far too low (the framework's reverb would write past lines sized to nothing), far too
    // high (its line lengths would overflow), and no number at all: the engine runs at the
    // nearest rate it can, or at the default one, and plays.
    juce::AudioBuffer<float> storage (2, 512);
    const double rates[] = { 1.0, 150.0, 8000.0, 1.0e6, 1.0e9, 0.0, -48000.0,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

    for (const double rate : rates)
    {
        KestroveProcessor processor;
        processor.setRandomSeed (5);
        processor.prepareToPlay (rate, 512);
        EXPECT_TRUE (std::isfinite (processor.currentSampleRate) && processor.currentSampleRate >= 1000.0
                     && processor.currentSampleRate <= 768000.0) << rate;

        watch::resetCounts();
        float loudest = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            const auto played = playBlock (processor, storage, 512, block == 0);
            EXPECT_TRUE (played.finite) << rate << " Hz";
            EXPECT_LE (played.peak, 0.966f) << rate << " Hz";
            loudest = std::max (loudest, played.peak);
        }
        EXPECT_GT (loudest, 0.01f) << rate << " Hz: the build played nothing";

        if (watch::hooksInstalled())
        {
            EXPECT_TRUE (watch::counts().isClean()) << watch::describeOffenders();
        }
    }
}
