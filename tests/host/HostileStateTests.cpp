// Damaged projects through the VST3 host. A state that is not ours is refused and leaves the
// plug-in exactly as it was; a state that is ours but holds nonsense restores as legal values;
// either way the audio that follows is finite.

#include "HostileHostSupport.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace hostile;

namespace
{
/** The plug-in's state with every PARAM value replaced, as our own blob. */
juce::MemoryBlock withEveryValue (const juce::XmlElement& saved, const juce::String& value, bool removeIt = false)
{
    juce::XmlElement xml (saved);
    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
    {
        if (removeIt)
            child->removeAttribute ("value");
        else
            child->setAttribute ("value", value);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

juce::MemoryBlock asBlob (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

/** Every parameter the plug-in saves is legal, and there is one of each. */
void expectLegalState (juce::AudioPluginInstance& plugin, const std::string& where)
{
    auto xml = savedPluginXml (plugin);
    ASSERT_NE (xml, nullptr) << where;
    EXPECT_TRUE (xml->hasTagName ("Kestrove")) << where;
    EXPECT_EQ (xml->getNumChildElements(), ownParameters) << where;

    const int program = xml->getIntAttribute ("program", -1);
    EXPECT_TRUE (program >= 0 && program < 11) << where << ": program " << program;
    EXPECT_EQ (plugin.getCurrentProgram(), program) << where;

    for (const auto& legal : legalValues)
    {
        const double value = savedParameterValue (plugin, legal.id);
        EXPECT_TRUE (isLegal (legal, value)) << where << ": " << legal.id << " = " << value;
    }
}

/** Plays a build, the audio must stay finite and under the ceiling. */
void expectCleanAudio (juce::AudioPluginInstance& plugin, const std::string& where)
{
    plugin.prepareToPlay (48000.0, 512);
    OutputVerdict verdict;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120), 0);
        plugin.processBlock (buffer, midi);
        verdict.take (buffer, buffer.getNumSamples());
    }
    plugin.releaseResources();
    verdict.expectClean (where);
}

void writeSnare (const juce::File& file)
{
    juce::AudioBuffer<float> audio (2, 3000);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.6f * std::exp (-0.002f * (float) i) * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** What the framework's VST3 wrapper hands the plug-in from a component state: everything
    before its trailer when the state ends with the trailer's marker, else all of it. Only
    used for states whose trailer length field is intact. */
juce::MemoryBlock pluginPartOf (const juce::MemoryBlock& component)
{
    const std::string marker ("JUCEPrivateData");
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = component.getSize();

    if (size >= marker.size() + 8 && std::string (bytes + size - marker.size(), marker.size()) == marker)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, bytes + size - marker.size() - 8, 8);
        const auto trailer = privateSize + marker.size() + 16;
        return trailer <= size ? juce::MemoryBlock (bytes, size - trailer) : juce::MemoryBlock();
    }
    return component;
}

/** Ours by the rules of restoring: the framework's binary XML, text that is UTF-8 and holds
    no processing instruction but the declaration at its start, that parses, with our root.
    The framework's reader is asked last: it misreads text that breaks the first rules. */
bool isOurs (const juce::MemoryBlock& blob)
{
    const auto size = (int) blob.getSize();
    const auto* bytes = static_cast<const char*> (blob.getData());
    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return false;
    const auto stored = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const int length = juce::jmin (size - 8, stored);
    if (stored <= 0 || ! juce::CharPointer_UTF8::isValidString (bytes + 8, length))
        return false;
    for (int i = 1; i + 1 < length && bytes[8 + i] != 0; ++i)
        if (bytes[8 + i] == '<' && bytes[8 + i + 1] == '?')
            return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, size);
    return xml != nullptr && xml->hasTagName ("Kestrove");
}
} // namespace

TEST (HostileState, ValuesThatAreNotNumbersRestoreAsLegalValues)
{
    const AssertionWatch assertions;
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto saved = savedPluginXml (*plugin);
    ASSERT_NE (saved, nullptr);

    const std::pair<const char*, bool> damage[] = {
        { "nan", false }, { "-nan", false }, { "NaN", false }, { "inf", false }, { "-inf", false },
        { "1e39", false }, { "-1e39", false }, { "1e308", false }, { "abc", false }, { "", false },
        { "0x7f", false }, { "  12  ", false }, { "3.4e38", false }, { "-0", false }, { "", true },
    };

    for (const auto& [value, removeIt] : damage)
    {
        const std::string where = removeIt ? std::string ("every value missing") : "every value \"" + std::string (value) + "\"";
        // Start from non-default values, so that a value left behind would show.
        plugin->setCurrentProgram (8);
        restore (*plugin, hostState (*plugin));

        restore (*plugin, hostStateWithComponent (withEveryValue (*saved, value, removeIt)));
        expectLegalState (*plugin, where);
        expectCleanAudio (*plugin, where);
    }

    // A value that is no number at all restores the parameter's default.
    restore (*plugin, hostStateWithComponent (withEveryValue (*saved, "nan")));
    EXPECT_EQ (savedPluginXml (*plugin)->toString(), saved->toString());
}

TEST (HostileState, DamagedStructureRestoresLegallyOrNotAtAll)
{
    const AssertionWatch assertions;
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto saved = savedPluginXml (*plugin);
    ASSERT_NE (saved, nullptr);

    std::vector<std::pair<std::string, std::function<void (juce::XmlElement&)>>> damage = {
        { "programs out of range and odd", [] (juce::XmlElement& x) { x.setAttribute ("program", "-5"); } },
        { "program far above", [] (juce::XmlElement& x) { x.setAttribute ("program", "99999999999"); } },
        { "program not a number", [] (juce::XmlElement& x) { x.setAttribute ("program", "nan"); } },
        { "program with a fraction", [] (juce::XmlElement& x) { x.setAttribute ("program", "2.7"); } },
        { "every parameter twice", [] (juce::XmlElement& x)
          {
              juce::Array<juce::XmlElement*> copies;
              for (auto* child : x.getChildWithTagNameIterator ("PARAM"))
                  copies.add (new juce::XmlElement (*child));
              for (auto* copy : copies)
              {
                  copy->setAttribute ("value", "1e9");
                  x.addChildElement (copy);
              }
          } },
        { "unknown and nameless parameters", [] (juce::XmlElement& x)
          {
              x.createNewChildElement ("PARAM")->setAttribute ("id", "noSuchParameter");
              x.createNewChildElement ("PARAM")->setAttribute ("value", "3");
              x.createNewChildElement ("SOMETHING")->setAttribute ("id", "decay");
          } },
        { "children inside parameters", [] (juce::XmlElement& x)
          {
              for (auto* child : x.getChildWithTagNameIterator ("PARAM"))
                  child->createNewChildElement ("PARAM")->setAttribute ("value", "nan");
          } },
        { "no parameters at all", [] (juce::XmlElement& x) { x.deleteAllChildElements(); } },
        { "a sample path that is a folder", [] (juce::XmlElement& x)
          { x.setAttribute ("samplePath", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()); } },
        { "a relative sample path", [] (juce::XmlElement& x) { x.setAttribute ("samplePath", "snare.wav"); } },
        { "a sample path of a device", [] (juce::XmlElement& x) { x.setAttribute ("samplePath", "/dev/zero"); } },
        { "a huge sample path", [] (juce::XmlElement& x) { x.setAttribute ("samplePath", "/" + juce::String::repeatedString ("x/", 20000)); } },
    };

    for (const auto& [where, change] : damage)
    {
        juce::XmlElement xml (*saved);
        change (xml);
        restore (*plugin, hostStateWithComponent (asBlob (xml)));
        expectLegalState (*plugin, where);
        expectCleanAudio (*plugin, where);
    }
}

TEST (HostileState, MutatedProjectsAreRefusedWithoutATraceOrRestoreLegally)
{
    // The framework's XML reader makes elements and identifiers of whatever names it finds,
    // and flags names that are not legal in debug builds.
    const AssertionWatch assertions ({ "juce_XmlElement.cpp:72", "juce_XmlElement.cpp:103", "juce_ValueTree.cpp:1014" });
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kestrove-host-tests")
                            .getNonexistentChildFile ("hostile-state", "", false);
    ASSERT_TRUE (createFolderShared (folder));
    const auto snare = folder.getChildFile ("snare.wav");
    writeSnare (snare);

    // The project: a program, edits and a loaded sample, saved by the host with its trailer.
    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    source->setCurrentProgram (6);
    restore (*source, hostState (*source));
    setHosted (*source, "decay", "321");
    setHosted (*source, "keyTrack", "on");
    auto xml = savedPluginXml (*source);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("samplePath", snare.getFullPathName());
    restore (*source, hostStateWithComponent (asBlob (*xml)));
    const auto component = componentState (*source);
    const auto blobSize = pluginPartOf (component).getSize();
    ASSERT_GT (blobSize, 9u);
    ASSERT_GT (component.getSize(), blobSize);

    auto target = loadBuiltPlugin();
    ASSERT_NE (target, nullptr);
    restore (*target, hostState (*source));

    juce::Random random (4242);
    int refused = 0, restored = 0;

    for (int trial = 0; trial < 400; ++trial)
    {
        // Damage inside our blob, or cut the state short anywhere (which drops the trailer),
        // or hand over our blob alone. The trailer's own length field is left intact: the
        // framework's wrapper trusts it (see the report of this work).
        auto mutant = component;
        auto* bytes = static_cast<juce::uint8*> (mutant.getData());
        switch (random.nextInt (5))
        {
            case 0:  // flip a few bytes of our blob
                for (int n = 1 + random.nextInt (4); --n >= 0;)
                    bytes[random.nextInt ((int) blobSize)] ^= (juce::uint8) (1 + random.nextInt (255));
                break;
            case 1:  // cut short
                mutant.setSize ((size_t) random.nextInt ((int) component.getSize()));
                break;
            case 2:  // our blob's length field claims more or less
            {
                const auto length = random.nextInt (4) == 0 ? 0xffffffffu : (juce::uint32) random.nextInt ((int) blobSize * 2);
                std::memcpy (bytes + 4, &length, 4);
                break;
            }
            case 3:  // our blob alone, maybe cut
                mutant = pluginPartOf (component);
                mutant.setSize ((size_t) random.nextInt ((int) mutant.getSize() + 1));
                break;
            default:  // bytes of our XML replaced by printable junk
                for (int n = 1 + random.nextInt (8); --n >= 0;)
                    bytes[8 + random.nextInt ((int) blobSize - 9)] = (juce::uint8) (32 + random.nextInt (95));
                break;
        }

        const auto before = savedPluginXml (*target);
        ASSERT_NE (before, nullptr);
        restore (*target, hostStateWithComponent (mutant));
        const auto after = savedPluginXml (*target);
        ASSERT_NE (after, nullptr);

        const auto where = "mutant " + std::to_string (trial);
        if (isOurs (pluginPartOf (mutant)))
        {
            ++restored;
            expectLegalState (*target, where);
        }
        else
        {
            ++refused;
            EXPECT_EQ (after->toString(), before->toString()) << where << " was refused but changed the state";
        }

        if (testing::Test::HasFailure())
            break;
    }

    expectCleanAudio (*target, "after the mutants");
    std::cout << "[ counts ] " << refused << " mutants refused, " << restored << " restored\n";
    EXPECT_GT (refused, 50);
    EXPECT_GT (restored, 50);
    folder.deleteRecursively();
}

TEST (HostileState, TextThatIsNotUtf8IsRefusedWithoutATrace)
{
    // The framework's XML reader steps over a damaged multi-byte sequence by the length its
    // first byte claims; just before the end of the text that carries it past the end of the
    // buffer. Text that is not UTF-8 does not parse as ours: the state is refused and nothing
    // changes, wherever the damage is.
    const AssertionWatch assertions;
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    plugin->setCurrentProgram (7);
    restore (*plugin, hostState (*plugin));
    const auto text = savedPluginXml (*plugin)->toString (juce::XmlElement::TextFormat().singleLine());

    plugin->setCurrentProgram (3);
    restore (*plugin, hostState (*plugin));
    const auto before = savedPluginXml (*plugin);
    ASSERT_NE (before, nullptr);

    const int nearTheEnd = text.lastIndexOf ("/>") + 2;
    const int inAnAttribute = text.indexOf ("program=\"") + 9;
    for (const int at : { nearTheEnd, inAnAttribute })
    {
        for (const std::string junk : { "\xff\xff\xff\xff", "\xf0\x9f", "\xc3(" })
        {
            // Raw bytes (juce::String would not keep them), so the blob is built by hand.
            juce::MemoryOutputStream xml;
            xml << text.substring (0, at);
            xml.write (junk.data(), junk.size());
            xml << text.substring (at);

            juce::MemoryOutputStream blob;
            blob.writeInt (0x21324356);
            blob.writeInt ((int) xml.getDataSize());
            blob.write (xml.getData(), xml.getDataSize());
            blob.writeByte (0);

            restore (*plugin, hostStateWithComponent (blob.getMemoryBlock()));
            EXPECT_EQ (savedPluginXml (*plugin)->toString(), before->toString()) << "junk at " << at;
            EXPECT_EQ (plugin->getCurrentProgram(), 3);
        }
    }
}

TEST (HostileState, AProcessingInstructionInsideTheStateIsRefusedAndDoesNotHang)
{
    // The framework's XML reader loops for ever on a processing instruction in front of text
    // inside an element. Our states hold no processing instruction but the declaration at
    // their start, so such a state is refused, at once, and nothing changes.
    const AssertionWatch assertions;
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    plugin->setCurrentProgram (7);
    restore (*plugin, hostState (*plugin));
    const auto text = savedPluginXml (*plugin)->toString (juce::XmlElement::TextFormat().singleLine());

    plugin->setCurrentProgram (3);
    restore (*plugin, hostState (*plugin));
    const auto before = savedPluginXml (*plugin);
    ASSERT_NE (before, nullptr);

    const int insideTheRoot = text.indexOf ("<PARAM");
    for (const char* instruction : { "<?pi?>text", "<?xml version=\"1.0\"?>x", "<?a b?>" })
    {
        const auto damaged = text.substring (0, insideTheRoot) + instruction + text.substring (insideTheRoot);
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        blob.writeInt ((int) damaged.getNumBytesAsUTF8());
        blob.write (damaged.toRawUTF8(), damaged.getNumBytesAsUTF8());
        blob.writeByte (0);

        restore (*plugin, hostStateWithComponent (blob.getMemoryBlock()));
        EXPECT_EQ (savedPluginXml (*plugin)->toString(), before->toString()) << instruction;
    }
}
