// FLAC, Ogg Vorbis and MP3 files crafted for the dangers that crafted WAV and AIFF files hold
// for their readers: recursion that runs deep, loops that never end, and metadata that is
// scanned once for each of its entries. Each file is made here from a short tone written by
// the real encoder, with a crafted part of about 1 MB and 4 MB; each loads its sound or is
// refused, on a thread with a 512 kB stack, within a second, and four times the size takes
// about four times the time.

#include "VoiceTestSupport.h"
#include "support/CraftedContainers.h"

#include <gtest/gtest.h>

using namespace voicetest;
using crafted::Bytes;
using crafted::operator+;
using crafted::number;
using crafted::text;

namespace
{
constexpr juce::int64 megabyte = 1 << 20;

/** The tone, half a second at 44.1 kHz, encoded by a real encoder. */
Bytes encodedTone (const juce::File& folder, const char* extension)
{
    const auto source = folder.getChildFile ("tone.wav");
    writeWav (source, 44100.0, 1, 22050, 16, [] (int, int i) { return crafted::toneAt (i); });
    const auto encoded = folder.getChildFile (juce::String ("tone.") + extension);
    const juce::String in = source.getFullPathName(), out = encoded.getFullPathName();

    if (juce::String (extension) == "flac")
        runTool ({ "flac", "--silent", "--force", "-o", out, in });
    else if (juce::String (extension) == "ogg")
        runTool ({ "oggenc", "--quiet", "-q", "2", "-o", out, in });
    else
        runTool ({ "lame", "--silent", "-b", "64", in, out });

    juce::MemoryBlock bytes;
    EXPECT_TRUE (encoded.loadFileAsData (bytes));
    return bytes;
}

// FLAC: "fLaC", metadata blocks (a byte of last-block flag and type, a 24-bit size), frames.

Bytes flacBlock (int type, const Bytes& body)
{
    return number ((juce::uint64) type, 1) + number (body.getSize(), 3, true) + body;
}

/** The encoded FLAC with blocks added after its STREAMINFO, which must come first (the
    encoder writes more blocks after it, so none of these is the last). */
Bytes flacWith (const Bytes& flac, const Bytes& blocks)
{
    constexpr size_t streamInfoEnd = 4 + 4 + 34;
    const auto* bytes = static_cast<const juce::uint8*> (flac.getData());
    EXPECT_EQ (bytes[4] & 0x80, 0) << "STREAMINFO is the encoder's last block";
    return Bytes (bytes, streamInfoEnd) + blocks + Bytes (bytes + streamInfoEnd, flac.getSize() - streamInfoEnd);
}

Bytes repeated (const Bytes& unit, juce::int64 bytes)
{
    juce::MemoryOutputStream out;
    while ((juce::int64) out.getDataSize() < bytes)
        out.write (unit.getData(), unit.getSize());
    return out.getMemoryBlock();
}

// Ogg: pages of "OggS", version, flags, granule position, serial number, sequence number,
// CRC, a segment table and the segments.

juce::uint32 oggCrc (const juce::uint8* data, size_t size)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

/** One Ogg page holding the given segments' bytes in one packet (at most 255 * 255 bytes). */
Bytes oggPage (juce::uint32 serial, juce::uint32 sequence, int flags, juce::uint64 granule, const Bytes& packet)
{
    juce::MemoryOutputStream out;
    out << "OggS";
    out.writeByte (0);
    out.writeByte ((char) flags);
    out.writeInt64 ((juce::int64) granule);
    out.writeInt ((int) serial);
    out.writeInt ((int) sequence);
    out.writeInt (0);  // CRC, filled in below
    const auto segments = (int) packet.getSize() / 255 + 1;
    out.writeByte ((char) segments);
    for (int s = 0; s < segments - 1; ++s)
        out.writeByte ((char) 255);
    out.writeByte ((char) (packet.getSize() % 255));
    out.write (packet.getData(), packet.getSize());

    auto page = out.getMemoryBlock();
    auto* bytes = static_cast<juce::uint8*> (page.getData());
    const auto crc = oggCrc (bytes, page.getSize());
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = (juce::uint8) (crc >> (8 * i));
    return page;
}

/** The encoded Ogg with every page's serial number changed, and its CRC made again. */
Bytes withSerial (const Bytes& ogg, juce::uint32 serial)
{
    auto copy = ogg;
    auto* bytes = static_cast<juce::uint8*> (copy.getData());
    for (size_t at = 0; at + 27 <= copy.getSize();)
    {
        const int segments = bytes[at + 26];
        size_t size = 27 + (size_t) segments;
        for (int s = 0; s < segments; ++s)
            size += bytes[at + 27 + (size_t) s];
        for (int i = 0; i < 4; ++i)
            bytes[at + 14 + (size_t) i] = (juce::uint8) (serial >> (8 * i));
        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + (size_t) i] = 0;
        const auto crc = oggCrc (bytes + at, size);
        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
        at += size;
    }
    return copy;
}

// MP3: ID3v2 tags ("ID3", version, flags, a 28-bit size in 7-bit bytes), frames.

Bytes id3Tag (juce::uint32 size)
{
    return text ("ID3") + number (0x0400, 2, true) + number (0, 1)
         + number ((size >> 21) & 0x7f, 1) + number ((size >> 14) & 0x7f, 1) + number ((size >> 7) & 0x7f, 1) + number (size & 0x7f, 1)
         + Bytes (size, true);
}

struct Hazard
{
    const char* what;
    const char* extension;
    Bytes (*make) (const Bytes& encoded, juce::int64 bytes);
    int smallerMegabytes = 1;  ///< the sizes tried: this, and four times this
};

void PrintTo (const Hazard& hazard, std::ostream* out) { *out << hazard.what; }

const Hazard hazards[] = {
    { "FLAC: empty padding blocks", "flac",
      [] (const Bytes& flac, juce::int64 size) { return flacWith (flac, repeated (flacBlock (1, {}), size)); } },
    { "FLAC: application blocks", "flac",
      [] (const Bytes& flac, juce::int64 size) { return flacWith (flac, repeated (flacBlock (2, text ("kstv")), size)); } },
    { "FLAC: one comment block of empty comments", "flac",
      [] (const Bytes& flac, juce::int64 size) {
          const auto count = (juce::uint64) size / 4;
          return flacWith (flac, flacBlock (4, number (0, 4) + number (count, 4) + Bytes ((size_t) count * 4, true)));
      } },
    { "FLAC: comment blocks", "flac",
      [] (const Bytes& flac, juce::int64 size) { return flacWith (flac, repeated (flacBlock (4, number (0, 4) + number (1, 4) + number (3, 4) + text ("a=b")), size)); } },
    { "FLAC: seek tables", "flac",
      [] (const Bytes& flac, juce::int64 size) { return flacWith (flac, repeated (flacBlock (3, number (0, 8) + number (0, 8) + number (4096, 2)), size)); } },
    { "FLAC: one seek table of many points", "flac",
      [] (const Bytes& flac, juce::int64 size) {
          juce::MemoryOutputStream points;
          for (juce::int64 n = 0; (juce::int64) points.getDataSize() < size; ++n)
              points << number ((juce::uint64) n * 4096, 8, true) << number ((juce::uint64) n, 8, true) << number (4096, 2, true);
          return flacWith (flac, flacBlock (3, points.getMemoryBlock()));
      } },
    { "FLAC: ID3v2 tags before it", "flac",
      [] (const Bytes& flac, juce::int64 size) { return repeated (id3Tag (0), size) + flac; } },
    { "Ogg: other streams' first pages before it", "ogg",
      [] (const Bytes& ogg, juce::int64 size) {
          juce::MemoryOutputStream pages;
          for (juce::uint32 serial = 1; (juce::int64) pages.getDataSize() < size; ++serial)
              pages << oggPage (serial, 0, 2, 0, text ("x"));
          return pages.getMemoryBlock() + ogg;
      } },
    // Some thousands of links overflowed a 512 kB stack; 16 MB of them hold 4,000.
    { "Ogg: chained streams of their headers alone", "ogg",
      [] (const Bytes& ogg, juce::int64 size) {
          juce::MemoryOutputStream links;
          for (juce::uint32 serial = 1; (juce::int64) links.getDataSize() < size; ++serial)
              links << withSerial (ogg, serial);
          return links.getMemoryBlock();
      }, 4 },
    { "Ogg: false page starts before it", "ogg",
      [] (const Bytes& ogg, juce::int64 size) {
          juce::MemoryOutputStream pattern;
          pattern << "OggS";
          for (int i = 0; i < 28; ++i)
              pattern.writeByte ((char) 0xff);
          return repeated (pattern.getMemoryBlock(), size) + ogg;
      } },
    { "Ogg: false page starts after it", "ogg",
      [] (const Bytes& ogg, juce::int64 size) {
          juce::MemoryOutputStream pattern;
          pattern << "OggS";
          for (int i = 0; i < 28; ++i)
              pattern.writeByte ((char) 0xff);
          return ogg + repeated (pattern.getMemoryBlock(), size);
      } },
    { "MP3: free-format frames after it", "mp3",
      [] (const Bytes& mp3, juce::int64 size) { return mp3 + repeated (number (0xfffb0000u, 4, true) + Bytes (996, true), size); } },
    { "MP3: free-format frames, far apart", "mp3",
      [] (const Bytes& mp3, juce::int64 size) { return mp3 + repeated (number (0xfffb0000u, 4, true) + Bytes (30000, true), size); } },
    { "MP3: one ID3v2 tag", "mp3",
      [] (const Bytes& mp3, juce::int64 size) { return id3Tag ((juce::uint32) size) + mp3; } },
    { "MP3: ID3v2 tags", "mp3",
      [] (const Bytes& mp3, juce::int64 size) { return repeated (id3Tag (0), size) + mp3; } },
    { "MP3: frame headers of frames that do not decode", "mp3",
      [] (const Bytes& mp3, juce::int64 size) { return mp3 + repeated (number (0xfffb9000u, 4, true) + Bytes (13, true), size); } },
};

class CompressedFormatHazards : public testing::TestWithParam<Hazard>
{
};
} // namespace

TEST_P (CompressedFormatHazards, LoadsOrIsRefusedQuicklyAndInTimeLinearInItsSize)
{
    constexpr double hangGuardSeconds = 1.0;
    constexpr double mostRatio = 8.0;       // four times the size: a square law would take sixteen times as long
    constexpr double slackSeconds = 0.05;   // timer resolution and a busy machine: these take milliseconds

    const auto& hazard = GetParam();
    ScratchFolder scratch;
    const auto encoded = encodedTone (scratch.file ({}), hazard.extension);

    double seconds[2] {};

    for (const int index : { 0, 1 })
    {
        const auto megabytes = hazard.smallerMegabytes * (index == 0 ? 1 : 4);
        SCOPED_TRACE (juce::String (megabytes) + " MB");
        const auto file = scratch.file (juce::String (megabytes) + "mb." + hazard.extension);
        const auto bytes = hazard.make (encoded, megabytes * megabyte);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        KestroveProcessor processor;
        juce::String message;
        seconds[index] = secondsOnSmallStack ([&] { message = processor.loadSample (file); });
        EXPECT_LT (seconds[index], hangGuardSeconds);

        const auto name = file.getFileName();
        EXPECT_TRUE (message.isEmpty() || message == "Couldn't read " + name || message == name + " is empty" || message == name + " is silent")
            << message;
    }

    EXPECT_LT (seconds[1], mostRatio * seconds[0] + slackSeconds) << seconds[0] << " s, then " << seconds[1] << " s";
}

INSTANTIATE_TEST_SUITE_P (Crafted, CompressedFormatHazards, testing::ValuesIn (hazards),
                          [] (const testing::TestParamInfo<Hazard>& param) { return "case" + std::to_string (param.index); });

TEST (CompressedFormatClaims, AFileIsReadNoFurtherThanItCanHold)
{
    // A FLAC of a short tone whose STREAMINFO claims a rate of 655,350 Hz and hours of sound:
    // the reader fills silence beyond the tone, up to the ten seconds the loader asks for, all
    // of which was once decoded, checked and normalised. No file holds more than 1024 samples
    // per byte, so no more is read.
    ScratchFolder scratch;
    const auto source = scratch.file ("tone.wav");
    writeWav (source, 44100.0, 1, 400, 16, [] (int, int i) { return crafted::toneAt (i); });
    const auto file = scratch.file ("claims.flac");
    runTool ({ "flac", "--silent", "--force", "--no-padding", "-o", file.getFullPathName(), source.getFullPathName() });

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;  // STREAMINFO's fields
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples.
    const juce::uint64 packed = (655350ull << 44) | (0ull << 41) | (15ull << 36) | 0xfffffffffull;
    for (int i = 0; i < 8; ++i)
        info[10 + i] = (juce::uint8) (packed >> (56 - 8 * i));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    KestroveProcessor processor;
    ASSERT_EQ (processor.loadSample (file), juce::String());
    const auto record = std::atomic_load (&processor.publishedSample);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->sampleRate, 655350.0);
    EXPECT_LE ((juce::int64) record->buffer.getNumSamples(), file.getSize() * 1024);
    EXPECT_GE (record->buffer.getNumSamples(), 400);
}

TEST (CompressedFormatClaims, AVorbisCodebookWhoseLengthsMakeNoTreeIsRefused)
{
    // The encoder's first codebook, all its codes made one bit long: libvorbis reads the
    // setup, fails to build that book for decoding, and on the next try (the reader's seek)
    // decoded with the empty books after it, dividing by zero (SIGFPE).
    ScratchFolder scratch;
    const auto source = scratch.file ("noise.wav");
    juce::Random random (5);
    writeWav (source, 44100.0, 2, 44100, 16, [&random] (int, int) { return 0.5f * (random.nextFloat() * 2.0f - 1.0f); });
    const auto encoded = scratch.file ("noise.ogg");
    runTool ({ "oggenc", "--quiet", "-q", "2", "-o", encoded.getFullPathName(), source.getFullPathName() });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (encoded.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const std::string all (reinterpret_cast<const char*> (data), bytes.getSize());
    const auto setup = all.find ("\x05vorbis");
    ASSERT_NE (setup, std::string::npos);

    // Fields from each byte's lowest bit: book count (8), then the first book's sync (24),
    // dimensions (16), entries (24), ordered (1) and sparse (1) flags, and 5 bits per length.
    size_t bit = (setup + 7) * 8;
    const auto field = [&] (int bits)
    {
        long value = 0;
        for (int i = 0; i < bits; ++i, ++bit)
            value |= (long) ((data[bit >> 3] >> (bit & 7)) & 1) << i;
        return value;
    };
    field (8);
    ASSERT_EQ (field (24), 0x564342);
    field (16);
    const auto entries = field (24);
    if (field (1) != 0 || field (1) != 0)
        GTEST_SKIP() << "this encoder's first codebook is not of unordered, unsparse lengths";
    for (long i = 0; i < entries * 5; ++i, ++bit)
        data[bit >> 3] = (juce::uint8) (data[bit >> 3] & ~(1u << (bit & 7)));

    // The page's checksum, made again.
    for (size_t at = 0; at + 27 <= bytes.getSize();)
    {
        size_t size = 27 + data[at + 26];
        for (int i = 0; i < data[at + 26]; ++i)
            size += data[at + 27 + (size_t) i];
        if (setup >= at && setup < at + size)
        {
            for (int i = 22; i < 26; ++i)
                data[at + (size_t) i] = 0;
            const auto crc = oggCrc (data + at, size);
            for (int i = 0; i < 4; ++i)
                data[at + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
        }
        at += size;
    }

    // The same stream with other streams' pages before its setup, one of them beginning what
    // looks like the next link, as a crafted file interleaves them: libvorbisfile still took
    // the broken setup for the stream's sound.
    std::vector<Bytes> pages;
    for (size_t at = 0; at + 27 <= bytes.getSize();)
    {
        size_t size = 27 + data[at + 26];
        for (int i = 0; i < data[at + 26]; ++i)
            size += data[at + 27 + (size_t) i];
        pages.emplace_back (data + at, size);
        at += size;
    }
    ASSERT_GE (pages.size(), 3u);
    auto interleaved = pages[0] + withSerial (pages[0], 0x0b3b) + withSerial (pages.back(), 0x0b3b) + withSerial (pages[0], 0x5224);
    for (size_t p = 1; p < pages.size(); ++p)
        interleaved = interleaved + pages[p];

    for (const auto& [name, made] : { std::pair<const char*, const Bytes*> { "no tree.ogg", &bytes },
                                      std::pair<const char*, const Bytes*> { "no tree interleaved.ogg", &interleaved } })
    {
        SCOPED_TRACE (name);
        const auto file = scratch.file (name);
        ASSERT_TRUE (file.replaceWithData (made->getData(), made->getSize()));

        KestroveProcessor processor;
        juce::String message;
        secondsOnSmallStack ([&] { message = processor.loadSample (file); });
        EXPECT_EQ (message, "Couldn't read " + file.getFileName());
    }
}

TEST (CompressedFormatClaims, AFlacWhoseSeekNeverEndsIsDoneWithInAMoment)
{
    // Found by the fuzzer: after a frame that does not decode, JUCE's reader seeks; libFLAC
    // 1.4.2's seek takes its bounds from this file's seek table, terabytes away, and JUCE's
    // reader passes its guess on as a negative 32-bit position, after which no read gave
    // anything and none ended the file: the decoder read on for ever.
    const auto file = juce::File (KESTROVE_TEST_DATA_DIR).getChildFile ("flac-seek-never-ends.flac");
    ASSERT_TRUE (file.existsAsFile());

    KestroveProcessor processor;
    juce::String message;
    const auto seconds = secondsOnSmallStack ([&] { message = processor.loadSample (file); });
    EXPECT_LT (seconds, 1.0);
    const auto name = file.getFileName();
    EXPECT_TRUE (message.isEmpty() || message == "Couldn't read " + name || message == name + " is empty" || message == name + " is silent")
        << message;
}

TEST (CompressedFormatClaims, AFlacOfUnstatedLengthLoadsAsTheSameFlacWithItsLength)
{
    // With no length in STREAMINFO (as an encoder writing to a pipe may leave it) JUCE's reader
    // decodes the whole file once to count its frames, moves back to the start and decodes it
    // again: the file is read twice, as it always was.
    ScratchFolder scratch;
    const auto source = scratch.file ("long.wav");
    juce::Random random (3);
    writeWav (source, 48000.0, 2, 48000 * 12, 16, [&random] (int, int i)
              { return 0.5f * std::exp (-(float) i / 200000.0f) * (random.nextFloat() * 2.0f - 1.0f); });
    const auto stated = scratch.file ("stated.flac");
    runTool ({ "flac", "--silent", "--force", "-o", stated.getFullPathName(), source.getFullPathName() });

    juce::MemoryBlock bytes;
    ASSERT_TRUE (stated.loadFileAsData (bytes));
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;  // STREAMINFO's fields
    info[13] &= 0xf0;  // the total's 36 bits: its top four share a byte with the sample width
    info[14] = info[15] = info[16] = info[17] = 0;
    const auto unstated = scratch.file ("unstated.flac");
    ASSERT_TRUE (unstated.replaceWithData (bytes.getData(), bytes.getSize()));

    KestroveProcessor withLength, withoutLength;
    ASSERT_EQ (withLength.loadSample (stated), juce::String());
    ASSERT_EQ (withoutLength.loadSample (unstated), juce::String());
    const auto a = std::atomic_load (&withLength.publishedSample);
    const auto b = std::atomic_load (&withoutLength.publishedSample);
    ASSERT_EQ (a->buffer.getNumSamples(), 480000);  // the first ten seconds
    ASSERT_EQ (b->buffer.getNumSamples(), a->buffer.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a->buffer.getNumSamples(); ++i)
            ASSERT_EQ (b->buffer.getSample (c, i), a->buffer.getSample (c, i)) << "channel " << c << ", frame " << i;
}
