/*
 * Saves the state of a loaded plug-in, restores it into the same or a fresh instance, and compares
 * the program, the parameter texts and the saved XML. Whole states travel through hostState and
 * restoreHostState; tests that need an altered or foreign state wrap a component blob with
 * hostStateWithComponent first. Parameter texts come from the host's cache, which a program change
 * leaves stale, so a test that selects a program restores the state once before it records the
 * texts to expect.
 */
#include "HostedPluginFixture.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

/*  Saved state through the VST3 host: the framework's trailer and the wrapper's state
    handling are in the loop, as in a DAW's project save and load.
*/
namespace
{
// Returns the host's whole block, which is what restoreHostState takes. componentState gives only
// the plug-in's part of it.
juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

void restoreHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

// Relies on the plug-in's own parameters coming first in the host's list; Bypass, Program and the
// MIDI controllers after them are left out.
juce::StringArray ownParameterTexts (juce::AudioPluginInstance& plugin)
{
    constexpr int ownParameters = 30;
    juce::StringArray texts;
    for (int i = 0; i < ownParameters; ++i)
        texts.add (plugin.getParameters()[i]->getCurrentValueAsText());
    return texts;
}

// Writes 0.1 s of stereo noise (4800 frames at 48 kHz) that fades from a peak of 0.5 to about
// 0.004. The fixed seed makes the file the same on every run.
juce::File writeSnare (const juce::File& folder)
{
    auto file = folder.getChildFile ("hosted-snare.wav");
    juce::AudioBuffer<float> audio (2, 4800);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.5f * std::exp (-0.001f * (float) i) * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    // The writer now owns the stream and deletes it, so this pointer must let go or the stream
    // would be deleted twice.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Leaving the function destroys the writer, which completes the WAV header and closes the file
    // before the caller uses it.
    return file;
}
} // namespace

TEST (HostedState, ComponentStateIsOurBlobFollowedByTheFrameworkTrailer)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto component = componentState (*plugin);
    // Nine bytes are the least a blob can have: a four-byte number, a four-byte text length and
    // the zero that ends the text.
    ASSERT_GT (component.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (component.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // Keeps the read of the closing zero inside the block. With a length of 100, the text fills
    // bytes 8 to 107, the zero is byte 108 and the trailer starts at 109.
    ASSERT_LT (8 + (size_t) length, component.getSize());
    EXPECT_EQ (bytes[8 + length], 0);
    // The framework's trailer (binary, with its bypass state) ends with its marker.
    const std::string marker ("JUCEPrivateData");
    ASSERT_GT (component.getSize(), 9 + length + marker.size());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes) + component.getSize() - marker.size(), marker.size()), marker);

    auto xml = savedPluginXml (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Kestrove"));
    // The fallback of -1 makes a missing attribute fail, where a fallback of 0 would pass for the
    // first program.
    EXPECT_EQ (xml->getIntAttribute ("program", -1), 0);
    EXPECT_FALSE (xml->hasAttribute ("samplePath"));
    EXPECT_EQ (xml->getNumChildElements(), 30);
}

TEST (HostedState, EditsAndProgramSurviveIntoANewInstance)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // The program comes first because selecting one sets parameter values and would overwrite the
    // edits.
    plugin->setCurrentProgram (4);
    setHosted (*plugin, "decay", "333");
    setHosted (*plugin, "snareType", "Rim");
    setHosted (*plugin, "keyTrack", "on");
    setHosted (*plugin, "tune", "-4.5");
    const auto saved = hostState (*plugin);

    // The wrapper does not echo a host-selected program's values to the host's cache; a
    // state round trip in the same instance brings the cache up to date for the comparison.
    restoreHostState (*plugin, saved);
    const auto expectedTexts = ownParameterTexts (*plugin);
    // No edit here touches the length, so this text can only come from program 4.
    EXPECT_EQ (hostedParameter (*plugin, "length").getCurrentValueAsText(), "1 bar");

    auto restored = loadBuiltPlugin();
    ASSERT_NE (restored, nullptr);
    restoreHostState (*restored, saved);

    EXPECT_EQ (restored->getCurrentProgram(), 4);
    EXPECT_EQ (ownParameterTexts (*restored), expectedTexts);
    EXPECT_EQ (hostedParameter (*restored, "decay").getCurrentValueAsText(), "333 ms");
    EXPECT_EQ (hostedParameter (*restored, "tune").getCurrentValueAsText(), "-4.5 st");
}

TEST (HostedState, ASampleRestoresFromItsPathAndAMissingOneIsKept)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrove-host-tests")
                      .getNonexistentChildFile ("state", "", false);
    ASSERT_TRUE (createFolderShared (folder));
    const auto snare = writeSnare (folder);

    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    // "Clap" rather than "Sample", so that a restore that switched the type on loading a file
    // would be noticed.
    setHosted (*source, "snareType", "Clap");

    // The sample loads from its path and the saved type ("Clap") stays.
    auto restored = loadBuiltPlugin();
    ASSERT_NE (restored, nullptr);
    restoreHostState (*restored, hostStateWithComponent (withSamplePath (*source, snare.getFullPathName())));
    EXPECT_EQ (hostedParameter (*restored, "snareType").getCurrentValueAsText(), "Clap");
    EXPECT_EQ (savedPluginXml (*restored)->getStringAttribute ("samplePath"), snare.getFullPathName());

    // Gone: nothing loads, the type stays and the next save keeps the path.
    const auto gonePath = folder.getChildFile ("deleted.wav").getFullPathName();
    auto missing = loadBuiltPlugin();
    ASSERT_NE (missing, nullptr);
    restoreHostState (*missing, hostStateWithComponent (withSamplePath (*source, gonePath)));
    EXPECT_EQ (hostedParameter (*missing, "snareType").getCurrentValueAsText(), "Clap");
    EXPECT_EQ (savedPluginXml (*missing)->getStringAttribute ("samplePath"), gonePath);

    folder.deleteRecursively();
}

TEST (HostedState, ABlobThatIsNotOursChangesNothing)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->setCurrentProgram (2);
    setHosted (*plugin, "fills", "12");
    restoreHostState (*plugin, hostState (*plugin));  // brings the host's cache up to date
    const auto before = ownParameterTexts (*plugin);

    juce::XmlElement foreign ("SomeOtherPlugin");
    // Differs from the selected program 2, so a restore that took this state would show.
    foreign.setAttribute ("program", 5);
    juce::MemoryBlock foreignBlob;
    // Packs the foreign XML in JUCE's usual binary form, so it can be read and only its tag name
    // is wrong.
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlob);

    // An empty blob, eight bytes with no valid header, and readable XML from another plug-in. The
    // same instance takes all three in turn, so each must leave it unchanged for the next.
    for (const auto& blob : { juce::MemoryBlock(), juce::MemoryBlock ("12345678", 8), foreignBlob })
    {
        restoreHostState (*plugin, hostStateWithComponent (blob));
        EXPECT_EQ (plugin->getCurrentProgram(), 2);
        EXPECT_EQ (ownParameterTexts (*plugin), before);
        // Reads the plug-in's own saved value, since the texts above show only what the host has
        // cached.
        EXPECT_DOUBLE_EQ (savedParameterValue (*plugin, "fills"), 12.0);
    }
}
