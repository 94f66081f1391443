/*
 * Mutates audio files by their structure instead of by raw bytes. The input is parsed into a
 * prefix, a list of units and a tail; one random change is made to that model, and write turns it
 * back into bytes with sizes and checksums worked out afresh, except where a unit is marked to
 * lie. Input without a known structure, a share of the other inputs and results that don't fit go
 * to libFuzzer's own mutator. The caller's buffer is only read until the result is known to fit,
 * so that the fallback still finds the original input.
 */
#include "StructuredMutator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Supplied by libFuzzer: it mutates the buffer in place, may grow it up to maxSize, and returns
// the new size.
extern "C" std::size_t LLVMFuzzerMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace fuzz
{
namespace
{
using Bytes = std::vector<std::uint8_t>;

// RF64 is apart from RIFF because its real sizes live in a ds64 chunk, which write has to patch.
enum class Layout { none, riff, rf64, aiff, flac, ogg, mp3 };

/** One chunk, metadata block, page or tag: its kind, its body, and the size its header
    claims when that is to lie. */
struct Unit
{
    std::array<char, 4> id {};             ///< chunk ID; a FLAC block's type in id[0]
    Bytes body;
    // Left empty, it makes write use the body's real size, so a changed body needs no other
    // bookkeeping.
    std::optional<std::uint32_t> claimed;  ///< a size that does not fit the body
    Bytes header;                          ///< kept as it is: an Ogg page's first 27 bytes and segments, an ID3v2 tag's 10
    bool badChecksum = false;              ///< an Ogg page keeps a checksum that does not match
};

// Prefix, units and tail are in file order, and write emits them in that order. The optional
// fields hold deliberate contradictions; everything else that depends on sizes is derived when
// writing.
struct Parsed
{
    Layout layout = Layout::none;
    Bytes prefix;   ///< the form header, "fLaC" (with anything before it), nothing for Ogg
    std::vector<Unit> units;
    Bytes tail;     ///< FLAC and MP3 frames, bytes after the last whole chunk
    std::optional<std::uint64_t> rf64DataSize;  ///< ds64's data size, when it is to disagree
};

// Reading byte by byte works at any alignment, and widening before the shift keeps a high byte out
// of the sign bit of an int. The bytes 10 00 00 00 (hex) give 16 here, and 00 00 00 10 give 16 in
// be32.
std::uint32_t le32 (const std::uint8_t* p) { return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24; }
std::uint32_t be32 (const std::uint8_t* p) { return (std::uint32_t) p[3] | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[0] << 24; }

// Appends, where set32 overwrites. For 0x0102 the bytes are 02 01 00 00 in little-endian order and
// 00 00 01 02 in big-endian order.
void put32 (Bytes& out, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::uint8_t) (v >> (8 * (bigEndian ? 3 - i : i))));
}

// The four bytes must already exist; write uses it for fields whose value is known only once later
// bytes are in place.
void set32 (std::uint8_t* p, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * (bigEndian ? 3 - i : i)));
}

void set64le (std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

bool starts (const std::uint8_t* data, std::size_t size, const char* magic)
{
    const auto n = std::strlen (magic);
    return size >= n && std::memcmp (data, magic, n) == 0;
}

// Ogg's CRC-32 starts at zero, takes the high bit first and has no final inversion, so the common
// reflected CRC-32 would not match. Bytes 22 to 25, the checksum field itself, count as zero, and
// the result is therefore the same whatever the field holds.
std::uint32_t oggChecksum (const std::uint8_t* page, std::size_t size)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            // Each entry is the effect of one byte at the top of the register after eight
            // single-bit steps, which lets the loop below take a whole byte at a time.
            auto r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ (i >= 22 && i < 26 ? 0u : page[i])) & 0xff];
    return crc;
}

// Needs at least 12 bytes, which parse has checked: form ID, size and form type. The form's own
// size is not used; the walk goes by the bytes present.
Parsed parseChunks (const std::uint8_t* data, std::size_t size, Layout layout)
{
    const bool bigEndian = layout == Layout::aiff;
    Parsed parsed;
    parsed.layout = layout;
    parsed.prefix.assign (data, data + 12);
    std::size_t at = 12;

    while (at + 8 <= size)
    {
        Unit unit;
        std::memcpy (unit.id.data(), data + at, 4);
        const auto claimed = bigEndian ? be32 (data + at + 4) : le32 (data + at + 4);
        const auto available = size - at - 8;
        // A body that runs past the end is cut to what is there, and its claimed size is kept so
        // that the truncation survives writing. With 10 bytes left and 50 claimed, the body has 10
        // bytes and claimed is 50.
        const auto bodyBytes = std::min<std::size_t> (claimed, available);
        unit.body.assign (data + at + 8, data + at + 8 + bodyBytes);
        if (bodyBytes < claimed)
            unit.claimed = claimed;
        parsed.units.push_back (std::move (unit));
        // Chunks start at even offsets, so a body of 5 bytes takes 8 + 5 + 1 = 14. An odd last
        // body without its pad byte puts the position one past the end, which is why the tail is
        // tested before it is copied.
        at += 8 + bodyBytes + (bodyBytes & 1);
    }

    if (at < size)
        parsed.tail.assign (data + at, data + size);
    return parsed;
}

Parsed parseFlac (const std::uint8_t* data, std::size_t size)
{
    Parsed parsed;
    parsed.layout = Layout::flac;
    parsed.prefix.assign (data, data + 4);
    std::size_t at = 4;
    bool last = false;

    while (! last && at + 4 <= size)
    {
        Unit unit;
        // The top bit marks the last metadata block, and what follows it is audio frames for the
        // tail. The bit is not stored, since the last block may move; write sets it by position.
        last = (data[at] & 0x80) != 0;
        unit.id[0] = (char) (data[at] & 0x7f);
        // FLAC lengths are 24-bit and big-endian, and do not count the four header bytes.
        const auto claimed = (std::uint32_t) data[at + 1] << 16 | (std::uint32_t) data[at + 2] << 8 | data[at + 3];
        const auto bodyBytes = std::min<std::size_t> (claimed, size - at - 4);
        unit.body.assign (data + at + 4, data + at + 4 + bodyBytes);
        if (bodyBytes < claimed)
            unit.claimed = claimed;
        parsed.units.push_back (std::move (unit));
        at += 4 + bodyBytes;
    }

    parsed.tail.assign (data + at, data + size);
    return parsed;
}

// A page is 27 fixed bytes, a table of segment sizes and a body as long as their sum. Segments of
// 255, 255 and 40 mean a body of 550 and a page of 27 + 3 + 550 = 580 bytes. An incomplete page is
// not cut to fit as a chunk is: it goes to the tail with everything after it.
Parsed parseOgg (const std::uint8_t* data, std::size_t size)
{
    Parsed parsed;
    parsed.layout = Layout::ogg;
    std::size_t at = 0;

    while (at + 27 <= size && std::memcmp (data + at, "OggS", 4) == 0)
    {
        const std::size_t segments = data[at + 26];
        if (at + 27 + segments > size)
            break;
        std::size_t bodyBytes = 0;
        for (std::size_t s = 0; s < segments; ++s)
            bodyBytes += data[at + 27 + s];
        if (at + 27 + segments + bodyBytes > size)
            break;

        Unit unit;
        unit.header.assign (data + at, data + at + 27 + segments);
        unit.body.assign (data + at + 27 + segments, data + at + 27 + segments + bodyBytes);
        parsed.units.push_back (std::move (unit));
        at += 27 + segments + bodyBytes;
    }

    parsed.tail.assign (data + at, data + size);
    return parsed;
}

Parsed parseMp3 (const std::uint8_t* data, std::size_t size)
{
    Parsed parsed;
    parsed.layout = Layout::mp3;
    std::size_t at = 0;

    // ID3v2 tags: "ID3", version, flags, a 28-bit size in 7-bit bytes.
    while (at + 10 <= size && std::memcmp (data + at, "ID3", 3) == 0)
    {
        // The top bit of each size byte is ignored: 0, 0, 2, 1 gives 2 * 128 + 1 = 257. The ten
        // header bytes are not counted.
        const auto tagBytes = (std::size_t) (data[at + 6] & 0x7f) << 21 | (std::size_t) (data[at + 7] & 0x7f) << 14
                            | (std::size_t) (data[at + 8] & 0x7f) << 7 | (data[at + 9] & 0x7f);
        const auto bodyBytes = std::min (tagBytes, size - at - 10);
        Unit unit;
        unit.header.assign (data + at, data + at + 10);
        unit.body.assign (data + at + 10, data + at + 10 + bodyBytes);
        parsed.units.push_back (std::move (unit));
        at += 10 + bodyBytes;
    }

    // A file that starts straight with a frame has no units, only this tail, and so ends up with
    // libFuzzer's own mutations.
    parsed.tail.assign (data + at, data + size);
    return parsed;
}

Parsed parse (const std::uint8_t* data, std::size_t size)
{
    // The size test comes first because the form type is read at offset 8.
    if (size >= 12 && starts (data, size, "RIFF") && std::memcmp (data + 8, "WAVE", 4) == 0)
        return parseChunks (data, size, Layout::riff);
    if (size >= 12 && starts (data, size, "RF64") && std::memcmp (data + 8, "WAVE", 4) == 0)
        return parseChunks (data, size, Layout::rf64);
    if (size >= 12 && starts (data, size, "FORM") && (std::memcmp (data + 8, "AIFF", 4) == 0 || std::memcmp (data + 8, "AIFC", 4) == 0))
        return parseChunks (data, size, Layout::aiff);
    if (starts (data, size, "fLaC"))
        return parseFlac (data, size);
    if (starts (data, size, "OggS"))
        return parseOgg (data, size);
    // Without a tag, an MP3 is known by its frame sync: eleven set bits, all of the first byte and
    // the top three of the second.
    if (starts (data, size, "ID3") || (size >= 2 && data[0] == 0xff && (data[1] & 0xe0) == 0xe0))
        return parseMp3 (data, size);
    return {};
}

// The counterpart of parse. Sizes come from the bodies as they are now, unless a unit claims
// another.
Bytes write (const Parsed& parsed)
{
    Bytes out = parsed.prefix;

    switch (parsed.layout)
    {
        case Layout::riff:
        case Layout::rf64:
        case Layout::aiff:
        {
            const bool bigEndian = parsed.layout == Layout::aiff;
            std::size_t ds64At = 0, dataSize = 0;

            for (const auto& unit : parsed.units)
            {
                // The chunk is not yet written, so its body will start 8 bytes past the current
                // end. Zero can mean "none found" because the prefix already fills the first 12
                // bytes. The 16 bytes are the two 64-bit sizes patched below.
                if (std::memcmp (unit.id.data(), "ds64", 4) == 0 && unit.body.size() >= 16 && ds64At == 0)
                    ds64At = out.size() + 8;
                // With several data chunks, the last one gives ds64 its size.
                if (std::memcmp (unit.id.data(), "data", 4) == 0)
                    dataSize = unit.body.size();

                out.insert (out.end(), unit.id.begin(), unit.id.end());
                put32 (out, unit.claimed.value_or ((std::uint32_t) unit.body.size()), bigEndian);
                out.insert (out.end(), unit.body.begin(), unit.body.end());
                // The pad byte follows the real body, not the claimed size, and is not part of
                // that size.
                if (unit.body.size() % 2 != 0)
                    out.push_back (0);
            }

            out.insert (out.end(), parsed.tail.begin(), parsed.tail.end());

            if (parsed.layout == Layout::rf64)
            {
                // In RF64 this value sends the reader to ds64 for the real size.
                set32 (out.data() + 4, 0xffffffffu, false);
                if (ds64At != 0)
                {
                    // Both sizes wait until the tail is in, because the first counts everything
                    // after the file's first 8 bytes: 92 for a file of 100.
                    set64le (out.data() + ds64At, out.size() - 8);
                    set64le (out.data() + ds64At + 8, parsed.rf64DataSize.value_or (dataSize));
                }
            }
            else
            {
                set32 (out.data() + 4, (std::uint32_t) (out.size() - 8), bigEndian);
            }
            break;
        }

        case Layout::flac:
            for (std::size_t i = 0; i < parsed.units.size(); ++i)
            {
                const auto& unit = parsed.units[i];
                // Only 24 bits fit the header, so a longer body is given the largest size, and a
                // claimed 0x7fffffff comes out as 0xffffff.
                const auto size = unit.claimed.value_or ((std::uint32_t) std::min<std::size_t> (unit.body.size(), 0xffffff));
                out.push_back ((std::uint8_t) ((i + 1 == parsed.units.size() ? 0x80 : 0) | (unit.id[0] & 0x7f)));
                out.push_back ((std::uint8_t) (size >> 16));
                out.push_back ((std::uint8_t) (size >> 8));
                out.push_back ((std::uint8_t) size);
                out.insert (out.end(), unit.body.begin(), unit.body.end());
            }
            out.insert (out.end(), parsed.tail.begin(), parsed.tail.end());
            break;

        case Layout::ogg:
            for (const auto& unit : parsed.units)
            {
                // The segment table of the body as it is now: the old segments' sizes while
                // they fit, so that packets keep their ends, then whole segments and a short one.
                Bytes lacing;
                std::size_t left = unit.body.size();
                const auto oldSegments = unit.header.size() > 27 ? unit.header.size() - 27 : 0;
                // The table's length is a single byte, hence the limit of 255. If segments of 100
                // and 50 meet a body grown to 500, the table becomes 100, 50, 255, 95.
                for (std::size_t s = 0; s < oldSegments && left > 0 && lacing.size() < 255; ++s)
                {
                    const auto piece = std::min<std::size_t> (unit.header[27 + s], left);
                    lacing.push_back ((std::uint8_t) piece);
                    left -= piece;
                }
                while (left > 0 && lacing.size() < 255)
                {
                    const auto piece = std::min<std::size_t> (255, left);
                    lacing.push_back ((std::uint8_t) piece);
                    left -= piece;
                }
                // What 255 segments cannot hold is dropped, so that the table and the body still
                // agree.
                const auto bodyBytes = unit.body.size() - left;

                const auto start = out.size();
                // Byte 26 is the segment count, so the old header is kept only up to there and the
                // new count follows.
                out.insert (out.end(), unit.header.begin(), unit.header.begin() + 26);
                out.push_back ((std::uint8_t) lacing.size());
                out.insert (out.end(), lacing.begin(), lacing.end());
                out.insert (out.end(), unit.body.begin(), unit.body.begin() + (std::ptrdiff_t) bodyBytes);
                // The old checksum is still in the page at this point, which does no harm because
                // oggChecksum counts it as zero.
                const auto crc = oggChecksum (out.data() + start, out.size() - start);
                // Flipping one bit makes a checksum that is sure to be wrong.
                set32 (out.data() + start + 22, unit.badChecksum ? crc ^ 1u : crc, false);
            }
            out.insert (out.end(), parsed.tail.begin(), parsed.tail.end());
            break;

        case Layout::mp3:
            for (const auto& unit : parsed.units)
            {
                out.insert (out.end(), unit.header.begin(), unit.header.begin() + 6);
                const auto size = unit.claimed.value_or ((std::uint32_t) unit.body.size());
                // Seven bits go into each byte, highest first: a body of 300 is written as 0, 0,
                // 2, 44.
                for (int shift : { 21, 14, 7, 0 })
                    out.push_back ((std::uint8_t) ((size >> shift) & 0x7f));
                out.insert (out.end(), unit.body.begin(), unit.body.end());
            }
            out.insert (out.end(), parsed.tail.begin(), parsed.tail.end());
            break;

        case Layout::none:
            break;
    }

    return out;
}

Bytes text (const std::string& s) { return Bytes (s.begin(), s.end()); }

// Elements inside one another, to try how deep an XML reader can go: a depth of 2 gives
// <a><a></a></a>.
Bytes nested (int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return text (xml);
}

// The ID must have four characters, spaces included, as in "cue ". No size is claimed, so the
// chunk itself is well-formed and only its contents are odd.
Unit chunk (const char* id, Bytes body)
{
    Unit unit;
    std::memcpy (unit.id.data(), id, 4);
    unit.body = std::move (body);
    return unit;
}

/** A unit of a kind that has stalled or crashed a reader, or that a reader must skip. */
Unit hostileUnit (const Parsed& parsed, std::minstd_rand& random)
{
    // Gives 0 to n - 1, so n must be above zero.
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

    switch (parsed.layout)
    {
        case Layout::riff:
        case Layout::rf64:
        {
            switch (pick (12))
            {
                case 0: return chunk ("iXML", nested (1 + pick (400)));
                case 1: return chunk ("axml", nested (1 + pick (400)));
                case 2:
                {
                    Bytes list = text ("adtl");
                    // Makes one to eight entries, each padded like a chunk: a length of 5 takes 8
                    // + 6 = 14 bytes.
                    for (int n = pick (8); n >= 0; --n)
                    {
                        static const char* const kinds[] = { "labl", "note", "ltxt" };
                        const auto length = (std::uint32_t) pick (24);
                        const auto kind = text (kinds[pick (3)]);
                        list.insert (list.end(), kind.begin(), kind.end());
                        put32 (list, length, false);
                        list.insert (list.end(), length + (length & 1), (std::uint8_t) 'x');
                    }
                    return chunk ("LIST", list);
                }
                case 3: return chunk ("LIST", text ("INFOISFT\x04\0\0\0kstv"));
                case 4: return chunk ("bext", Bytes ((size_t) pick (700), 0x20));
                // The loop count at byte 28 is random while the body has room for at most two
                // loops of 24 bytes, so a reader that trusts the count runs out of data.
                case 5: { Bytes b (36 + 24 * (size_t) pick (3), 0); if (b.size() > 28) b[28] = (std::uint8_t) pick (256); return chunk ("smpl", b); }
                case 6: { Bytes b (4 + 24 * (size_t) pick (3), 0); b[0] = (std::uint8_t) pick (256); return chunk ("cue ", b); }
                case 7: return chunk (pick (2) == 0 ? "inst" : "acid", Bytes ((size_t) pick (30), 1));
                case 8: return chunk (pick (2) == 0 ? "Trkn" : "fact", Bytes ((size_t) pick (8), 2));
                case 9: return chunk ("abcd", {});  // unknown and empty: the WAV reader stops at it
                case 10:
                {
                    Bytes format { 1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0 };
                    return chunk ("fmt ", format);
                }
                default: return chunk ("data", Bytes ((size_t) pick (64), (std::uint8_t) pick (256)));
            }
        }

        case Layout::aiff:
        {
            switch (pick (9))
            {
                case 0: return chunk ("cate", Bytes ((size_t) pick (4), 'A'));
                // The first two bytes are the entry count, and resize adds up to 15 zeros after
                // them, far too few for most counts.
                case 1: { Bytes b { (std::uint8_t) pick (256), (std::uint8_t) pick (256) }; b.resize (2 + (size_t) pick (16)); return chunk (pick (2) == 0 ? "MARK" : "COMT", b); }
                case 2: return chunk ("INST", Bytes ((size_t) pick (24), 3));
                case 3: return chunk ("basc", Bytes ((size_t) pick (90), 0));
                case 4: return chunk (pick (2) == 0 ? "NAME" : "ANNO", text ("a snare"));
                case 5: { Bytes b (4, 0); if (pick (2) == 0) { b = { 0xa2, 0x80, 0x51, 0x40 }; } return chunk ("FVER", b); }
                case 6: return chunk ("APPL", Bytes ((size_t) pick (16), 4));
                case 7: return chunk ("COMM", { 0, 1, 0, 0, 1, 0, 0, 16, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 });
                // The fill also covers the first 8 bytes, the chunk's offset and block size, so
                // these are usually odd as well.
                default: return chunk ("SSND", Bytes (8 + (size_t) pick (64), (std::uint8_t) pick (256)));
            }
        }

        case Layout::flac:
        {
            Unit unit;
            unit.id[0] = (char) pick (8);  // STREAMINFO, PADDING, APPLICATION, SEEKTABLE, VORBIS_COMMENT, CUESHEET, PICTURE, reserved
            if (unit.id[0] == 4)
            {
                // An empty vendor string, the comment count, then a zero length for each comment.
                // The count is true here: 3 comments make 4 + 4 + 12 = 20 bytes.
                unit.body = { 0, 0, 0, 0 };
                const auto count = (std::uint32_t) pick (50);
                put32 (unit.body, count, false);
                for (std::uint32_t n = 0; n < count; ++n)
                    put32 (unit.body, 0, false);
            }
            else
            {
                // Seek points take 18 bytes each, and this length need not be a multiple of that.
                unit.body.assign ((size_t) pick (unit.id[0] == 3 ? 18 * 8 : 40), (std::uint8_t) pick (256));
            }
            return unit;
        }

        case Layout::ogg:
        {
            // A copy of a page, as another stream's (perhaps its first), or as it is.
            Unit unit = parsed.units[(size_t) pick ((int) parsed.units.size())];
            // Bytes 14 to 17 are the stream's serial number. The copied page still gets a matching
            // checksum, because write computes it after this change.
            if (pick (2) == 0)
                set32 (unit.header.data() + 14, (std::uint32_t) random(), false);
            if (pick (2) == 0)
                unit.header[5] = (std::uint8_t) (unit.header[5] | 0x02);  // begins a stream
            return unit;
        }

        case Layout::mp3:
        {
            Unit unit;
            // The last four bytes are the size, which write replaces.
            unit.header = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0 };
            unit.body.assign ((size_t) pick (64), 0);
            return unit;
        }

        case Layout::none:
            break;
    }

    return {};
}

/** A size a header may claim that does not fit its unit. */
std::uint32_t lyingSize (const Unit& unit, std::size_t bytesAfter, std::minstd_rand& random)
{
    const auto body = (std::uint32_t) unit.body.size();
    // An empty body offers 5 in place of body - 1, which would wrap round to 0xffffffff, already
    // in the list.
    const std::uint32_t choices[] = { 0, 1, 2, 3, body + 1, body > 0 ? body - 1 : 5, 0x7fffffffu, 0xffffffffu,
                                      (std::uint32_t) bytesAfter, (std::uint32_t) bytesAfter + 1 };
    return choices[random() % std::size (choices)];
}

void mutateBody (Bytes& body, std::size_t room)
{
    // Allows about double the body plus 64 bytes, within the room: 100 bytes with plenty of room
    // may grow to 264. There is always space for one byte more, so an empty body can grow too; if
    // that exceeds the room, the size check in mutateStructured catches it.
    const auto capacity = std::max<std::size_t> (body.size() + 1, std::min (room, body.size() * 2 + 64));
    const auto oldSize = body.size();
    body.resize (capacity);
    const auto newSize = LLVMFuzzerMutate (body.data(), oldSize, capacity);
    body.resize (newSize);
}
} // namespace

// The buffer must hold maxSize bytes, as libFuzzer's does. The seed fixes the choices made here,
// but the byte changes inside a body come from libFuzzer.
std::size_t mutateStructured (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    std::minstd_rand random (seed);
    auto parsed = parse (data, size);

    // One time in eight, or when the input has no structure to keep, libFuzzer's own mutations.
    if (parsed.layout == Layout::none || parsed.units.empty() || random() % 8 == 0)
        return LLVMFuzzerMutate (data, size, maxSize);

    auto& units = parsed.units;
    // Needs at least one unit, which the test above ensures; hostileUnit relies on it too when it
    // copies an Ogg page.
    const auto any = [&] { return (std::size_t) (random() % units.size()); };
    // The test keeps the unsigned subtraction from wrapping.
    const auto room = maxSize > size ? maxSize - size : 0;

    switch (random() % 7)
    {
        case 0:  // a unit's body changed, its size made right
        {
            auto& unit = units[any()];
            mutateBody (unit.body, unit.body.size() + room);
            unit.claimed.reset();
            break;
        }
        case 1:  // a unit twice
        {
            const auto i = any();
            // The position can be one past the last unit, so the copy may also land at the end.
            units.insert (units.begin() + (std::ptrdiff_t) (random() % (units.size() + 1)), units[i]);
            break;
        }
        case 2:  // a unit gone
            // One unit has to stay, or there would be no structure left to test; a lone unit is
            // written back as it is.
            if (units.size() > 1)
                units.erase (units.begin() + (std::ptrdiff_t) any());
            break;
        case 3:  // two units swapped
            std::swap (units[any()], units[any()]);
            break;
        case 4:  // a unit of a kind that stalls readers
            units.insert (units.begin() + (std::ptrdiff_t) (random() % (units.size() + 1)), hostileUnit (parsed, random));
            break;
        case 5:  // a size that lies, or an Ogg page with a bad checksum, or RF64's sizes disagreeing
        {
            // These marks change nothing in the model's bytes; write acts on them. The false RF64
            // data size lies between 0 and twice the input's size, and shows only if there is a
            // ds64 chunk to hold it.
            auto& unit = units[any()];
            if (parsed.layout == Layout::ogg)
                unit.badChecksum = ! unit.badChecksum;
            else if (parsed.layout == Layout::rf64 && random() % 2 == 0)
                parsed.rf64DataSize = (std::uint64_t) random() % (size * 2 + 1);
            else
                unit.claimed = lyingSize (unit, size, random);
            break;
        }
        default:  // the frames after the metadata
            // In a chunk file the tail is often empty, and this then adds stray bytes after the
            // last chunk.
            mutateBody (parsed.tail, parsed.tail.size() + room);
            break;
    }

    const auto mutated = write (parsed);
    // Inserted units and copies can outgrow the limit. Nothing has been written to data yet, so
    // libFuzzer can still mutate the original.
    if (mutated.empty() || mutated.size() > maxSize)
        return LLVMFuzzerMutate (data, size, maxSize);

    std::memcpy (data, mutated.data(), mutated.size());
    return mutated.size();
}
} // namespace fuzz
