#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

/** The golden folder and the few operations on its files that the in-process and the hosting
    tests share: where the files are, the sample path in a committed state, the part of a
    stored state that the framework hands the processor, and plain text in and out.

    Committed files hold no absolute path: a state's sample path is written as
    "@golden@/NAME", and the tests turn it into the file of that name in the checkout's golden
    folder before the state is restored (and back again when they read what was restored).
*/
namespace golden
{
/** Set to 1 to write the fingerprints again (and any state that has no file yet). */
inline bool updating() { return juce::SystemStats::getEnvironmentVariable ("KESTROVE_UPDATE_GOLDEN", {}) == "1"; }

inline juce::File folder() { return juce::File (KESTROVE_GOLDEN_DIR); }

inline juce::File stateFile (const juce::String& name) { return folder().getChildFile (name + ".vst3state"); }
inline juce::File meaningFile (const juce::String& name) { return folder().getChildFile (name + ".meaning.txt"); }
inline juce::File soundFile (const juce::String& name) { return folder().getChildFile (name + ".sound.txt"); }

/** The framework's binary XML, which the plug-in's blob is: "VC2!", the text's length, the
    text and a zero. */
inline constexpr std::uint32_t binaryXmlMagic = 0x21324356;
inline constexpr size_t headerBytes = 8;  // magic and length

/** What stands for the golden folder in committed sample paths. */
inline constexpr const char* folderToken = "@golden@/";

/** A sample path as committed: inside the golden folder, the token and the relative path
    with forward slashes; anywhere else, unchanged. */
inline juce::String portablePath (const juce::String& path)
{
    // The framework's File wants an absolute path (it flags any other in debug builds).
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return path;

    const juce::File file (path);
    if (file.isAChildOf (folder()))
        return folderToken + file.getRelativePathFrom (folder()).replaceCharacter ('\\', '/');
    return path;
}

/** A committed sample path turned into the file in this checkout. */
inline juce::String checkoutPath (const juce::String& path)
{
    if (path.startsWith (folderToken))
        return folder().getChildFile (path.substring ((int) std::strlen (folderToken))).getFullPathName();
    return path;
}

inline juce::String escapedAttribute (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;")
               .replace ("\"", "&quot;").replace ("'", "&apos;");
}

/** A stored state (the plug-in's blob followed by the framework's trailer) with its sample
    path changed from one text to another, every other byte as it was: the path is replaced in
    the blob's XML text, the blob's length field follows it, and the trailer is kept. A state
    without that path comes back unchanged. */
inline juce::MemoryBlock withSamplePathReplaced (const juce::MemoryBlock& state, const juce::String& from, const juce::String& to)
{
    const auto* bytes = static_cast<const char*> (state.getData());

    if (state.getSize() <= headerBytes || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return state;

    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (headerBytes + textLength + 1 > state.getSize())
        return state;

    const auto text = juce::String::fromUTF8 (bytes + headerBytes, (int) textLength);
    const auto oldAttribute = "samplePath=\"" + escapedAttribute (from) + "\"";
    if (! text.contains (oldAttribute))
        return state;

    const auto newText = text.replace (oldAttribute, "samplePath=\"" + escapedAttribute (to) + "\"");
    const auto newLength = (std::uint32_t) newText.getNumBytesAsUTF8();

    juce::MemoryOutputStream out;
    out.writeInt ((int) binaryXmlMagic);
    out.writeInt ((int) newLength);
    out.write (newText.toRawUTF8(), newLength);
    // The text's terminating zero and the framework's trailer, as they were.
    out.write (bytes + headerBytes + textLength, state.getSize() - headerBytes - textLength);
    return out.getMemoryBlock();
}

/** The XML text of the blob at the start of a stored state; empty when there is none. */
inline juce::String blobText (const juce::MemoryBlock& state)
{
    if (state.getSize() <= headerBytes || juce::ByteOrder::littleEndianInt (state.getData()) != binaryXmlMagic)
        return {};

    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (state.getData(), 4));
    const auto available = juce::jmin (textLength, state.getSize() - headerBytes);
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + headerBytes, (int) available);
}

/** The sample path saved in a stored state; empty when there is none. */
inline juce::String savedSamplePath (const juce::MemoryBlock& state)
{
    if (auto xml = juce::parseXML (blobText (state)))
        return xml->getStringAttribute ("samplePath");
    return {};
}

/** A committed state made ready to restore in this checkout: its sample path, if it is in
    the golden folder, names the file there. */
inline juce::MemoryBlock stateForCheckout (const juce::MemoryBlock& committed)
{
    const auto path = savedSamplePath (committed);
    return path.startsWith (folderToken) ? withSamplePathReplaced (committed, path, checkoutPath (path)) : committed;
}

/** A state saved in this checkout made ready to commit: the reverse of stateForCheckout(). */
inline juce::MemoryBlock stateForCommit (const juce::MemoryBlock& saved)
{
    const auto path = savedSamplePath (saved);
    return path.isNotEmpty() ? withSamplePathReplaced (saved, path, portablePath (path)) : saved;
}

/** The bytes of a stored state that the framework's VST3 wrapper hands the processor's
    setStateInformation: it finds its trailer by the marker at the very end, reads the private
    data's size just before it and cuts the trailer (eight zero bytes, the private data, its
    size and the marker) off. A state without the marker is handed on whole. */
inline juce::MemoryBlock blobHandedToProcessor (const juce::MemoryBlock& stored)
{
    static const char marker[] = "JUCEPrivateData";
    const size_t markerBytes = std::strlen (marker);
    constexpr size_t sizeBytes = sizeof (std::uint64_t);

    auto size = (std::uint64_t) stored.getSize();
    const auto* bytes = static_cast<const char*> (stored.getData());

    if (size >= markerBytes + sizeBytes && std::memcmp (bytes + size - markerBytes, marker, markerBytes) == 0)
    {
        std::uint64_t privateBytes = 0;
        std::memcpy (&privateBytes, bytes + size - markerBytes - sizeBytes, sizeBytes);
        privateBytes = juce::ByteOrder::swapIfBigEndian (privateBytes);
        if (privateBytes + markerBytes + 2 * sizeBytes > size)
            return {};
        size -= privateBytes + markerBytes + 2 * sizeBytes;
    }

    return juce::MemoryBlock (bytes, (size_t) size);
}

inline juce::MemoryBlock readState (const juce::String& name)
{
    juce::MemoryBlock block;
    stateFile (name).loadFileAsData (block);
    return block;
}

/** Text with "\n" line ends whatever the platform, so that the files compare everywhere. */
inline bool writeText (const juce::File& file, const juce::String& text)
{
    return file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    return lines;
}

/** A figure with exactly `decimals` digits after the point, rounded the same way on every
    platform (the C library's printf rounds ties differently on some). */
inline juce::String fixed (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    const auto scaled = std::llround (value * scale);
    const auto magnitude = scaled < 0 ? -scaled : scaled;
    const auto whole = magnitude / (long long) scale;
    auto fraction = juce::String (magnitude % (long long) scale).paddedLeft ('0', decimals);
    return (scaled < 0 ? "-" : "") + juce::String (whole) + (decimals > 0 ? "." + fraction : juce::String());
}
} // namespace golden
