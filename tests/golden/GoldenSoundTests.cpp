// The golden states played in-process: each committed state, handed to the processor exactly
// as the framework's VST3 wrapper hands it on (the blob without the trailer), must sound as
// its fingerprint says. The processor's generator is seeded from the clock, so here it is
// given a fixed seed after the restore.
//
// After an intended change of the sound, KESTROVE_UPDATE_GOLDEN=1 writes the fingerprints
// again (see the README for when that is right).

#include "GoldenRender.h"
#include "GoldenStates.h"
#include "KestroveProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace
{
/** The trigger sample and level of every hit of the render, from the engine's own timeline
    stepped as processBlock steps it: one step per sample from the note-on, ending at the
    note-off in "Note length" mode and before the step that would pass the build's length in
    "One-shot" mode. The processor's count of hits must agree (checked by the caller). */
std::vector<golden::Hit> timelineHits (const KestroveProcessor& processor, juce::int64 noteOffSample, juce::int64 numSamples)
{
    constexpr int oneShot = 1;
    const bool stopsAtLength = (int) processor.readParameter ("trigger") == oneShot;
    const double span = golden::tempo / 60.0 / golden::sampleRate;

    BuildTimeline timeline;
    timeline.reset (processor.readBuildShape(), processor.readGroove());

    std::vector<golden::Hit> hits;
    for (juce::int64 sample = 0; sample < numSamples; ++sample)
    {
        if (! stopsAtLength && sample >= noteOffSample)
            break;
        if (stopsAtLength && timeline.position + span > timeline.shape.lengthBeats)
            break;

        const float level = timeline.stepBuild (span);
        if (level > 0.0f)
            hits.push_back ({ sample, (double) level });
    }
    return hits;
}

struct Played
{
    golden::SoundFingerprint fingerprint;
    juce::int64 hitsTriggered = 0;
};

/** Restores a committed state into a fresh processor and plays its note. */
Played play (const golden::GoldenState& state, juce::int64 seed = golden::randomSeed,
             const std::function<void (KestroveProcessor&)>& adjust = {})
{
    const auto blob = golden::blobHandedToProcessor (golden::stateForCheckout (golden::readState (state.name)));

    KestroveProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    processor.setRandomSeed (seed);
    if (adjust)
        adjust (processor);

    Played played;
    auto& print = played.fingerprint;
    print.note = state.note;
    print.velocity = state.velocity;
    print.noteOffSample = golden::noteOffSampleFor (state.holdBeats, processor.readBuildShape().lengthBeats);
    print.numSamples = golden::renderLengthFor (print.noteOffSample);
    print.sample = std::atomic_load (&processor.publishedSample) != nullptr ? "loaded"
                 : processor.sampleMissing                               ? "missing"
                                                                         : "none";
    print.hits = timelineHits (processor, print.noteOffSample, print.numSamples);

    const auto audio = golden::renderNote (processor, print.note, print.velocity, print.noteOffSample, print.numSamples);
    print.takeWindows (audio.left, audio.right);
    played.hitsTriggered = processor.hitsTriggered;
    return played;
}
} // namespace

TEST (GoldenSound, StatesSoundAsWhenTheyWereSaved)
{
    for (const auto& state : golden::goldenStates())
    {
        if (! golden::stateFile (state.name).existsAsFile())
        {
            ADD_FAILURE() << state.name << ": no golden state at " << golden::stateFile (state.name).getFullPathName();
            continue;
        }

        const auto played = play (state);
        ASSERT_EQ (played.hitsTriggered, (juce::int64) played.fingerprint.hits.size())
            << state.name << ": the processor triggered other hits than its timeline gives";

        const auto file = golden::soundFile (state.name);
        if (golden::updating())
        {
            EXPECT_TRUE (golden::writeText (file, played.fingerprint.toText (state.name))) << file.getFullPathName();
            continue;
        }

        golden::SoundFingerprint expected;
        ASSERT_TRUE (expected.fromLines (golden::readLines (file))) << state.name << ": no fingerprint at " << file.getFullPathName();
        const auto difference = golden::compare (expected, played.fingerprint);
        EXPECT_TRUE (difference.isEmpty()) << state.name << ": " << difference;
    }
}

TEST (GoldenSound, NoiseFreeStatesDrawNoRandomNumberIntoTheSound)
{
    // What lets the bundle, seeded from the clock, be held to the same fingerprint.
    for (const auto& state : golden::goldenStates())
    {
        if (! state.noiseFree)
            continue;

        const auto difference = golden::compare (play (state, 1).fingerprint, play (state, 987654321).fingerprint);
        EXPECT_TRUE (difference.isEmpty()) << state.name << ": " << difference;
    }
}

TEST (GoldenSound, TheEnginesOtherPathsStayWithinTheTolerance)
{
    // The tolerance's measurement, kept: the per-sample voice loop (the C library's sine, no
    // SIMD sums) and the limiter's baseline build against the fast paths that made the
    // fingerprints. They must agree well within the tolerance.
    double largest = 0.0;
    juce::String largestState;
    for (const auto& state : golden::goldenStates())
    {
        const auto fast = play (state);
        const auto reference = play (state, golden::randomSeed, [] (KestroveProcessor& processor)
        {
            processor.useReferenceVoiceLoop = true;
            processor.limiter.allowAvx2 = false;
        });

        const auto difference = golden::compare (fast.fingerprint, reference.fingerprint);
        EXPECT_TRUE (difference.isEmpty()) << state.name << ": " << difference;

        double largestHere = 0.0;
        for (size_t i = 0; i < std::min (fast.fingerprint.windows.size(), reference.fingerprint.windows.size()); ++i)
            largestHere = std::max (largestHere, golden::largestDifference (fast.fingerprint.windows[i], reference.fingerprint.windows[i]));
        if (largestHere > largest)
            largestState = state.name;
        largest = std::max (largest, largestHere);
    }

    // 1.9e-5 on this machine, in "extreme-highest" (48 dB of output gain and drive into the
    // limiter); about 1e-7 in every other state.
    std::cout << "largest window difference between the engine's paths: " << largest << " (" << largestState << ")" << std::endl;
    EXPECT_LT (largest, golden::windowTolerance / 2.0);
}
