#include "OggPages.h"

#include "VorbisSetup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
constexpr int pageHeaderBytes = 27;        ///< "OggS", version, flags, granule, serial, sequence, checksum, segment count
constexpr int largestPageBytes = 27 + 255 + 255 * 255;
constexpr juce::int64 firstPageSearchBytes = 65536;  ///< libvorbisfile looks no further for the first page
constexpr juce::int64 searchChecksumBytes = 4 << 20; ///< checksummed while searching: a few real candidates, never a flood
constexpr int mostLinks = 64;              ///< far more than a sample is chained from, far fewer than overflow a stack
constexpr int mostStreamsPerLink = 64;     ///< more than any real file multiplexes (Skeleton, Theora, Vorbis, Kate...)
constexpr juce::uint8 beginsStream = 0x02;

/** The Ogg page checksum: CRC-32 with the polynomial 0x04c11db7, not reflected, from 0,
    over the page with its checksum field as zeros. */
juce::uint32 pageChecksum (const juce::uint8* page, int size)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> made {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto remainder = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                remainder = (remainder & 0x80000000u) != 0 ? (remainder << 1) ^ 0x04c11db7u : remainder << 1;
            made[i] = remainder;
        }
        return made;
    }();

    juce::uint32 crc = 0;
    for (int i = 0; i < size; ++i)
    {
        const bool inChecksumField = i >= 22 && i < 26;
        crc = (crc << 8) ^ table[((crc >> 24) ^ (inChecksumField ? 0u : page[i])) & 0xff];
    }
    return crc;
}

/** The first three packets of a Vorbis stream, gathered page by page wherever its pages lie:
    the setup header, the third, is kept whole for VorbisSetup to check. */
struct VorbisHeaders
{
    juce::uint32 serial = 0;
    juce::int64 linkStart = 0;  ///< where the link the stream began in begins
    int link = 0;
    int packetsDone = 0;
    juce::MemoryBlock setup;

    static constexpr size_t largestSetupBytes = 1 << 20;  ///< real ones are some kilobytes

    /** Takes a page's segments; false when the setup header is complete and does not build,
        or larger than any encoder writes, or when the setups held at once grow beyond what
        sixteen such would hold (`held` counts them). */
    bool take (const juce::uint8* page, size_t& held)
    {
        constexpr size_t mostHeldBytes = 16 * largestSetupBytes;

        const int segments = page[26];
        const auto* data = page + pageHeaderBytes + segments;

        for (int s = 0; s < segments && packetsDone < 3; ++s)
        {
            const int lace = page[pageHeaderBytes + s];

            if (packetsDone == 2)
            {
                setup.append (data, (size_t) lace);
                held += (size_t) lace;
                if (setup.getSize() > largestSetupBytes || held > mostHeldBytes)
                    return false;
            }

            data += lace;

            if (lace < 255 && ++packetsDone == 3)
            {
                held -= setup.getSize();
                return vorbisCodebooksBuild (static_cast<const juce::uint8*> (setup.getData()), setup.getSize());
            }
        }

        return true;
    }
};

/** Reads the page at `position` into `page` and returns its size, or 0 when no whole page
    with a correct checksum lies there before `to`. */
int readPage (juce::InputStream& in, juce::int64 position, juce::int64 to, juce::HeapBlock<juce::uint8>& page)
{
    if (position + pageHeaderBytes > to)
        return 0;

    in.setPosition (position);
    if (in.read (page.get(), pageHeaderBytes) != pageHeaderBytes || std::memcmp (page.get(), "OggS", 4) != 0)
        return 0;

    const int segments = page[26];
    if (position + pageHeaderBytes + segments > to || in.read (page.get() + pageHeaderBytes, segments) != segments)
        return 0;

    int bodyBytes = 0;
    for (int s = 0; s < segments; ++s)
        bodyBytes += page[pageHeaderBytes + s];

    const int size = pageHeaderBytes + segments + bodyBytes;
    if (position + size > to || in.read (page.get() + pageHeaderBytes + segments, bodyBytes) != bodyBytes)
        return 0;

    return pageChecksum (page.get(), size) == juce::ByteOrder::littleEndianInt (page.get() + 22) ? size : 0;
}
} // namespace

OggPageRun findOggPages (juce::InputStream& in, juce::int64 from, juce::int64 to)
{
    OggPageRun run;
    juce::HeapBlock<juce::uint8> page (largestPageBytes);

    // The first page: the first candidate in the first 64 kB that is a whole, good page.
    juce::int64 checked = 0;
    juce::int64 first = -1;
    int firstSize = 0;

    for (auto position = from; position < std::min (to, from + firstPageSearchBytes) && first < 0; ++position)
    {
        char magic[4];
        in.setPosition (position);
        if (in.read (magic, 4) != 4)
            break;
        if (std::memcmp (magic, "OggS", 4) != 0)
            continue;

        if ((checked += largestPageBytes) > searchChecksumBytes)
            break;

        if ((firstSize = readPage (in, position, to, page)) > 0)
            first = position;
    }

    if (first < 0)
    {
        run.refused = true;
        return run;
    }

    run.start = first;
    auto position = first;
    int links = 0, streamsBegun = 0;
    bool previousBegan = false;
    juce::int64 linkStart = first;

    // Every Vorbis stream's setup is checked, whichever link libvorbisfile takes it for: the
    // pages of a crafted file interleave streams of several links. Those not yet checked:
    std::vector<VorbisHeaders> unchecked;
    size_t setupBytesHeld = 0;

    const auto cutBefore = [&] (int link, juce::int64 start)
    {
        run.refused = link == 1;
        position = start;
    };

    for (auto size = firstSize; size > 0; position += size, size = readPage (in, position, to, page))
    {
        const bool begins = (page[5] & beginsStream) != 0;
        const auto serial = juce::ByteOrder::littleEndianInt (page.get() + 14);

        if (begins && ! previousBegan)
        {
            if (++links > mostLinks)
                break;

            linkStart = position;
            streamsBegun = 0;
        }

        if (begins)
        {
            if (++streamsBegun > mostStreamsPerLink)
            {
                cutBefore (links, linkStart);
                break;
            }

            const auto* firstPacket = page.get() + pageHeaderBytes + page[26];
            if (size >= pageHeaderBytes + page[26] + 7 && std::memcmp (firstPacket, "\x01vorbis", 7) == 0)
            {
                VorbisHeaders stream;
                stream.serial = serial;
                stream.linkStart = linkStart;
                stream.link = links;
                unchecked.push_back (std::move (stream));
            }
        }

        const auto stream = std::find_if (unchecked.begin(), unchecked.end(), [serial] (const VorbisHeaders& h) { return h.serial == serial; });

        if (stream != unchecked.end())
        {
            if (! stream->take (page.get(), setupBytesHeld))
            {
                cutBefore (stream->link, stream->linkStart);
                break;
            }

            if (stream->packetsDone == 3)
                unchecked.erase (stream);
        }

        previousBegan = begins;
    }

    run.end = position;
    return run;
}
