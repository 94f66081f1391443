// The golden states through the built bundle, as a DAW loads a saved project: each restores
// into a fresh instance with the parameters, program and sample path it was saved with, and
// those that draw no random number sound through the bundle as they do in-process.
//
// After an intended change, KESTROVE_UPDATE_GOLDEN=1 writes the meaning fingerprints again
// and makes any state that has no file yet (committed states are never rewritten); the sound
// fingerprints are written by the in-process test (see the README).

#include "golden/GoldenRender.h"
#include "golden/HostedGoldenSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::String firstDifferentLine (const juce::StringArray& expected, const juce::StringArray& actual)
{
    for (int i = 0; i < juce::jmax (expected.size(), actual.size()); ++i)
        if (expected[i] != actual[i])
            return "line " + juce::String (i + 1) + ": \"" + actual[i] + "\", golden \"" + expected[i] + "\"";
    return {};
}

/** The committed state, made first if it has no file yet and the fingerprints are being written. */
juce::MemoryBlock committedState (const golden::GoldenState& state)
{
    const auto file = golden::stateFile (state.name);
    if (! file.existsAsFile() && golden::updating())
    {
        const auto made = golden::makeState (state);
        EXPECT_GT (made.getSize(), 0u) << state.name;
        file.replaceWithData (made.getData(), made.getSize());
    }
    return golden::readState (state.name);
}
} // namespace

TEST (HostedGolden, StatesMeanWhatTheyMeantWhenTheyWereSaved)
{
    for (const auto& state : golden::goldenStates())
    {
        const auto stored = committedState (state);
        if (stored.isEmpty())
        {
            ADD_FAILURE() << state.name << ": no golden state at " << golden::stateFile (state.name).getFullPathName();
            continue;
        }

        // Committed states name their sample in the golden folder, never by a machine's path.
        const auto committedPath = golden::savedSamplePath (stored);
        EXPECT_TRUE (committedPath.isEmpty() || committedPath.startsWith (golden::folderToken)) << state.name << ": " << committedPath;

        auto plugin = loadBuiltPlugin();
        ASSERT_NE (plugin, nullptr);
        golden::restoreComponentState (*plugin, golden::stateForCheckout (stored));
        const auto meaning = golden::meaningText (*plugin, state.name);

        const auto file = golden::meaningFile (state.name);
        if (golden::updating())
        {
            EXPECT_TRUE (golden::writeText (file, meaning)) << file.getFullPathName();
            continue;
        }

        juce::StringArray actual;
        actual.addLines (meaning);
        const auto difference = firstDifferentLine (golden::readLines (file), actual);
        EXPECT_TRUE (difference.isEmpty()) << state.name << ": " << difference;
    }
}

TEST (HostedGolden, NoiseFreeStatesSoundThroughTheBundleAsInProcess)
{
    // The sound fingerprints are written in-process; a run that writes them has nothing to compare.
    if (golden::updating())
        GTEST_SKIP() << "writing the fingerprints";

    int compared = 0;
    for (const auto& state : golden::goldenStates())
    {
        if (! state.noiseFree)
            continue;

        golden::SoundFingerprint expected;
        ASSERT_TRUE (expected.fromLines (golden::readLines (golden::soundFile (state.name)))) << state.name;

        auto plugin = loadBuiltPlugin (golden::sampleRate, golden::blockSize);
        ASSERT_NE (plugin, nullptr);
        golden::restoreComponentState (*plugin, golden::stateForCheckout (golden::readState (state.name)));

        const auto audio = golden::renderNote (*plugin, expected.note, expected.velocity, expected.noteOffSample, expected.numSamples);

        // The bundle shows the host no timeline: the hits are checked in-process, and here the
        // windows, which hold them too.
        golden::SoundFingerprint actual = expected;
        actual.takeWindows (audio.left, audio.right);
        const auto difference = golden::compare (expected, actual, false);
        EXPECT_TRUE (difference.isEmpty()) << state.name << " through the bundle: " << difference;
        ++compared;
    }
    EXPECT_GE (compared, 2);
}
