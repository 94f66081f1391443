/*
 * Saves a processor's state, restores it into the same or another processor, and compares
 * parameters, program and sample before and after. Most tests take a blob from saveState, pass it
 * to restore and read the result through plainValues, getCurrentProgram and sharedPath. Some edit
 * the XML between the two, or build the bytes by hand with blobAround, to see what a restore makes
 * of odd input. HostNotifications listens to the processor where a test must also know what the
 * host was told.
 */
#include "KestroveProcessor.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
/** Records what a host would be told about the processor. */
struct HostNotifications : juce::AudioProcessorListener
{
    // Registers for as long as the object lives, so it has to be declared after the processor it
    // watches and be destroyed before it.
    explicit HostNotifications (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        // Once a call reports anything besides a program change, this stays false for the rest of
        // the object's life. It starts true, so it means something only together with a check that
        // changes is above zero.
        onlyProgramChanged = onlyProgramChanged && details.programChanged && ! details.latencyChanged
                          && ! details.parameterInfoChanged && ! details.nonParameterStateChanged;
    }

    juce::AudioProcessor& processor;
    int parameterChanges = 0;
    int changes = 0;
    bool onlyProgramChanged = true;
};

// Reads each parameter by its ID in plain units, so two processors can be compared as whole maps
// and a failure names the parameter. The cast relies on every parameter being a
// RangedAudioParameter, as its result is not checked for null.
std::map<juce::String, float> plainValues (KestroveProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        values[id] = processor.readParameter (id);
    }
    return values;
}

juce::MemoryBlock saveState (KestroveProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (KestroveProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Null when the magic number is wrong or the text does not parse, so callers that go on to use the
// result depend on a blob that was really saved.
std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** A blob in the framework's binary XML form around the given text. */
juce::MemoryBlock blobAround (const juce::String& xmlText, juce::uint32 magic = 0x21324356)
{
    // The layout is magic number, text length, text, then one zero byte that the length leaves
    // out. Both integers are written little-endian, so the default magic 0x21324356 comes out as
    // the bytes 56 43 32 21, which read "VC2!".
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out << xmlText;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Loads the shared pointer atomically and holds its own reference while the path is copied. No
// published sample gives an empty path.
juce::String sharedPath (const KestroveProcessor& processor)
{
    auto sample = std::atomic_load (&processor.publishedSample);
    return sample != nullptr ? sample->path : juce::String();
}
} // namespace

TEST (StatePersistence, FreshBlobLayoutAndRoundTrip)
{
    KestroveProcessor processor;
    const auto blob = saveState (processor);
    // Eight bytes of header and the closing zero make nine, so anything above that has at least
    // one byte of text and the reads below stay inside the blob.
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    ASSERT_EQ (blob.getSize(), 8 + (size_t) length + 1);
    EXPECT_EQ (bytes[8 + length], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "the document is on a single line";

    auto xml = stateXml (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Kestrove"));
    EXPECT_EQ (xml->getStringAttribute ("program"), "0");
    EXPECT_FALSE (xml->hasAttribute ("samplePath"));

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        ids.add (child->getStringAttribute ("id"));
    }
    // The loop below proves that each parameter's ID is present; the count adds that nothing else
    // was saved and no ID was saved twice.
    EXPECT_EQ (ids.size(), 30);
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (ids.contains (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()));

    KestroveProcessor second;
    // Moved away from the saved state first, as a restore that did nothing would otherwise pass.
    second.setParameterNotifyingHost ("tune", 5.0f);
    second.setCurrentProgram (3);
    restore (second, blob);
    EXPECT_EQ (plainValues (second), plainValues (processor));
    EXPECT_EQ (second.getCurrentProgram(), 0);
}

TEST (StatePersistence, EditsProgramAndSampleSurviveKeepingTheSavedSnareType)
{
    TestFiles files;
    const auto sampleFile = files.writeWav ("snare.wav", TestFiles::decayingNoise (4800), 48000.0);

    for (const float savedSnareType : { 3.0f, 6.0f })  // "Clap" with a sample loaded, and "Sample"
    {
        KestroveProcessor processor;
        processor.setCurrentProgram (7);
        processor.setParameterNotifyingHost ("decay", 512.0f);
        processor.setParameterNotifyingHost ("mono", 1.0f);
        ASSERT_EQ (processor.loadSample (sampleFile), "");
        // Set after loadSample, which leaves the type at 6. With 3 saved, the restore has to load
        // the sample again and still end at 3, so the type must not follow the sample.
        processor.setParameterNotifyingHost ("snareType", savedSnareType);

        const auto blob = saveState (processor);
        EXPECT_EQ (stateXml (blob)->getStringAttribute ("samplePath"), sampleFile.getFullPathName());

        KestroveProcessor restored;
        restore (restored, blob);
        EXPECT_EQ (restored.getCurrentProgram(), 7);
        EXPECT_EQ (plainValues (restored), plainValues (processor));
        EXPECT_FLOAT_EQ (restored.readParameter ("snareType"), savedSnareType);
        EXPECT_EQ (sharedPath (restored), sampleFile.getFullPathName());
        EXPECT_FALSE (restored.sampleMissing);
        EXPECT_EQ (restored.sampleDisplayName(), "snare.wav");
    }
}

TEST (StatePersistence, AMissingOrBrokenSampleIsRememberedAndSavedAgain)
{
    TestFiles files;

    struct Case
    {
        const char* name;
        bool deleteIt;  ///< else the file stays but no longer decodes
    };

    for (const auto& c : { Case { "gone.wav", true }, Case { "broken.wav", false } })
    {
        const auto sampleFile = files.writeWav (c.name, TestFiles::decayingNoise (4800), 44100.0);

        KestroveProcessor processor;
        ASSERT_EQ (processor.loadSample (sampleFile), "");
        const auto blob = saveState (processor);

        // Two ways for the load to fail: no file at the path, or a file whose content is not
        // audio. Both must end in the same missing state.
        if (c.deleteIt)
            ASSERT_TRUE (sampleFile.deleteFile());
        else
            ASSERT_TRUE (sampleFile.replaceWithText ("this is not audio"));

        KestroveProcessor restored;
        restore (restored, blob);
        EXPECT_EQ (std::atomic_load (&restored.publishedSample), nullptr) << c.name;
        EXPECT_TRUE (restored.sampleMissing) << c.name;
        EXPECT_EQ (restored.missingSamplePath, sampleFile.getFullPathName());
        EXPECT_EQ (restored.sampleDisplayName(), c.name);
        EXPECT_FLOAT_EQ (restored.readParameter ("snareType"), 6.0f) << "the saved type stays";

        // No sample is published at this point, so the path has to come from the remembered one.
        // Saving a project while the file is away must not lose the reference.
        EXPECT_EQ (stateXml (saveState (restored))->getStringAttribute ("samplePath"), sampleFile.getFullPathName());
    }
}

TEST (StatePersistence, AStateWithoutASampleUnloadsTheCurrentOne)
{
    TestFiles files;
    KestroveProcessor processor;
    // Saved before any sample is loaded, so this state carries no samplePath.
    const auto blobWithoutSample = saveState (processor);

    ASSERT_EQ (processor.loadSample (files.writeWav ("a.wav", TestFiles::decayingNoise (2000), 48000.0)), "");
    restore (processor, blobWithoutSample);

    EXPECT_EQ (std::atomic_load (&processor.publishedSample), nullptr);
    // Having no sample differs from missing one: nothing is left to look for and no name is left
    // to show.
    EXPECT_FALSE (processor.sampleMissing);
    EXPECT_EQ (processor.sampleDisplayName(), "");
}

TEST (StatePersistence, ALengthFieldBeyondTheBytesIsReadToTheEnd)
{
    KestroveProcessor source;
    source.setParameterNotifyingHost ("fills", 42.0f);
    auto xml = stateXml (saveState (source));
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());

    // Written by hand, because blobAround would store the true length and add the closing zero.
    // The reader has to limit the length to the bytes that follow the header.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (1000000);  // far more than follows
    out << text;

    KestroveProcessor restored;
    restore (restored, out.getMemoryBlock());
    EXPECT_FLOAT_EQ (restored.readParameter ("fills"), 42.0f);
}

TEST (StatePersistence, BlobsThatAreNotOursChangeNothing)
{
    KestroveProcessor reference;
    // Text that would restore if wrapped properly, so in the cases built from it only the magic
    // number or the root tag can be the reason for refusal.
    auto validText = stateXml (saveState (reference))->toString (juce::XmlElement::TextFormat().singleLine());

    // The eight bytes are a bare header announcing 16 bytes of text that do not follow; their size
    // is passed explicitly because they contain zeros. The broken XML names program 3, so a
    // partial read would show against the program 6 set below.
    const std::pair<const char*, juce::MemoryBlock> blobs[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock ("VC2!\x10\0\0\0", 8) },
        { "another magic number", blobAround (validText, 0x12345678) },
        { "another root tag", blobAround (validText.replace ("<Kestrove", "<Other").replace ("</Kestrove>", "</Other>")) },
        { "XML that does not parse", blobAround ("<Kestrove program=\"3\"><PARAM id=") },
        { "zero length", blobAround ("") },
    };

    TestFiles files;
    KestroveProcessor processor;
    // Program, tune and sample all differ from the fresh processor behind validText, so accepting
    // one of its blobs would show.
    processor.setCurrentProgram (6);
    processor.setParameterNotifyingHost ("tune", -3.0f);
    ASSERT_EQ (processor.loadSample (files.writeWav ("keep.wav", TestFiles::decayingNoise (3000), 48000.0)), "");
    const auto before = plainValues (processor);
    const auto sampleBefore = std::atomic_load (&processor.publishedSample);

    for (const auto& [what, blob] : blobs)
    {
        // Made anew for each blob, so the counts start at zero and a failure belongs to the blob
        // it names.
        HostNotifications notifications (processor);
        restore (processor, blob);
        EXPECT_EQ (plainValues (processor), before) << what;
        EXPECT_EQ (processor.getCurrentProgram(), 6) << what;
        // Compares the pointers, so even reloading the same file would fail here.
        EXPECT_EQ (std::atomic_load (&processor.publishedSample), sampleBefore) << what;
        EXPECT_EQ (notifications.changes, 0) << what;
        EXPECT_EQ (notifications.parameterChanges, 0) << what;
    }
}

TEST (StatePersistence, AProgramIndexOutsideTheListRestoresAsProgramZero)
{
    KestroveProcessor source;
    source.setParameterNotifyingHost ("space", 77.0f);
    auto xml = stateXml (saveState (source));

    // One index far above the list, one below it, the first one past its end (10 is still accepted
    // below) and one that is not a number.
    for (const char* program : { "57", "-3", "11", "banana" })
    {
        xml->setAttribute ("program", program);
        KestroveProcessor restored;
        // Starts on program 4, so ending on 0 has to come from the restore. The check on space
        // shows that a bad index does not discard the rest of the state.
        restored.setCurrentProgram (4);
        restore (restored, blobAround (xml->toString (juce::XmlElement::TextFormat().singleLine())));
        EXPECT_EQ (restored.getCurrentProgram(), 0) << program;
        EXPECT_FLOAT_EQ (restored.readParameter ("space"), 77.0f) << program;
    }

    xml->setAttribute ("program", "10");
    KestroveProcessor restored;
    restore (restored, blobAround (xml->toString (juce::XmlElement::TextFormat().singleLine())));
    EXPECT_EQ (restored.getCurrentProgram(), 10);
}

TEST (StatePersistence, EveryRestoreTellsTheHostTheProgramChanged)
{
    KestroveProcessor processor;
    const auto blob = saveState (processor);

    HostNotifications notifications (processor);
    restore (processor, blob);
    // The second restore finds the same state already in place and must still be announced, hence
    // two changes.
    restore (processor, blob);
    EXPECT_EQ (notifications.changes, 2);
    EXPECT_TRUE (notifications.onlyProgramChanged);
}
