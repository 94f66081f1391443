// The built bundle under hosts that do everything a host may: every common sample rate,
// blocks of one sample up to 4096 and blocks whose size changes on every call, a second
// prepareToPlay in the middle of a build, and automation from another thread while it plays.
// Whatever happens, every output sample is finite, no denormal, and within the limiter's
// ceiling, and the framework asserts nothing.

#include "HostileHostSupport.h"

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace hostile;

namespace
{
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int blockSizes[] = { 1, 2, 17, 64, 512, 4096, 0 };  // 0: a different size on every call
constexpr int numRates = (int) (sizeof (sampleRates) / sizeof (sampleRates[0]));
constexpr int numBlockSizes = (int) (sizeof (blockSizes) / sizeof (blockSizes[0]));
constexpr int largestBlock = 4096;

/** The size of block n when sizes vary: small, odd, large and prime sizes mixed. */
int varyingBlockSize (juce::int64 block)
{
    static constexpr int sizes[] = { 1, 4096, 17, 2, 333, 64, 1000, 3, 512, 4095, 7, 2048, 129 };
    return sizes[block % (juce::int64) (sizeof (sizes) / sizeof (sizes[0]))];
}

/** The loaded bundle with a tempo, playing in blocks as a host does. */
struct HostilePlayer
{
    HostilePlayer (double rate, int block) : sampleRate (rate), blockSize (block)
    {
        plugin = loadBuiltPlugin (rate, largestBlock);
        if (plugin != nullptr)
            plugin->setPlayHead (&playHead);
    }

    ~HostilePlayer()
    {
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    void prepare (double rate, int maximumBlock)
    {
        sampleRate = rate;
        maxBlock = maximumBlock;
        playHead.sampleRate = rate;
        // Only prepareToPlay, as a host calls it: JUCE's hosting skips a prepare whose rate
        // and block size it already holds, which setPlayConfigDetails would have set.
        plugin->prepareToPlay (rate, maximumBlock);
    }

    int nextBlockSize()
    {
        const int size = blockSize > 0 ? blockSize : varyingBlockSize (blocksPlayed);
        return std::min (size, maxBlock);
    }

    /** Plays `seconds` of audio; `events` gets each block's MIDI by its first sample. */
    void play (double seconds, const std::function<void (juce::int64 start, int length, juce::MidiBuffer&)>& events = {})
    {
        const auto end = position + (juce::int64) (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (2, largestBlock);
        juce::MidiBuffer midi;

        while (position < end)
        {
            const int n = (int) std::min<juce::int64> (nextBlockSize(), end - position);
            midi.clear();
            if (events)
                events (position, n, midi);

            buffer.setSize (2, n, false, false, true);
            // A host hands over whatever its buffer held; the plug-in must write every sample.
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0e30f, n);

            playHead.timeInSamples = position;
            plugin->processBlock (buffer, midi);
            verdict.take (buffer, n);

            position += n;
            ++blocksPlayed;
        }
    }

    double sampleRate;
    int blockSize;
    int maxBlock = largestBlock;
    kestrove_host::FixedTempoPlayHead playHead { 174.0 };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::int64 position = 0;
    juce::int64 blocksPlayed = 0;
    OutputVerdict verdict;
};

/** Notes that start, restart, release and silence builds at fixed times: a note-on at the
    start, a second one a third of the way in, all-notes-off at two thirds and a last note-on
    after it; the note-off of the first note lands between. */
std::function<void (juce::int64, int, juce::MidiBuffer&)> busyMidi (juce::int64 totalSamples)
{
    return [totalSamples] (juce::int64 start, int length, juce::MidiBuffer& midi)
    {
        const std::pair<juce::int64, juce::MidiMessage> events[] = {
            { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) },
            { totalSamples / 3, juce::MidiMessage::noteOn (10, 72, (juce::uint8) 40) },
            { totalSamples / 2, juce::MidiMessage::noteOff (1, 60) },
            { 2 * totalSamples / 3, juce::MidiMessage::allNotesOff (10) },
            { 3 * totalSamples / 4, juce::MidiMessage::noteOn (16, 30, (juce::uint8) 90) },
        };
        for (const auto& [at, message] : events)
            if (at >= start && at < start + length)
                midi.addEvent (message, (int) (at - start));
    };
}

struct RateAndBlock
{
    int rateIndex;
    int blockIndex;
};

/** Every rate with three block sizes, chosen so that every size is played at two or three
    rates: eighteen of the forty-two pairs. */
std::vector<RateAndBlock> sampledPairs()
{
    std::vector<RateAndBlock> pairs;
    for (int rate = 0; rate < numRates; ++rate)
        for (int step = 0; step < 3; ++step)
            pairs.push_back ({ rate, (rate + 2 * step) % numBlockSizes });
    return pairs;
}

class HostileRatesAndBlocks : public testing::TestWithParam<RateAndBlock>
{
};
} // namespace

TEST (HostileHost, TheSampledPairsCoverEveryRateAndEveryBlockSize)
{
    std::set<int> rates, sizes;
    for (const auto& pair : sampledPairs())
    {
        rates.insert (pair.rateIndex);
        sizes.insert (pair.blockIndex);
    }
    EXPECT_EQ ((int) rates.size(), numRates);
    EXPECT_EQ ((int) sizes.size(), numBlockSizes);
}

TEST_P (HostileRatesAndBlocks, OutputStaysFiniteAndUnderTheCeiling)
{
    const AssertionWatch assertions;
    const auto [rateIndex, blockIndex] = GetParam();
    const double rate = sampleRates[rateIndex];

    HostilePlayer player (rate, blockSizes[blockIndex]);
    ASSERT_NE (player.plugin, nullptr);

    // A different program for each pair; every other pair drives the limiter as hard as it
    // goes, with the reverb and the pump full on.
    const int pairNumber = rateIndex * numBlockSizes + blockIndex;
    player.plugin->setCurrentProgram (pairNumber % player.plugin->getNumPrograms());
    setHosted (*player.plugin, "length", "1 bar");
    setHosted (*player.plugin, "startRate", "1/16");
    if (pairNumber % 2 == 0)
    {
        setHosted (*player.plugin, "output", "24");
        setHosted (*player.plugin, "limiter", "24");
        setHosted (*player.plugin, "space", "100");
        setHosted (*player.plugin, "pumpDepth", "100");
    }

    player.prepare (rate, largestBlock);
    constexpr double seconds = 0.3;
    player.play (seconds, busyMidi ((juce::int64) (seconds * rate)));

    const auto where = "at " + std::to_string ((int) rate) + " Hz in blocks of "
                     + (blockSizes[blockIndex] > 0 ? std::to_string (blockSizes[blockIndex]) : std::string ("varying size"));
    player.verdict.expectClean (where);
    EXPECT_GT (player.verdict.sounding, 0) << where << ": the build played nothing";
}

INSTANTIATE_TEST_SUITE_P (
    Hostile, HostileRatesAndBlocks, testing::ValuesIn (sampledPairs()),
    [] (const testing::TestParamInfo<RateAndBlock>& pair)
    {
        const int size = blockSizes[pair.param.blockIndex];
        return std::to_string ((int) sampleRates[pair.param.rateIndex]) + "Hz_"
             + (size > 0 ? "block" + std::to_string (size) : std::string ("varyingBlocks"));
    });

TEST (HostileHost, PrepareAgainInTheMiddleOfABuildEndsItCleanly)
{
    const AssertionWatch assertions;
    HostilePlayer player (48000.0, 0);
    ASSERT_NE (player.plugin, nullptr);
    setHosted (*player.plugin, "space", "100");
    setHosted (*player.plugin, "limiter", "12");

    const auto noteAtStart = [&player] (juce::int64 start, int, juce::MidiBuffer& midi)
    {
        if (start == player.position && player.position == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 110), 0);
    };

    // Each step: prepare at a rate and block size, mid-build when a build was running.
    const std::pair<double, int> steps[] = { { 48000.0, 4096 }, { 96000.0, 512 }, { 22050.0, 64 },
                                             { 192000.0, 4096 }, { 44100.0, 17 }, { 88200.0, 4096 } };
    for (const auto& [rate, maximumBlock] : steps)
    {
        player.prepare (rate, maximumBlock);
        player.position = 0;

        // A fresh prepare ends the build and clears every voice, the reverb and the
        // limiter's delay: nothing sounds until the next note.
        OutputVerdict before;
        std::swap (before, player.verdict);
        player.play (0.05);
        EXPECT_EQ (player.verdict.sounding, 0) << "after prepareToPlay at " << rate << " Hz";
        std::swap (before, player.verdict);

        player.position = 0;
        player.play (0.25, noteAtStart);
        EXPECT_GT (player.verdict.sounding, 0) << "no sound after a note at " << rate << " Hz";
    }

    player.verdict.expectClean ("across repeated prepares");
}

TEST (HostileHost, AutomationFromAnotherThreadWhilePlaying)
{
    const AssertionWatch assertions;
    HostilePlayer player (48000.0, 0);
    ASSERT_NE (player.plugin, nullptr);
    player.prepare (48000.0, largestBlock);

    auto& plugin = *player.plugin;
    // Ours and the framework's program parameter, mostly; now and then one of the framework's
    // MIDI controller parameters (which reach the plug-in as controller messages, all notes
    // off among them). Not "Bypass": it would only mute the test.
    std::vector<juce::AudioProcessorParameter*> automated, controllers;
    for (auto* parameter : plugin.getParameters())
    {
        const auto name = parameter->getName (64);
        if (name == "Bypass")
            continue;
        (automated.size() < 30 || name == "Program" ? automated : controllers).push_back (parameter);
    }
    ASSERT_EQ (automated.size(), 31u);
    ASSERT_FALSE (controllers.empty());

    std::atomic<bool> playing { true };
    std::atomic<int> changes { 0 };

    // The host's automation thread: random values, to any parameter, as fast as it can.
    std::thread automation ([&]
    {
        juce::Random random (99);
        while (playing.load())
        {
            auto& pool = random.nextInt (10) == 0 ? controllers : automated;
            pool[(size_t) random.nextInt ((int) pool.size())]->setValueNotifyingHost (random.nextFloat());
            changes.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    // The audio thread: notes on and off every tenth of a second, blocks of every size, for
    // at least two seconds of audio and until the automation has made its changes.
    constexpr int changesWanted = 3000;
    std::thread audio ([&]
    {
        const auto notes = [] (juce::int64 start, int length, juce::MidiBuffer& midi)
        {
            constexpr juce::int64 period = 4800;
            for (juce::int64 at = (start + period - 1) / period * period; at < start + length; at += period)
            {
                const int note = 40 + (int) ((at / period) % 40);
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (at - start));
                midi.addEvent (juce::MidiMessage::noteOff (1, note - 1), (int) (at - start));
            }
        };
        constexpr double mostSeconds = 600.0;
        while (player.position < (juce::int64) (2.0 * player.sampleRate)
               || (changes.load() < changesWanted && player.position < (juce::int64) (mostSeconds * player.sampleRate)))
            player.play (0.25, notes);
        playing = false;
    });

    // The message thread hands the automation on to the edit controller meanwhile, and the
    // controller selects programs when the program parameter moves.
    while (playing.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    audio.join();
    automation.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_GE (changes.load(), changesWanted);
    player.verdict.expectClean ("under automation from another thread");

    // Whatever the storm left behind is a legal state that saves.
    auto xml = savedPluginXml (plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 30);
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");
}

TEST (HostileHost, AutomationValuesOutsideTheContractDoNotPoisonTheOutput)
{
    // VST3 values are normalised to 0..1; a faulty host may still send anything, and the
    // framework hands it on. Each parameter in turn gets each bad value in the middle of a
    // build; the output stays finite and within the ceiling, and the build goes on. The
    // framework's range flags each value outside 0..1 in debug builds.
    const AssertionWatch assertions ({ "juce_NormalisableRange.h:253" });
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 1.0e30f };

    HostilePlayer player (48000.0, 256);
    ASSERT_NE (player.plugin, nullptr);
    player.prepare (48000.0, largestBlock);
    setHosted (*player.plugin, "trigger", "One-shot");
    setHosted (*player.plugin, "length", "32 bars");

    const auto noteOnce = [] (juce::int64 start, int, juce::MidiBuffer& midi)
    {
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    };

    constexpr int ownParameters = 30;
    for (int index = 0; index < ownParameters; ++index)
    {
        auto* parameter = player.plugin->getParameters()[index];
        for (const float bad : badValues)
        {
            const auto before = player.verdict;
            parameter->setValueNotifyingHost (bad);
            player.play (0.02, noteOnce);
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            player.play (0.02, noteOnce);

            const auto where = parameter->getName (64).toStdString() + " at " + std::to_string (bad);
            player.verdict.expectClean (where);
            EXPECT_GT (player.verdict.sounding, before.sounding) << where << ": the build fell silent";
            if (testing::Test::HasFailure())
                return;
        }
    }
}
