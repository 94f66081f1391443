// The .vstpreset files themselves: the standard layout with the component state a host stores,
// and every kind of bad file refused with its own message and nothing changed.

#include "PresetFile.h"
#include "support/PresetTestSupport.h"
#include "support/TestFiles.h"

namespace
{
using namespace preset_tests;

// The bare state as the processor writes it, without the trailer that a host's copy carries.
juce::MemoryBlock stateOf (KestroveProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}
} // namespace

TEST (PresetFile, IsTheStandardLayoutWithTheHostsComponentStateItsControllerAndItsName)
{
    KestroveProcessor processor;
    shapeSound (processor);
    // The name holds &, < and >, the characters that would break the XML if they were written as
    // they are.
    const auto file = processor.presetFileContents ("Rim Roll & Co <1>");
    const auto layout = layoutOf (file);

    EXPECT_EQ (layout.magic, "VST3");
    EXPECT_EQ (layout.version, 1);
    EXPECT_EQ (layout.classId, "ABCDEF019182FAEB486C76724B737476");

    // The chunks one after the other from the header on, the list at the very end.
    ASSERT_EQ (layout.count, 3);
    // Fatal on failure, since the loop below indexes three entries.
    ASSERT_EQ (layout.entries.size(), 3u);
    const char* const ids[] = { "Comp", "Cont", "Info" };
    // The header is 48 bytes: 4 of magic, 4 of version, 32 of class ID and 8 for the offset of the
    // chunk list. Each chunk has to start where the one before it ends, so the running sum ends at
    // the list.
    juce::int64 expectedOffset = 48;
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (layout.entries[i].id, ids[i]);
        EXPECT_EQ (layout.entries[i].offset, expectedOffset);
        expectedOffset += layout.entries[i].size;
    }
    EXPECT_EQ (layout.listOffset, expectedOffset);
    // The list takes 8 bytes for its own ID and the count, then 20 for each entry: a 4-byte ID, an
    // 8-byte offset and an 8-byte size. Three entries make 68 bytes, and nothing may follow them.
    EXPECT_EQ ((juce::int64) file.getSize(), layout.listOffset + 8 + 3 * 20);

    // "Comp": the plug-in's state with the trailer JUCE's wrapper adds, as a host stores it.
    const auto component = chunk (file, "Comp");
    EXPECT_EQ (component, processor.presetComponentState());
    EXPECT_EQ (PresetFile::pluginStateIn (component), stateOf (processor));
    // Guards the pointer arithmetic below, which steps back the 15 characters of the marker from
    // the end.
    ASSERT_GT (component.getSize(), 15u);
    EXPECT_EQ (juce::String (static_cast<const char*> (component.getData()) + component.getSize() - 15, 15), "JUCEPrivateData");

    // "Cont": this plug-in's controller keeps no state of its own.
    EXPECT_EQ (layout.find ("Cont")->size, 0);

    // "Info": the meta-information, with the name escaped as XML needs.
    const auto info = chunk (file, "Info").toString();
    EXPECT_EQ (info, PresetFile::metaInformation ("Rim Roll & Co <1>"));
    auto xml = juce::parseXML (info);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MetaInfo");
    // Keyed by ID, so the order of the attributes in the XML doesn't matter.
    std::map<juce::String, juce::String> attributes;
    for (auto* attribute : xml->getChildWithTagNameIterator ("Attr"))
    {
        EXPECT_EQ (attribute->getStringAttribute ("type"), "string");
        attributes[attribute->getStringAttribute ("id")] = attribute->getStringAttribute ("value");
    }
    EXPECT_EQ (attributes["MediaType"], "VstPreset");
    EXPECT_EQ (attributes["PlugInName"], "Kestrove");
    EXPECT_EQ (attributes["PlugInCategory"], "Instrument|Drum");
    // The parser has undone the escaping, so the name must come back exactly as it was given.
    EXPECT_EQ (attributes["Name"], "Rim Roll & Co <1>");

    // It reads back as it was written.
    const auto read = PresetFile::read (file.getData(), file.getSize());
    ASSERT_TRUE (read.isGood()) << read.problem;
    EXPECT_EQ (read.componentState, component);
}

TEST (PresetFile, TheTrailerIsTakenOffOnlyWhereItsSizesFit)
{
    KestroveProcessor processor;
    const auto state = stateOf (processor);
    const auto component = PresetFile::componentStateFor (state);
    EXPECT_EQ (PresetFile::pluginStateIn (component), state);
    EXPECT_EQ (PresetFile::pluginStateIn (state), state);  // no trailer: all of it

    // A private-data size beyond the bytes: JUCE's wrapper would subtract it regardless.
    auto damaged = component;
    // The size of the private data is the 8 bytes just before the 15-character marker. Set to the
    // length of the whole component, it claims more bytes than stand in front of it, and the
    // result has to be empty instead of a wrapped-around length.
    putInt64 (damaged, damaged.getSize() - 15 - 8, (juce::int64) damaged.getSize());
    EXPECT_TRUE (PresetFile::pluginStateIn (damaged).isEmpty());
    // A negative size has to be refused too, as subtracting it would make the state longer than
    // the data.
    putInt64 (damaged, damaged.getSize() - 15 - 8, -1);
    EXPECT_TRUE (PresetFile::pluginStateIn (damaged).isEmpty());
}

TEST (PresetFile, EveryBadFileIsRefusedWithItsMessageAndChangesNothing)
{
    KestroveProcessor source;
    shapeSound (source);
    const auto good = source.presetFileContents ("Good");
    const auto layout = layoutOf (good);
    // The entry for "Comp" gives two places to damage: its position is where the entry stands in
    // the chunk list, its offset where the chunk's data begins.
    const auto comp = *layout.find ("Comp");

    const auto cut = [&good] (size_t bytes) { return juce::MemoryBlock (good.getData(), bytes); };
    // Works on a copy, so each case has exactly one fault and the good file stays whole for the
    // next. The edits overwrite bytes in place, which keeps the positions taken from the layout
    // valid.
    const auto edited = [&good] (auto&& change)
    {
        auto bytes = good;
        change (bytes);
        return bytes;
    };

    /** A good file around another component state. */
    const auto withComponent = [] (const juce::MemoryBlock& component) { return PresetFile::write (component, "Other"); };

    static constexpr char notAState[] = "\x01\x02\x03 not a state at all";
    juce::MemoryBlock otherRoot;
    // Well-formed binary XML with another root tag, so it is refused for what it holds and not for
    // how it is packed.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeoneElse"), otherRoot);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;
    };

    // In a list entry the chunk's offset is at byte 4 and its size at byte 12. Some cases show
    // which check has to catch them. Cut 10 bytes into the data, the file is 58 bytes long and its
    // list offset points past the end, so the list is what gets reported. For the chunk over the
    // list, the size is set to the list's offset: starting at 48, the chunk ends 48 bytes into the
    // 68-byte list, still inside the file, so chunks have to be held to the start of the list and
    // not to the end of the file.
    const Case cases[] = {
        { "an empty file", {}, "is not a VST3 preset" },
        { "a WAV file", juce::MemoryBlock ("RIFF....WAVEfmt ", 16), "is not a VST3 preset" },
        { "truncated inside the header", cut (30), "is cut short: it ends inside its header" },
        { "truncated inside the data", cut ((size_t) comp.offset + 10), "is damaged or cut short: its chunk list lies outside the file" },
        { "truncated inside the chunk list", cut (good.getSize() - 7), "is cut short: its chunk list ends early" },
        { "another plug-in's class ID",
          edited ([] (auto& b) { putText (b, 8, "0123456789ABCDEF0123456789ABCDEF"); }), "is a preset for another plug-in" },
        { "a class ID that is no hex number",
          edited ([] (auto& b) { putText (b, 8, "not a class id, just some text.."); }), "is a preset for another plug-in" },
        { "a chunk list past the end",
          edited ([&] (auto& b) { putInt64 (b, listOffsetPosition, (juce::int64) good.getSize() + 100); }),
          "is damaged or cut short: its chunk list lies outside the file" },
        { "a chunk list inside the header", edited ([] (auto& b) { putInt64 (b, listOffsetPosition, 4); }),
          "is damaged or cut short: its chunk list lies outside the file" },
        { "a negative chunk list offset", edited ([] (auto& b) { putInt64 (b, listOffsetPosition, -48); }),
          "is damaged or cut short: its chunk list lies outside the file" },
        { "no chunk list where it points", edited ([&] (auto& b) { putText (b, (size_t) layout.listOffset, "Lost"); }),
          "is damaged: its chunk list is missing" },
        { "an empty chunk list", edited ([&] (auto& b) { putInt32 (b, (size_t) layout.listOffset + 4, 0); }),
          "is damaged: its chunk list is empty" },
        { "an absurd entry count", edited ([&] (auto& b) { putInt32 (b, (size_t) layout.listOffset + 4, 0x7fffffff); }),
          "is cut short: its chunk list ends early" },
        { "a chunk past the end", edited ([&] (auto& b) { putInt64 (b, comp.position + 4, (juce::int64) good.getSize() + 1); }),
          "is damaged: a chunk lies outside the file" },
        { "an absurd chunk size", edited ([&] (auto& b) { putInt64 (b, comp.position + 12, (juce::int64) 1 << 62); }),
          "is damaged: a chunk lies outside the file" },
        { "a negative chunk size", edited ([&] (auto& b) { putInt64 (b, comp.position + 12, -5); }),
          "is damaged: a chunk lies outside the file" },
        { "a chunk inside the header", edited ([&] (auto& b) { putInt64 (b, comp.position + 4, 0); }),
          "is damaged: a chunk lies outside the file" },
        { "a chunk over the chunk list", edited ([&] (auto& b) { putInt64 (b, comp.position + 12, layout.listOffset); }),
          "is damaged: a chunk lies outside the file" },
        { "no component state", edited ([&] (auto& b) { putText (b, comp.position, "Junk"); }), "holds no plug-in state" },
        { "another plug-in's state", withComponent (PresetFile::componentStateFor (otherRoot)), "does not hold a Kestrove sound" },
        { "bytes that are no state", withComponent (juce::MemoryBlock (notAState, sizeof (notAState))),
          "does not hold a Kestrove sound" },
        { "a state with a damaged trailer",
          edited ([&] (auto& b) { putInt64 (b, (size_t) (comp.offset + comp.size) - 15 - 8, comp.size * 4); }),
          "does not hold a Kestrove sound" },
    };

    // The bytes are passed in directly, and this path only supplies the file name that begins each
    // message.
    const juce::File named ("/presets/bad.vstpreset");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each case, given a sound and a space value of its own, so a load
        // that stops half way would show as a difference and one case can't hide behind another.
        KestroveProcessor processor;
        shapeSound (processor, {});
        processor.setParameterNotifyingHost ("space", 77.0f);
        // Taken after the set-up and right before the load, so it covers just what the refused
        // file might have touched.
        const Snapshot before (processor);

        EXPECT_EQ (processor.loadPresetData (c.bytes.getData(), c.bytes.getSize(), named),
                   juce::String ("bad.vstpreset ") + c.message);
        EXPECT_TRUE (Snapshot (processor) == before);
    }

    // The good file they all came from loads.
    KestroveProcessor processor;
    // An empty message means success. Without this check the cases above could all pass because
    // the file they start from was itself refused.
    EXPECT_EQ (processor.loadPresetData (good.getData(), good.getSize(), named), "");
}

TEST (PresetFile, FilesThatCannotBeReadOrAreTooLargeAreRefusedBeforeReading)
{
    TestFiles files;
    KestroveProcessor processor;
    const Snapshot before (processor);

    // Larger than any preset, though it starts like one.
    const auto huge = files.directory().getChildFile ("huge.vstpreset");
    {
        // One byte over the limit and filled with zeros, which is enough to be refused for its
        // size alone.
        juce::MemoryBlock bytes ((size_t) PresetFile::largestFileBytes + 1, true);
        putText (bytes, 0, "VST3");
        ASSERT_TRUE (huge.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // The content would be refused as well, but with another message, so this text shows that the
    // size is looked at first.
    EXPECT_EQ (processor.loadPreset (huge), "huge.vstpreset is too large to be a Kestrove preset");
    EXPECT_EQ (processor.loadPreset (files.directory().getChildFile ("gone.vstpreset")), "gone.vstpreset can't be found");
    // A folder is no file to load, and it gets the same message as a path that doesn't exist.
    EXPECT_EQ (processor.loadPreset (files.directory()), juce::String (files.directory().getFileName()) + " can't be found");
    EXPECT_TRUE (Snapshot (processor) == before);
}
