#include "ContainerChunks.h"

#include <cstring>

namespace
{
constexpr juce::int64 chunkHeaderBytes = 8;  ///< four-character ID and 32-bit size

bool hasId (const char* id, const char (&expected)[5]) noexcept
{
    return std::memcmp (id, expected, 4) == 0;
}

/** AIFF's comment ("COMT") and marker ("MARK") chunks begin with a 16-bit count of entries
    of at least eight bytes each. JUCE's AIFF reader reads that many entries whatever the
    chunk's size, on past its end, and keeps three metadata strings for each: a few bytes that
    claim 65535 entries cost the message thread over a second and megabytes, and a file can
    hold hundreds of such chunks. True when the count fits the chunk. */
bool aiffEntryCountFitsChunk (juce::InputStream& in, juce::int64 chunkStart, juce::int64 size)
{
    constexpr juce::int64 countBytes = 2;
    constexpr juce::int64 smallestEntryBytes = 8;

    if (size < countBytes)
        return false;

    in.setPosition (chunkStart + chunkHeaderBytes);
    const auto count = (juce::int64) (juce::uint16) in.readShortBigEndian();
    return count * smallestEntryBytes <= size - countBytes;
}

/** Refused: a chunk that must not reach a reader lies before the sound data. */
constexpr juce::int64 refused = -1;

/** Walks the chunks that start before `formEnd`, as the readers do, and returns how many bytes
    of the file a reader may be given (see readableContainerBytes). */
juce::int64 walkChunks (juce::InputStream& in, juce::int64 position, juce::int64 formEnd, bool bigEndian,
                        const char (&soundChunkId)[5], juce::int64 rf64DataBytes)
{
    const auto fileBytes = in.getTotalLength();
    bool soundIsWhole = false;  // a sound chunk that lies wholly within the file has been passed

    while (position < formEnd && position + chunkHeaderBytes <= fileBytes)
    {
        in.setPosition (position);
        char id[4];

        if (in.read (id, 4) != 4)
            return fileBytes;

        auto size = (juce::int64) (uint32_t) (bigEndian ? in.readIntBigEndian() : in.readInt());
        const bool isSound = hasId (id, soundChunkId);

        // RF64 keeps the true data size in its ds64 chunk.
        if (isSound && rf64DataBytes >= 0 && size == 0xffffffffLL)
            size = rf64DataBytes;

        if (size > fileBytes - position - chunkHeaderBytes)
        {
            if (isSound)
                return fileBytes;  // an overrunning sound chunk is the last one anyone reads

            // Metadata cut short after the audio: the readers stop where it begins.
            return soundIsWhole ? position : refused;
        }

        if (bigEndian && (hasId (id, "COMT") || hasId (id, "MARK")) && ! aiffEntryCountFitsChunk (in, position, size))
            return refused;

        soundIsWhole = soundIsWhole || isSound;
        position += chunkHeaderBytes + size + (size & 1);  // chunks are padded to an even length
    }

    return fileBytes;
}
} // namespace

juce::int64 readableContainerBytes (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return file.getSize();  // the reader will fail to open it and say so

    const auto fileBytes = in.getTotalLength();
    char header[12];

    if (in.read (header, 12) != 12)
        return fileBytes;

    const char* formType = header + 8;

    if ((hasId (header, "RIFF") || hasId (header, "RF64")) && hasId (formType, "WAVE"))
    {
        juce::int64 formEnd = fileBytes;
        juce::int64 rf64DataBytes = -1;

        if (hasId (header, "RIFF"))
        {
            formEnd = chunkHeaderBytes + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
        }
        else
        {
            // ds64 follows the form type: riff size, data size, sample count (64 bits each).
            char id[4];

            if (in.read (id, 4) == 4 && hasId (id, "ds64"))
            {
                in.readInt();
                in.readInt64();
                rf64DataBytes = std::max ((juce::int64) 0, in.readInt64());
            }
        }

        return walkChunks (in, 12, formEnd, false, "data", rf64DataBytes);
    }

    if (hasId (header, "FORM") && (hasId (formType, "AIFF") || hasId (formType, "AIFC")))
    {
        const auto formBytes = (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);
        return walkChunks (in, 12, chunkHeaderBytes + formBytes, true, "SSND", -1);
    }

    return fileBytes;
}
