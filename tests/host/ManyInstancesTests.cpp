// Eight instances of the built bundle in one host process, as in a DAW project with eight
// tracks of Kestrove: each plays on an audio thread of its own, all at once, while the host's
// message thread restores states, and with them samples, into one of them. Every other
// instance must sound exactly as the same state does when played alone. The robustness
// checks run this under ThreadSanitizer, which must find no race.
//
// The bundle seeds its generator from the clock, and a host cannot seed it, so the instances
// compared sample for sample play the loaded sample with humanise at 0 (no random number
// reaches their sound). The synthesised types always draw noise: those instances play short
// dry hits with silence between them, and must hit on the same samples and with about the
// same energy as alone.

#include "golden/GoldenRender.h"
#include "golden/HostedGoldenSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
/** The first bar and a little at 140 BPM: short, since the sanitizer build runs it too. */
constexpr juce::int64 renderSamples = 72000;
constexpr int instanceCount = 8;

/** Restores from the message thread into the last instance while it plays: at least this many. */
constexpr int leastRestores = 8;

/** Anything louder than the residue that filter states leave near the smallest floats. */
constexpr float soundingLevel = 1.0e-20f;
/** Samples of silence before a sound that count it as a new hit. */
constexpr int silenceBeforeHit = 64;

/** Energy of a noisy render against the same render alone, in dB. Measured over 12 pairs of
    clock-seeded renders, the "Clap" (all noise) moved by up to 0.7 dB (about 0.4 dB standard
    deviation) and the "Rim" by 0.3 dB; an instance that took another's hits or lost its own
    would move far more, and its onsets with it. */
constexpr double energyToleranceDb = 2.0;

enum class Comparison
{
    exact,       ///< noise-free: sample for sample
    hitsAndEnergy,  ///< draws noise: the same onsets, about the same energy
    disturbed    ///< restored into while it plays: only a clean output
};

struct Instance
{
    golden::GoldenState recipe;
    Comparison comparison;
};

golden::GoldenState onSample (const char* name, int program, std::vector<golden::Edit> edits = {})
{
    edits.insert (edits.begin(), { { "length", "1 bar" }, { "snareType", "Sample" }, { "humanise", "0" } });
    return golden::withSample (golden::edited (name, std::move (edits), program), golden::SampleState::loaded, true);
}

/** Short, dry synthesised hits that leave exact silence between them. */
golden::GoldenState cleanSynth (const char* name, int program, const char* snareType)
{
    return golden::edited (name, { { "length", "1 bar" }, { "snareType", snareType }, { "startRate", "1/4" },
                                   { "endRate", "1/32" }, { "decay", "40" }, { "decayFollow", "100" },
                                   { "humanise", "0" }, { "space", "0" }, { "filterType", "Low-pass" },
                                   { "filterRise", "0" }, { "pumpDepth", "0" } },
                           program);
}

std::vector<Instance> instances()
{
    return {
        { onSample ("classic-on-sample", 0), Comparison::exact },
        { onSample ("big-room-on-sample", 1), Comparison::exact },
        { onSample ("smooth-pumped-on-sample", 3, { { "pumpDepth", "80" }, { "colour", "-50" } }), Comparison::exact },
        { onSample ("trance-pump-on-sample", 6, { { "limiter", "12" }, { "keyTrack", "on" } }), Comparison::exact },
        { onSample ("groove-on-sample", 9, { { "mono", "on" } }), Comparison::exact },
        { cleanSynth ("rim", 5, "Rim"), Comparison::hitsAndEnergy },
        { cleanSynth ("clap", 7, "Clap"), Comparison::hitsAndEnergy },
        { golden::edited ("long-uplift", { { "length", "1 bar" } }, 2), Comparison::disturbed },
    };
}

struct Audio
{
    std::vector<float> left, right;

    std::vector<juce::int64> onsets() const
    {
        std::vector<juce::int64> found;
        int silentRun = silenceBeforeHit;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const bool sounding = std::abs (left[i]) > soundingLevel || std::abs (right[i]) > soundingLevel;
            if (sounding && silentRun >= silenceBeforeHit)
                found.push_back ((juce::int64) i);
            silentRun = sounding ? 0 : silentRun + 1;
        }
        return found;
    }

    double energy() const
    {
        double sum = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            sum += (double) left[i] * left[i] + (double) right[i] * right[i];
        return sum;
    }

    bool clean() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (! std::isfinite (left[i]) || ! std::isfinite (right[i]) || std::abs (left[i]) > 1.0f || std::abs (right[i]) > 1.0f)
                return false;
        return true;
    }
};

/** A fresh instance with the state restored, prepared to play. */
std::unique_ptr<juce::AudioPluginInstance> loadWithState (const juce::MemoryBlock& state)
{
    auto plugin = loadBuiltPlugin (golden::sampleRate, golden::blockSize);
    if (plugin != nullptr)
    {
        golden::restoreComponentState (*plugin, state);
        plugin->setPlayConfigDetails (0, 2, golden::sampleRate, golden::blockSize);
        plugin->prepareToPlay (golden::sampleRate, golden::blockSize);
    }
    return plugin;
}

/** One block of the note that every instance plays: on at sample 0, held throughout. */
void playBlock (juce::AudioPluginInstance& plugin, golden::GoldenPlayHead& playHead, juce::int64 position,
                juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Audio& out)
{
    midi.clear();
    if (position == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    buffer.clear();
    playHead.timeInSamples = position;
    plugin.processBlock (buffer, midi);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        out.left.push_back (buffer.getSample (0, i));
        out.right.push_back (buffer.getSample (1, i));
    }
}

Audio playAlone (juce::AudioPluginInstance& plugin)
{
    golden::GoldenPlayHead playHead;
    plugin.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, golden::blockSize);
    juce::MidiBuffer midi;
    Audio out;
    for (juce::int64 position = 0; position < renderSamples; position += golden::blockSize)
        playBlock (plugin, playHead, position, buffer, midi, out);
    plugin.setPlayHead (nullptr);
    return out;
}
} // namespace

TEST (ManyInstances, EightInstancesPlayingAtOnceSoundAsEachDoesAlone)
{
    const auto specs = instances();
    ASSERT_EQ ((int) specs.size(), instanceCount);

    std::vector<juce::MemoryBlock> states;
    for (const auto& spec : specs)
    {
        states.push_back (golden::stateForCheckout (golden::makeState (spec.recipe)));
        ASSERT_GT (states.back().getSize(), 0u) << spec.recipe.name;
    }

    // Alone: one after another, on this thread.
    std::vector<Audio> alone;
    for (const auto& state : states)
    {
        auto plugin = loadWithState (state);
        ASSERT_NE (plugin, nullptr);
        alone.push_back (playAlone (*plugin));
    }

    // Together: every instance on its own audio thread, started at once.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (const auto& state : states)
    {
        plugins.push_back (loadWithState (state));
        ASSERT_NE (plugins.back(), nullptr);
    }

    std::vector<Audio> together ((size_t) instanceCount);
    std::atomic<int> ready { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<int> restores { 0 };
    const int disturbed = instanceCount - 1;
    std::vector<std::thread> audioThreads;

    for (int n = 0; n < instanceCount; ++n)
    {
        audioThreads.emplace_back ([&, n]
        {
            auto& plugin = *plugins[(size_t) n];
            golden::GoldenPlayHead playHead;
            plugin.setPlayHead (&playHead);
            juce::AudioBuffer<float> buffer (2, golden::blockSize);
            juce::MidiBuffer midi;

            ++ready;
            while (ready.load() < instanceCount)
                std::this_thread::yield();

            // The disturbed instance plays on until the message thread has done its restores.
            juce::int64 position = 0;
            for (; position < renderSamples; position += golden::blockSize)
                playBlock (plugin, playHead, position, buffer, midi, together[(size_t) n]);
            while (n == disturbed && restores.load() < leastRestores)
            {
                playBlock (plugin, playHead, position, buffer, midi, together[(size_t) n]);
                position += golden::blockSize;
            }

            ++finished;
        });
    }

    // The message thread: states of the others, and so their samples, into the last instance
    // while everything plays; then its own state back.
    for (int k = 0; finished.load() < instanceCount - 1 || restores.load() < leastRestores; ++k)
    {
        golden::restoreComponentState (*plugins[(size_t) disturbed], states[(size_t) (k % instanceCount)]);
        ++restores;
    }

    for (auto& thread : audioThreads)
        thread.join();
    for (auto& plugin : plugins)
        plugin->setPlayHead (nullptr);

    for (int n = 0; n < instanceCount; ++n)
    {
        const auto& name = specs[(size_t) n].recipe.name;
        const auto& played = together[(size_t) n];
        const auto& reference = alone[(size_t) n];
        ASSERT_TRUE (played.clean()) << name;

        switch (specs[(size_t) n].comparison)
        {
            case Comparison::exact:
                EXPECT_GT (reference.energy(), 0.0) << name;
                EXPECT_TRUE (played.left == reference.left && played.right == reference.right)
                    << name << " played with seven others sounds otherwise than alone";
                break;

            case Comparison::hitsAndEnergy:
            {
                const auto onsets = reference.onsets();
                EXPECT_GE (onsets.size(), 4u) << name;
                EXPECT_EQ (played.onsets(), onsets) << name;
                EXPECT_NEAR (10.0 * std::log10 (played.energy() / reference.energy()), 0.0, energyToleranceDb) << name;
                break;
            }

            case Comparison::disturbed:
                EXPECT_GE (restores.load(), leastRestores);
                break;
        }
    }

    // After the restores under way, the last instance holds the last state it was given, as
    // a fresh instance restored with that state does.
    const auto& last = states[(size_t) ((restores.load() - 1) % instanceCount)];
    auto fresh = loadBuiltPlugin();
    ASSERT_NE (fresh, nullptr);
    golden::restoreComponentState (*fresh, last);
    EXPECT_EQ (golden::meaningText (*plugins[(size_t) disturbed], "last"), golden::meaningText (*fresh, "last"));
}
