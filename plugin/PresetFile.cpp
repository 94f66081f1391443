#include "PresetFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include "Vst3PresetSdk.h"  // last: it renames Steinberg's namespace to the end of this file

#include <cstring>

namespace PresetFile
{
namespace
{
using kestrove_vst3::IPtr;
using kestrove_vst3::MemoryStream;
using kestrove_vst3::owned;

// The file's layout, as Steinberg's code writes it: "VST3", a version, the 32 characters of the
// class ID and the chunk list's offset; at that offset "List", a count and 20 bytes per entry
// (an ID, the chunk's offset and its size).
constexpr size_t headerBytes = 4 + 4 + 32 + 8;
constexpr size_t listOffsetPosition = 40;
constexpr size_t listHeaderBytes = 4 + 4;
constexpr size_t entryBytes = 4 + 8 + 8;

/** The marker at the very end of JUCE's wrapper trailer, and the private data's root. */
constexpr const char* trailerMarker = "JUCEPrivateData";

kestrove_vst3::FUID ourClassId()
{
    kestrove_vst3::FUID id;
    id.fromString (classIdText);
    return id;
}

bool hasId (const void* at, const char* id) { return std::memcmp (at, id, 4) == 0; }

/** What Steinberg's reader found, once the raw layout has been checked. */
juce::String readEntries (const void* data, size_t size, juce::MemoryBlock& componentState)
{
    // Steinberg's stream reads from memory it may write to; it gets a copy.
    juce::MemoryBlock bytes (data, size);
    IPtr<MemoryStream> stream = owned (new MemoryStream (bytes.getData(), (kestrove_vst3::TSize) bytes.getSize()));
    kestrove_vst3::Vst::PresetFile file (stream);

    if (! file.readChunkList())
        return "is damaged: its chunk list can't be read";

    if (file.getClassID() != ourClassId())
        return "is a preset for another plug-in";

    // Every chunk lies in the data area between the header and the chunk list.
    const auto listOffset = (juce::int64) juce::ByteOrder::littleEndianInt64 (juce::addBytesToPointer (data, listOffsetPosition));
    for (int i = 0; i < file.getEntryCount(); ++i)
    {
        const auto& entry = file.at (i);
        if (entry.offset < (juce::int64) headerBytes || entry.size < 0 || entry.size > listOffset - entry.offset)
            return "is damaged: a chunk lies outside the file";
    }

    const auto* component = file.getEntry (kestrove_vst3::Vst::kComponentState);
    if (component == nullptr || component->size == 0)
        return "holds no plug-in state";

    componentState.replaceAll (juce::addBytesToPointer (data, (size_t) component->offset), (size_t) component->size);
    return {};
}
} // namespace

juce::String metaInformation (const juce::String& presetName)
{
    // Steinberg's meta-information: the media type and the plug-in, which hosts show and do not
    // let the user change, and the preset's own name.
    juce::XmlElement info ("MetaInfo");
    const auto addAttribute = [&info] (const char* id, const juce::String& value, bool writeProtected)
    {
        auto* attribute = info.createNewChildElement ("Attr");
        attribute->setAttribute ("id", id);
        attribute->setAttribute ("value", value);
        attribute->setAttribute ("type", "string");
        if (writeProtected)
            attribute->setAttribute ("flags", "writeProtected");
    };

    addAttribute ("MediaType", "VstPreset", true);
    addAttribute ("PlugInName", "Kestrove", true);
    addAttribute ("PlugInCategory", "Instrument|Drum", true);
    addAttribute ("Name", presetName, false);

    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";  // the same bytes on every system
    return info.toString (format);
}

juce::MemoryBlock write (const juce::MemoryBlock& componentState, const juce::String& presetName)
{
    juce::MemoryBlock component (componentState);
    IPtr<MemoryStream> componentStream = owned (new MemoryStream (component.getData(), (kestrove_vst3::TSize) component.getSize()));
    IPtr<MemoryStream> controllerStream = owned (new MemoryStream());
    IPtr<MemoryStream> out = owned (new MemoryStream());

    const auto info = metaInformation (presetName);
    const auto saved = kestrove_vst3::Vst::PresetFile::savePreset (out, ourClassId(), componentStream, controllerStream,
                                                                   info.toRawUTF8(), (kestrove_vst3::int32) info.getNumBytesAsUTF8());
    if (! saved)
        return {};

    return { out->getData(), (size_t) out->getSize() };
}

Contents read (const void* data, size_t size)
{
    Contents contents;
    const auto fail = [&contents] (const char* problem)
    {
        contents.problem = problem;
        return contents;
    };

    if (size < 4 || ! hasId (data, "VST3"))
        return fail ("is not a VST3 preset");
    if ((juce::int64) size > largestFileBytes)
        return fail ("is too large to be a Kestrove preset");
    if (size < headerBytes)
        return fail ("is cut short: it ends inside its header");

    // The raw layout first, so that each fault has its own message; Steinberg's reader would
    // only say that something failed, and it trusts every offset and size.
    const auto listOffset = (juce::int64) juce::ByteOrder::littleEndianInt64 (juce::addBytesToPointer (data, listOffsetPosition));
    if (listOffset < (juce::int64) headerBytes || listOffset > (juce::int64) (size - listHeaderBytes))
        return fail ("is damaged or cut short: its chunk list lies outside the file");

    const auto* list = juce::addBytesToPointer (data, (size_t) listOffset);
    if (! hasId (list, "List"))
        return fail ("is damaged: its chunk list is missing");

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (list, 4));
    if (count <= 0)
        return fail ("is damaged: its chunk list is empty");
    if ((juce::uint64) count * entryBytes > (juce::uint64) size - (juce::uint64) listOffset - listHeaderBytes)
        return fail ("is cut short: its chunk list ends early");

    contents.problem = readEntries (data, size, contents.componentState);
    if (! contents.isGood())
        contents.componentState.reset();
    return contents;
}

juce::String loadBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.existsAsFile())
        return "can't be found";

    if (file.getSize() > largestFileBytes)
        return "is too large to be a Kestrove preset";

    if (! file.loadFileAsData (bytes))
        return "can't be read";

    return {};
}

Contents readFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (auto problem = loadBytes (file, bytes); problem.isNotEmpty())
    {
        Contents contents;
        contents.problem = std::move (problem);
        return contents;
    }

    return read (bytes.getData(), bytes.getSize());
}

juce::String messageFor (const juce::File& file, const juce::String& problem)
{
    return file.getFileName() + " " + problem;
}

//==============================================================================
juce::MemoryBlock componentStateFor (const juce::MemoryBlock& pluginState)
{
    // JUCE's VST3 wrapper (getStateInformation of its component): eight zero bytes, the
    // private data as a value tree, that tree's size plus eight, and the marker.
    juce::MemoryOutputStream out;
    out.write (pluginState.getData(), pluginState.getSize());
    out.writeInt64 (0);
    const auto privateStart = out.getPosition();
    juce::ValueTree privateData (trailerMarker);
    privateData.setProperty ("Bypass", false, nullptr);
    privateData.writeToStream (out);
    out.writeInt64 ((juce::int64) (out.getPosition() - privateStart));
    out << trailerMarker;
    return out.getMemoryBlock();
}

juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& componentState)
{
    const auto size = componentState.getSize();
    const auto markerBytes = std::strlen (trailerMarker);
    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (size < markerBytes + sizeof (juce::int64)
        || std::memcmp (bytes + size - markerBytes, trailerMarker, markerBytes) != 0)
        return componentState;

    // The wrapper subtracts these sizes without looking; here they must fit the bytes.
    const auto privateBytes = juce::ByteOrder::littleEndianInt64 (bytes + size - markerBytes - sizeof (juce::int64));
    const auto trailerFixedBytes = markerBytes + 2 * sizeof (juce::int64);
    if (size < trailerFixedBytes || privateBytes > (juce::uint64) (size - trailerFixedBytes))
        return {};

    return { bytes, (size_t) (size - trailerFixedBytes - privateBytes) };
}
} // namespace PresetFile
