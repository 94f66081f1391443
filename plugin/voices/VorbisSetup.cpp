/*
 * Walks the codebooks at the start of a Vorbis setup packet and tells whether their code lengths
 * would form Huffman trees. vorbisCodebooksBuild() checks the packet's seven leading bytes, then
 * calls readCodebook() once per book on one shared BitReader. Each book starts at the bit where
 * the previous one ended, so every field must be consumed, even those whose value is ignored. Once
 * a book has been read to its end, lengthsMakeATree() judges the lengths it collected.
 */
#include "VorbisSetup.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** Vorbis packs fields from each byte's lowest bit up, as libogg's oggpack reader reads them;
    a read past the end gives -1, as there. */
class BitReader
{
public:
    BitReader (const juce::uint8* packed, size_t byteCount) : bytes (packed), size (byteCount) {}

    long read (int bits)
    {
        if (bits <= 0)
            return 0;
        if (bitPosition + (size_t) bits > size * 8)
        {
            // Failure is sticky: from one bit past the end every later read of one or more bits
            // fails too, and bytesLeft() gives -1. Callers can therefore check only the last of
            // several reads.
            bitPosition = size * 8 + 1;
            return -1;
        }

        juce::uint64 value = 0;
        for (int i = 0; i < bits; ++i, ++bitPosition)
            value |= (juce::uint64) ((bytes[bitPosition >> 3] >> (bitPosition & 7)) & 1) << i;
        return (long) value;
    }

    /** Bytes left, counting a partly read byte as read (as oggpack_bytes does). */
    long bytesLeft() const { return (long) size - (long) ((bitPosition + 7) >> 3); }

private:
    const juce::uint8* bytes;
    size_t size;
    size_t bitPosition = 0;
};

/** The number of bits needed for a value, as libvorbis's ov_ilog counts them. */
int bitsFor (long value)
{
    int bits = 0;
    while (value > 0)
    {
        ++bits;
        value >>= 1;
    }
    return bits;
}

/** As libvorbis's _book_maptype1_quantvals: the largest count whose dim-th power is no more
    than entries. */
long maptype1Values (long entries, long dimensions)
{
    if (entries < 1)
        return 0;

    // The float root is only a first guess, since rounding can put it one off; the loop below
    // settles it in integers. For 8 entries and 3 dimensions the answer is 2, as 2^3 = 8 fits and
    // 3^3 = 27 does not.
    auto values = (long) std::floor (std::pow ((float) entries, 1.0f / (float) dimensions));
    if (values < 1)
        values = 1;

    for (;;)
    {
        long power = 1, nextPower = 1;
        long i = 0;
        for (; i < dimensions; ++i)
        {
            // Stops before power could exceed entries, so the product never overflows; nextPower
            // saturates instead.
            if (entries / values < power)
                break;
            power *= values;
            nextPower = std::numeric_limits<long>::max() / (values + 1) < nextPower ? std::numeric_limits<long>::max() : nextPower * (values + 1);
        }

        if (i >= dimensions && power <= entries && nextPower > entries)
            return values;

        values += (i < dimensions || power > entries) ? -1 : 1;
    }
}

/** Whether code lengths make a Huffman tree, as libvorbis's _make_words decides: neither
    overfull at any length nor underfull (a single code of length 1 is allowed). */
bool lengthsMakeATree (const std::vector<int>& lengths)
{
    // marker[n] is the next free codeword of length n. Lengths 1, 2, 2 take 0, 10 and 11 and leave
    // marker[1] = 2 and marker[2] = 4, a full tree; without the last code marker[2] stays at 3 and
    // the tree is underfull.
    juce::uint32 marker[33] {};
    long count = 0;

    for (const auto length : lengths)
    {
        if (length <= 0)
            continue;

        auto entry = marker[length];
        if (length < 32 && (entry >> length) != 0)
            return false;  // overfull
        ++count;

        // Claims the codeword and moves the shorter markers past it. An odd marker closes a pair
        // whose parent was already passed, so the next free codeword hangs from the marker one
        // length shorter.
        for (int j = length; j > 0; --j)
        {
            if ((marker[j] & 1) != 0)
            {
                marker[j] = j == 1 ? marker[1] + 1 : marker[j - 1] << 1;
                break;
            }
            ++marker[j];
        }

        // Longer markers that lay beneath the claimed codeword move to the new free branch; the
        // first one lying elsewhere ends the chain.
        for (int j = length + 1; j < 33; ++j)
        {
            if ((marker[j] >> 1) != entry)
                break;
            entry = marker[j];
            marker[j] = marker[j - 1] << 1;
        }
    }

    if (count == 1 && marker[2] == 2)
        return true;

    for (int i = 1; i < 33; ++i)
        if ((marker[i] & (0xffffffffu >> (32 - i))) != 0)
            return false;  // underfull

    return true;
}

enum class Book { builds, failsToBuild, unreadable };

/** Reads one codebook as libvorbis's vorbis_staticbook_unpack does. */
Book readCodebook (BitReader& in)
{
    constexpr long codebookSync = 0x564342;
    if (in.read (24) != codebookSync)
        return Book::unreadable;

    const auto dimensions = in.read (16);
    const auto entries = in.read (24);
    // Checking entries also covers dimensions, as a failed read makes the next one fail. The
    // 24-bit limit keeps entries * dimensions below 2^24, so the size sums below fit even a 32-bit
    // long.
    if (entries == -1 || bitsFor (dimensions) + bitsFor (entries) > 24)
        return Book::unreadable;

    std::vector<int> lengths;

    switch (in.read (1))
    {
        case 0:
        {
            const auto sparse = in.read (1);
            // Compares the least space the lengths can take with what is left before allocating,
            // so a short packet cannot ask for a huge table.
            if ((entries * (sparse != 0 ? 1 : 5) + 7) >> 3 > in.bytesLeft())
                return Book::unreadable;

            lengths.assign ((size_t) entries, 0);
            for (auto& length : lengths)
            {
                if (sparse != 0 && in.read (1) == 0)
                    continue;
                const auto value = in.read (5);
                if (value == -1)
                    return Book::unreadable;
                length = (int) value + 1;
            }
            break;
        }
        case 1:
        {
            long length = in.read (5) + 1;
            if (length == 0)
                return Book::unreadable;
            lengths.reserve ((size_t) entries);
            for (long i = 0; i < entries;)
            {
                const auto count = in.read (bitsFor (entries - i));
                // Refuses more than 2^length codes of one length: at length 1 a count of 2 passes
                // (1 >> 0 = 1), 3 does not (2 >> 0 = 2). The limit of 32 also ends a run of zero
                // counts.
                if (count == -1 || length > 32 || count > entries - i || (count > 0 && ((count - 1) >> (length - 1)) > 1))
                    return Book::unreadable;
                for (long j = 0; j < count; ++j, ++i)
                    lengths.push_back ((int) length);
                ++length;
            }
            break;
        }
        default:
            return Book::unreadable;
    }

    // The vector lookup table: its form, then its quantised values, skipped.
    switch (const auto lookupType = in.read (4))
    {
        case 0:
            break;
        case 1:
        case 2:
        {
            in.read (32);  // minimum
            in.read (32);  // delta
            const auto valueBits = in.read (4) + 1;
            if (in.read (1) == -1)  // sequence flag
                return Book::unreadable;

            const auto values = lookupType == 1 ? (dimensions == 0 ? 0 : maptype1Values (entries, dimensions)) : entries * dimensions;
            if ((values * valueBits + 7) >> 3 > in.bytesLeft())
                return Book::unreadable;
            // The byte check above rounds, so the values may still run out by a few bits; the last
            // read shows it.
            long last = 0;
            for (long v = 0; v < values; ++v)
                last = in.read ((int) valueBits);
            if (values > 0 && last == -1)
                return Book::unreadable;
            break;
        }
        default:
            return Book::unreadable;
    }

    return lengthsMakeATree (lengths) ? Book::builds : Book::failsToBuild;
}
} // namespace

bool vorbisCodebooksBuild (const juce::uint8* setupPacket, size_t bytes)
{
    constexpr size_t packetHeaderBytes = 7;  // the type (5) and "vorbis"
    if (bytes < packetHeaderBytes || setupPacket[0] != 5 || std::memcmp (setupPacket + 1, "vorbis", 6) != 0)
        return true;

    BitReader in (setupPacket + packetHeaderBytes, bytes - packetHeaderBytes);
    // The count is stored less one. If it can't be read this gives 0 books, and the answer is
    // true.
    const auto books = in.read (8) + 1;

    for (long b = 0; b < books; ++b)
    {
        switch (readCodebook (in))
        {
            case Book::builds:       break;
            case Book::failsToBuild: return false;
            case Book::unreadable:   return true;  // libvorbis refuses the header itself
        }
    }

    return true;
}
