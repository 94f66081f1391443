// Hand-made WAV and AIFF files whose headers are corrupt or crafted. None of them may make the
// loader allocate without bound, hang, crash or throw; each is refused with a message (or, where
// the header only overstates the data, loads what is really there) and changes nothing else.

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace
{
/** Little-endian bytes of a hand-made file. */
class Bytes
{
public:
    Bytes& text (const char* fourChars) { out.write (fourChars, 4); return *this; }
    Bytes& u16 (uint32_t v) { out.writeShort ((short) (uint16_t) v); return *this; }
    Bytes& u32 (uint32_t v) { out.writeInt ((int) v); return *this; }
    Bytes& u64 (uint64_t v) { out.writeInt64 ((juce::int64) v); return *this; }
    Bytes& u16be (uint32_t v) { out.writeShortBigEndian ((short) (uint16_t) v); return *this; }
    Bytes& u32be (uint32_t v) { out.writeIntBigEndian ((int) v); return *this; }
    Bytes& raw (const std::vector<uint8_t>& data) { out.write (data.data(), data.size()); return *this; }
    Bytes& f32 (float v) { out.writeFloat (v); return *this; }

    void saveTo (const juce::File& file) const
    {
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

private:
    juce::MemoryOutputStream out;
};

/** Fields of a canonical 44-byte WAV header, each of which a case may corrupt. */
struct WavHeader
{
    uint32_t format = 1;  // PCM
    uint32_t channels = 1;
    uint32_t sampleRate = 48000;
    uint32_t bytesPerSecond = 96000;
    uint32_t blockAlign = 2;
    uint32_t bits = 16;
    uint32_t dataBytes = 0;  // 0: the true size of the frames that follow
};

/** 16-bit frames of a tone at 0.5 (one channel's worth each). */
std::vector<uint8_t> pcmTone (int frames, int channels = 1)
{
    std::vector<uint8_t> data;

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto value = (int16_t) (16384.0 * std::sin (0.05 * i + 0.3));
            data.push_back ((uint8_t) (value & 0xff));
            data.push_back ((uint8_t) ((value >> 8) & 0xff));
        }

    return data;
}

void writeWavBytes (const juce::File& file, WavHeader header, const std::vector<uint8_t>& data)
{
    const uint32_t dataBytes = header.dataBytes != 0 ? header.dataBytes : (uint32_t) data.size();
    Bytes()
        .text ("RIFF").u32 (36 + (uint32_t) data.size()).text ("WAVE")
        .text ("fmt ").u32 (16)
        .u16 (header.format).u16 (header.channels).u32 (header.sampleRate)
        .u32 (header.bytesPerSecond).u16 (header.blockAlign).u16 (header.bits)
        .text ("data").u32 (dataBytes)
        .raw (data)
        .saveTo (file);
}

class BrokenHeaders : public testing::Test
{
protected:
    KestroveProcessor processor;
    ScratchFolder scratch;
    std::shared_ptr<KestroveSampleData> previous;

    void SetUp() override
    {
        const auto good = scratch.file ("good.wav");
        writeWav (good, 48000.0, 1, 1000, 16, [] (int, int i) { return 0.5f * std::cos (0.1f * (float) i); });
        ASSERT_EQ (processor.loadSample (good), juce::String());
        previous = std::atomic_load (&processor.publishedSample);
        setParameter (processor, "snareType", 1.0f);
    }

    /** Loads a file that must be refused with this message and leave everything as it was. */
    void expectRefused (const juce::File& file, const juce::String& message)
    {
        EXPECT_EQ (processor.loadSample (file), message);
        EXPECT_EQ (std::atomic_load (&processor.publishedSample), previous);
        EXPECT_EQ (processor.readParameter ("snareType"), 1.0f);
    }

    std::shared_ptr<KestroveSampleData> expectLoaded (const juce::File& file)
    {
        EXPECT_EQ (processor.loadSample (file), juce::String());
        auto record = std::atomic_load (&processor.publishedSample);
        EXPECT_NE (record, previous);
        return record;
    }
};
} // namespace

TEST_F (BrokenHeaders, ImpossibleWavHeadersAreRefused)
{
    struct Case
    {
        const char* what;
        WavHeader header;
        const char* message;
    };

    // Rates of billions (4e9 reads back as a negative int), rates above 768 kHz, thousands of
    // channels or none, and a "sample width" worked out from a crafted byte rate (JUCE derives
    // the frame size from bytes per second for widths over 64 bits; a frame wider than its
    // staging buffer would never make progress).
    const std::vector<Case> cases {
        { "rate of four billion", { 1, 1, 4000000000u, 96000, 2, 16, 0 }, "Couldn't read bad.wav" },
        { "rate of two billion", { 1, 1, 2000000000u, 96000, 2, 16, 0 }, "Couldn't read bad.wav" },
        { "rate above 768 kHz", { 1, 1, 800000, 1600000, 2, 16, 0 }, "Couldn't read bad.wav" },
        { "65535 channels", { 1, 65535, 48000, 96000, 2, 16, 0 }, "Couldn't read bad.wav" },
        { "4000 channels", { 1, 4000, 48000, 96000, 2, 16, 0 }, "Couldn't read bad.wav" },
        { "no channels", { 1, 0, 48000, 96000, 2, 16, 0 }, "Couldn't read bad.wav" },
        { "8000-byte frames", { 1, 1, 48000, 48000u * 8000u, 2, 65535, 0 }, "Couldn't read bad.wav" },
        { "zero rate", { 1, 1, 0, 96000, 2, 16, 0 }, "Couldn't read bad.wav" },  // JUCE opens no reader
    };

    // Enough data that, with any of these headers believed, there would be frames to read.
    const auto data = pcmTone (70000);
    const auto file = scratch.file ("bad.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeWavBytes (file, c.header, data);
        expectRefused (file, c.message);
    }
}

TEST_F (BrokenHeaders, DataLengthBeyondTheFileReadsOnlyWhatIsThere)
{
    const auto file = scratch.file ("long claim.wav");

    // Four gigabytes claimed, no frames present: nothing real is left.
    writeWavBytes (file, { 1, 2, 768000, 768000u * 4u, 4, 16, 0xfffffff0u }, {});
    expectRefused (file, "long claim.wav is empty");

    // Four gigabytes claimed, 1000 frames present: those frames load, and at most the
    // header's 44 bytes' worth of padding after them.
    writeWavBytes (file, { 1, 1, 48000, 96000, 2, 16, 0xfffffff0u }, pcmTone (1000));
    const auto record = expectLoaded (file);
    ASSERT_NE (record, nullptr);
    EXPECT_GE (record->buffer.getNumSamples(), 1000);
    EXPECT_LE (record->buffer.getNumSamples(), 1022);
    EXPECT_NEAR (record->buffer.getMagnitude (0, 0, 1000), 1.0f, 1.0e-6f);
}

TEST_F (BrokenHeaders, Rf64SizesBeyondTheFileReadOnlyWhatIsThere)
{
    const auto data = pcmTone (500);
    const auto file = scratch.file ("huge.wav");
    Bytes()
        .text ("RF64").u32 (0xffffffffu).text ("WAVE")
        .text ("ds64").u32 (28).u64 (uint64_t (1) << 62).u64 (uint64_t (1) << 61).u64 (uint64_t (1) << 60).u32 (0)
        .text ("fmt ").u32 (16).u16 (1).u16 (1).u32 (48000).u32 (96000).u16 (2).u16 (16)
        .text ("data").u32 (0xffffffffu)
        .raw (data)
        .saveTo (file);

    const auto record = expectLoaded (file);
    ASSERT_NE (record, nullptr);
    EXPECT_GE (record->buffer.getNumSamples(), 500);
    EXPECT_LE (record->buffer.getNumSamples(), 500 + 40);
}

TEST_F (BrokenHeaders, FloatFileWithNonFiniteValuesIsRefused)
{
    const auto file = scratch.file ("nan.wav");

    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Bytes bytes;
        bytes.text ("RIFF").u32 (36 + 400).text ("WAVE")
            .text ("fmt ").u32 (16).u16 (3).u16 (1).u32 (48000).u32 (192000).u16 (4).u16 (32)
            .text ("data").u32 (400);

        for (int i = 0; i < 100; ++i)
            bytes.f32 (i == 50 ? poison : 0.25f);

        bytes.saveTo (file);
        expectRefused (file, "Couldn't read nan.wav");
    }
}

TEST_F (BrokenHeaders, AiffWithoutBytesPerFrameIsRefused)
{
    // A COMM chunk with 4-bit samples and no sound chunk: JUCE's AIFF reader keeps the frame
    // count but its frames are zero bytes wide, which its read loop would divide by.
    const auto file = scratch.file ("narrow.aiff");
    Bytes()
        .text ("FORM").u32be (4 + 8 + 18).text ("AIFF")
        .text ("COMM").u32be (18).u16be (1).u32be (1000).u16be (4)
        .raw ({ 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 })  // 44100 as an 80-bit float
        .saveTo (file);

    expectRefused (file, "Couldn't read narrow.aiff");
}

TEST_F (BrokenHeaders, AiffFrameCountBeyondTheFileReadsOnlyWhatIsThere)
{
    const auto data = pcmTone (800);
    std::vector<uint8_t> bigEndian (data.size());

    for (size_t i = 0; i < data.size(); i += 2)
    {
        bigEndian[i] = data[i + 1];
        bigEndian[i + 1] = data[i];
    }

    const auto file = scratch.file ("tall.aiff");
    Bytes()
        .text ("FORM").u32be (4 + 26 + 16 + (uint32_t) data.size()).text ("AIFF")
        .text ("COMM").u32be (18).u16be (1).u32be (0x7fffffffu).u16be (16)
        .raw ({ 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 })
        .text ("SSND").u32be (0x7ffffff0u).u32be (0).u32be (0)
        .raw (bigEndian)
        .saveTo (file);

    const auto record = expectLoaded (file);
    ASSERT_NE (record, nullptr);
    EXPECT_GE (record->buffer.getNumSamples(), 800);
    EXPECT_LE (record->buffer.getNumSamples(), 800 + 30);
}

TEST_F (BrokenHeaders, MetadataChunksLargerThanTheFileAreRefusedBeforeTheSoundAndCutOffAfterIt)
{
    // JUCE's WAV reader allocates these chunks' declared sizes before reading them. Before the
    // sound data such a chunk is refused; after it, the file is a copy cut short, and the
    // reader is given the file only up to the chunk: the 1000 frames of the tone load.
    const auto data = pcmTone (1000);
    const auto file = scratch.file ("tagged.wav");

    for (const char* id : { "smpl", "bext", "cue ", "inst", "LIST", "iXML" })
    {
        SCOPED_TRACE (id);

        for (const bool beforeFormat : { true, false })
        {
            Bytes bytes;
            bytes.text ("RIFF").u32 (36 + 8 + 16 + (uint32_t) data.size()).text ("WAVE");

            if (beforeFormat)
                bytes.text (id).u32 (0xfffffff0u).raw (std::vector<uint8_t> (16, 0));

            bytes.text ("fmt ").u32 (16).u16 (1).u16 (1).u32 (48000).u32 (96000).u16 (2).u16 (16)
                .text ("data").u32 ((uint32_t) data.size()).raw (data);

            if (! beforeFormat)
                bytes.text (id).u32 (0xfffffff0u).raw (std::vector<uint8_t> (16, 0));

            bytes.saveTo (file);

            if (beforeFormat)
            {
                expectRefused (file, "Couldn't read tagged.wav");
                continue;
            }

            const auto record = expectLoaded (file);
            ASSERT_NE (record, nullptr);
            EXPECT_EQ (record->buffer.getNumSamples(), 1000);

            // The next refusal must leave this record and type alone.
            previous = record;
            setParameter (processor, "snareType", 1.0f);
        }
    }

    // The same chunk at its true size is fine.
    Bytes()
        .text ("RIFF").u32 (36 + 8 + 16 + (uint32_t) data.size()).text ("WAVE")
        .text ("fmt ").u32 (16).u16 (1).u16 (1).u32 (48000).u32 (96000).u16 (2).u16 (16)
        .text ("data").u32 ((uint32_t) data.size()).raw (data)
        .text ("smpl").u32 (16).raw (std::vector<uint8_t> (16, 0))
        .saveTo (file);
    EXPECT_NE (expectLoaded (file), nullptr);
}

TEST_F (BrokenHeaders, AiffInstrumentChunkLargerThanTheFileIsRefused)
{
    const auto file = scratch.file ("tagged.aiff");
    Bytes()
        .text ("FORM").u32be (4 + 26 + 24 + 16 + 200).text ("AIFF")
        .text ("INST").u32be (0xfffffff0u).raw (std::vector<uint8_t> (16, 0))
        .text ("COMM").u32be (18).u16be (1).u32be (100).u16be (16)
        .raw ({ 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 })
        .text ("SSND").u32be (208).u32be (0).u32be (0).raw (std::vector<uint8_t> (200, 0x20))
        .saveTo (file);

    expectRefused (file, "Couldn't read tagged.aiff");
}

TEST_F (BrokenHeaders, BytesAfterTheFormAreIgnoredAsTheReadersIgnoreThem)
{
    // A chunk header after the end of the RIFF form is never read by JUCE, so it cannot make
    // anyone allocate: the check looks no further than the readers do.
    const auto data = pcmTone (1000);
    const auto file = scratch.file ("trailing.wav");
    Bytes()
        .text ("RIFF").u32 (36 + (uint32_t) data.size()).text ("WAVE")
        .text ("fmt ").u32 (16).u16 (1).u16 (1).u32 (48000).u32 (96000).u16 (2).u16 (16)
        .text ("data").u32 ((uint32_t) data.size()).raw (data)
        .text ("LIST").u32 (0x7fffffffu)
        .saveTo (file);

    const auto record = expectLoaded (file);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->buffer.getNumSamples(), 1000);
}
