#pragma once

#include "KestroveProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

/** What the preset tests share: the layout of a .vstpreset read by hand (to check the files
    and to damage them on purpose), and a snapshot of everything a refused file must leave
    alone. */
namespace preset_tests
{
/** A chunk list entry as the file holds it. */
struct Entry
{
    juce::String id;
    juce::int64 offset = 0, size = 0;
    size_t position = 0;  ///< where the entry itself lies in the file
};

struct Layout
{
    juce::String magic, classId;
    juce::int32 version = 0;
    juce::int64 listOffset = 0;
    juce::int32 count = 0;
    std::vector<Entry> entries;

    const Entry* find (const char* id) const
    {
        for (const auto& entry : entries)
            if (entry.id == id)
                return &entry;
        return nullptr;
    }
};

constexpr size_t listOffsetPosition = 40;
constexpr size_t entryBytes = 20;

/** Reads the layout of a well-formed file; the test fails if it is not. */
inline Layout layoutOf (const juce::MemoryBlock& file)
{
    Layout layout;
    const auto* bytes = static_cast<const char*> (file.getData());
    EXPECT_GE (file.getSize(), 48u);
    if (file.getSize() < 48)
        return layout;

    layout.magic = juce::String (bytes, 4);
    layout.version = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    layout.classId = juce::String (bytes + 8, 32);
    layout.listOffset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + listOffsetPosition);
    EXPECT_LE ((size_t) layout.listOffset + 8, file.getSize());
    if ((size_t) layout.listOffset + 8 > file.getSize())
        return layout;

    const auto* list = bytes + layout.listOffset;
    EXPECT_EQ (juce::String (list, 4), "List");
    layout.count = (juce::int32) juce::ByteOrder::littleEndianInt (list + 4);
    for (int i = 0; i < layout.count && (size_t) layout.listOffset + 8 + entryBytes * (size_t) (i + 1) <= file.getSize(); ++i)
    {
        Entry entry;
        entry.position = (size_t) layout.listOffset + 8 + entryBytes * (size_t) i;
        entry.id = juce::String (bytes + entry.position, 4);
        entry.offset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry.position + 4);
        entry.size = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry.position + 12);
        layout.entries.push_back (entry);
    }
    return layout;
}

/** The bytes of a chunk of a well-formed file. */
inline juce::MemoryBlock chunk (const juce::MemoryBlock& file, const char* id)
{
    const auto layout = layoutOf (file);
    if (const auto* entry = layout.find (id))
        return { juce::addBytesToPointer (file.getData(), (size_t) entry->offset), (size_t) entry->size };
    ADD_FAILURE() << "no chunk " << id;
    return {};
}

inline void putInt64 (juce::MemoryBlock& file, size_t at, juce::int64 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
    std::memcpy (juce::addBytesToPointer (file.getData(), at), &little, sizeof (little));
}

inline void putInt32 (juce::MemoryBlock& file, size_t at, juce::int32 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
    std::memcpy (juce::addBytesToPointer (file.getData(), at), &little, sizeof (little));
}

inline void putText (juce::MemoryBlock& file, size_t at, const char* text)
{
    std::memcpy (juce::addBytesToPointer (file.getData(), at), text, std::strlen (text));
}

/** Everything a refused preset must leave as it was. */
struct Snapshot
{
    std::vector<float> values;
    int program = 0;
    const void* published = nullptr;
    juce::String missingPath;
    bool missing = false;
    juce::String loadedName;
    juce::File loadedFile;
    std::vector<float> loadedValues;

    explicit Snapshot (KestroveProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        program = processor.getCurrentProgram();
        published = std::atomic_load (&processor.publishedSample).get();
        missingPath = processor.missingSamplePath;
        missing = processor.sampleMissing;
        loadedName = processor.loadedPreset.name;
        loadedFile = processor.loadedPreset.file;
        loadedValues = processor.loadedPreset.values;
    }

    bool operator== (const Snapshot& other) const
    {
        return values == other.values && program == other.program && published == other.published
            && missingPath == other.missingPath && missing == other.missing && loadedName == other.loadedName
            && loadedFile == other.loadedFile && loadedValues == other.loadedValues;
    }
};

/** A processor with a sound of its own: program 4 with edits, and a sample path that is on no
    machine (so it is kept as missing wherever the preset is loaded). */
inline void shapeSound (KestroveProcessor& processor, const juce::String& samplePath = "/nowhere/kestrove/kept snare.wav")
{
    processor.setCurrentProgram (4);
    processor.setParameterNotifyingHost ("decay", 333.0f);
    processor.setParameterNotifyingHost ("snareType", 4.0f);  // "Rim"
    processor.setParameterNotifyingHost ("keyTrack", 1.0f);
    processor.setParameterNotifyingHost ("tune", -4.5f);
    processor.setParameterNotifyingHost ("fills", 40.0f);

    if (samplePath.isNotEmpty())
    {
        processor.missingSamplePath = samplePath;
        processor.sampleMissing = true;
    }
}
} // namespace preset_tests
