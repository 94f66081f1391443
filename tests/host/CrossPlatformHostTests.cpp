// The Linux and the Windows bundles, each loaded through JUCE's VST3 hosting, against each
// other: a state saved by one restores in the other byte for byte, and a build played by a
// loaded sample with humanise 0 (no noise in the sound) agrees sample by sample within 1e-4.

#include "HostedPluginFixture.h"
#include "support/CrossPlatformResults.h"
#include "support/TestFiles.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double agreement = 1.0e-4;  ///< largest difference allowed between the systems

/** Program 4 with edits and a sample that is on neither system, so that its path is kept
    as saved: the same settings on both systems. */
juce::MemoryBlock editedState()
{
    auto source = loadBuiltPlugin (sampleRate, blockSize);
    if (source == nullptr)
        return {};
    source->setCurrentProgram (4);
    setHosted (*source, "decay", "333");
    setHosted (*source, "snareType", "Rim");
    setHosted (*source, "keyTrack", "on");
    setHosted (*source, "tune", "-4.5");
    setHosted (*source, "fills", "40");

    auto withSample = loadBuiltPlugin (sampleRate, blockSize);
    if (withSample == nullptr)
        return {};
    const auto host = hostStateWithComponent (withSamplePath (*source, "/nowhere/kestrove/kept snare.wav"));
    withSample->setStateInformation (host.getData(), (int) host.getSize());
    return componentState (*withSample);
}
} // namespace

TEST (CrossPlatformState, AStateSavedByTheOtherSystemRestoresByteForByte)
{
    const auto ours = editedState();
    ASSERT_GT (ours.getSize(), 0u);
    ASSERT_TRUE (crossplatform::writeResult ("state.component", ours));

    CROSS_PLATFORM_OTHER_RESULT (theirs, "state.component");

    // The same settings save the same bytes on both systems...
    EXPECT_EQ (ours, *theirs) << "the " << crossplatform::otherSystem() << " build saves other bytes";

    // ...and the other system's state, restored here, saves again exactly as it was.
    auto restored = loadBuiltPlugin (sampleRate, blockSize);
    ASSERT_NE (restored, nullptr);
    const auto host = hostStateWithComponent (*theirs);
    restored->setStateInformation (host.getData(), (int) host.getSize());
    EXPECT_EQ (restored->getCurrentProgram(), 4);
    EXPECT_EQ (hostedParameter (*restored, "decay").getCurrentValueAsText(), "333 ms");
    EXPECT_EQ (componentState (*restored), *theirs);
}

TEST (CrossPlatformSound, ASampleBuildThroughTheBundlesAgreesWithTheOtherSystem)
{
    // The same sample on both systems: written by the framework's WAV writer from a fixed seed.
    TestFiles files;
    const auto snare = files.writeWav ("cross-platform-snare.wav", TestFiles::decayingNoise (9600), sampleRate);

    auto source = loadBuiltPlugin (sampleRate, blockSize);
    ASSERT_NE (source, nullptr);
    setHosted (*source, "snareType", "Sample");
    setHosted (*source, "humanise", "0");

    auto plugin = loadBuiltPlugin (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto host = hostStateWithComponent (withSamplePath (*source, snare.getFullPathName()));
    plugin->setStateInformation (host.getData(), (int) host.getSize());
    ASSERT_EQ (hostedParameter (*plugin, "snareType").getCurrentValueAsText(), "Sample");
    ASSERT_EQ (savedPluginXml (*plugin)->getStringAttribute ("samplePath"), snare.getFullPathName());

    // The default 8-bar build at 140 BPM, held to its end, and its tail.
    kestrove_host::FixedTempoPlayHead playHead (140.0);
    playHead.sampleRate = sampleRate;
    plugin->setPlayHead (&playHead);
    plugin->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    const auto buildSamples = (juce::int64) std::llround (32.0 * 60.0 / 140.0 * sampleRate);
    const auto total = buildSamples + (juce::int64) (3.0 * sampleRate);
    std::vector<float> left, right;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - position);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        if (position == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        if (buildSamples >= position && buildSamples < position + n)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (buildSamples - position));
        playHead.timeInSamples = position;
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            left.push_back (buffer.getSample (0, i));
            right.push_back (buffer.getSample (1, i));
        }
    }
    plugin->releaseResources();

    const auto ours = crossplatform::toBlock (left, right);
    float loudest = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        loudest = std::max ({ loudest, std::abs (left[i]), std::abs (right[i]) });
    ASSERT_GT (loudest, 0.1f) << "the sample build is silent";
    ASSERT_TRUE (crossplatform::writeResult ("sample-build.f32", ours));

    CROSS_PLATFORM_OTHER_RESULT (theirs, "sample-build.f32");
    const auto difference = crossplatform::maxAbsDifference (ours, *theirs);
    std::cout << "sample build through the bundle: largest difference from the " << crossplatform::otherSystem()
              << " render " << difference << std::endl;
    EXPECT_LE (difference, agreement);
}
