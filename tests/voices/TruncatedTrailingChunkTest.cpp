// A WAV or AIFF file whose sound data is complete but whose last chunk, a piece of metadata,
// claims more bytes than the file still holds: a download or a copy cut short. Other players
// play it, so the loader must too, with exactly the audio of the intact file, however large
// the cut chunk claims to be.

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace voicetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int frames = 8820;  // a fifth of a second

/** A chunk appended to an encoder's file, cut short after some of its bytes. */
struct TrailingChunk
{
    const char* what;
    const char* container;          // "wav" or "aiff"
    const char* id;
    juce::uint32 claimedBytes;      // the size its header claims
    std::vector<juce::uint8> body;  // the bytes of it that the file still holds
    bool formCoversClaim;           // the form's size counts the whole claim, as in a cut copy
};

std::vector<juce::uint8> bytesOf (const char* text) { return { text, text + std::strlen (text) }; }

std::vector<juce::uint8> operator+ (std::vector<juce::uint8> a, const std::vector<juce::uint8>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** Appends the chunk's header and body and sets the form's size as the case says. */
void appendTruncatedChunk (const juce::File& file, const TrailingChunk& chunk)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const bool bigEndian = juce::String (chunk.container) == "aiff";
    const auto originalSize = (juce::uint32) bytes.getSize();

    juce::MemoryOutputStream out (bytes, true);
    out.write (chunk.id, 4);
    if (bigEndian)
        out.writeIntBigEndian ((int) chunk.claimedBytes);
    else
        out.writeInt ((int) chunk.claimedBytes);
    out.write (chunk.body.data(), chunk.body.size());
    out.flush();

    constexpr juce::uint64 formHeaderBytes = 8;  // the form's ID and size
    constexpr juce::uint64 chunkHeaderBytes = 8;
    const juce::uint64 claimedEnd = (juce::uint64) originalSize + chunkHeaderBytes + chunk.claimedBytes;
    const auto formSize = (juce::uint32) std::min<juce::uint64> (0xffffffffu, (chunk.formCoversClaim ? claimedEnd : bytes.getSize())
                                                                                   - formHeaderBytes);

    auto* sizeField = static_cast<juce::uint8*> (bytes.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        sizeField[bigEndian ? 3 - i : i] = (juce::uint8) (formSize >> (8 * i));

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** The record the loader makes of a file, or null with the loader's message as a failure. */
std::shared_ptr<KestroveSampleData> load (const juce::File& file, juce::String& message)
{
    KestroveProcessor processor;
    message = processor.loadSample (file);
    return std::atomic_load (&processor.publishedSample);
}

void PrintTo (const TrailingChunk& chunk, std::ostream* out) { *out << chunk.container << ": " << chunk.what; }

class TruncatedTrailingChunks : public testing::TestWithParam<TrailingChunk>
{
};
} // namespace

TEST_P (TruncatedTrailingChunks, TheIntactAudioLoadsAsIfTheChunkWereNotThere)
{
    const auto& chunk = GetParam();
    ScratchFolder scratch;

    const auto source = scratch.file ("source.wav");
    writeWav (source, rate, 2, frames, 16, [] (int c, int i)
              { return (c == 0 ? 0.5f : 0.3f) * std::cos (0.03f * (float) i) * std::exp (-(float) i / 3000.0f); });

    // The encoder's file as it is, and a copy with the cut chunk after its sound data.
    const auto intact = scratch.file (juce::String ("intact.") + chunk.container);
    const auto cut = scratch.file (juce::String ("cut.") + chunk.container);
    runTool ({ "sox", source.getFullPathName(), intact.getFullPathName() });
    ASSERT_TRUE (intact.copyFileTo (cut));
    appendTruncatedChunk (cut, chunk);

    juce::String intactMessage, cutMessage;
    const auto expected = load (intact, intactMessage);
    ASSERT_EQ (intactMessage, juce::String());
    ASSERT_NE (expected, nullptr);

    const auto loaded = load (cut, cutMessage);
    ASSERT_EQ (cutMessage, juce::String()) << chunk.what;
    ASSERT_NE (loaded, nullptr);

    EXPECT_EQ (loaded->sampleRate, expected->sampleRate);
    ASSERT_EQ (loaded->buffer.getNumSamples(), expected->buffer.getNumSamples());
    ASSERT_EQ (loaded->buffer.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected->buffer.getNumSamples(); ++i)
            ASSERT_EQ (loaded->buffer.getSample (c, i), expected->buffer.getSample (c, i)) << "channel " << c << ", frame " << i;
}

INSTANTIATE_TEST_SUITE_P (
    EncoderFiles, TruncatedTrailingChunks,
    testing::Values (
        // An INFO list cut short, as a cut copy leaves it and with the form ending at the file's end.
        TrailingChunk { "INFO list, cut copy", "wav", "LIST", 120, bytesOf ("INFOISFT") + std::vector<juce::uint8> { 40, 0, 0, 0 } + bytesOf ("Kestrove te"), true },
        TrailingChunk { "INFO list, form to the end", "wav", "LIST", 120, bytesOf ("INFOISFT") + std::vector<juce::uint8> { 40, 0, 0, 0 } + bytesOf ("Kestrove te"), false },
        // Handed whole to JUCE's reader, a cue-label list cut short spins at the end of the
        // file for ever, and a broadcast extension claiming 4 GB is allocated at that size.
        TrailingChunk { "label list claiming 4 GB", "wav", "LIST", 0xfffffff0u, bytesOf ("adtllabl") + std::vector<juce::uint8> { 9, 0 }, true },
        TrailingChunk { "bext claiming 4 GB", "wav", "bext", 0xfffffff0u, std::vector<juce::uint8> (10, 0x41), true },
        TrailingChunk { "ID3 tag", "wav", "id3 ", 4096, bytesOf ("ID3") + std::vector<juce::uint8> (97, 0), true },
        // AIFF: a name cut short, a comment chunk whose count its claim would allow, and an
        // instrument chunk claiming 4 GB. (JUCE's AIFF reader takes a form size of 2 GB or
        // more as negative and reads nothing, so the 4 GB claims leave the form at the end.)
        TrailingChunk { "NAME", "aiff", "NAME", 200, bytesOf ("A snare that was cut"), true },
        TrailingChunk { "COMT claiming 65535 comments", "aiff", "COMT", 0xfffffff0u, std::vector<juce::uint8> { 0xff, 0xff, 0, 0, 0, 0, 0, 1, 0, 4 }, false },
        TrailingChunk { "INST claiming 4 GB", "aiff", "INST", 0xfffffff0u, std::vector<juce::uint8> (10, 0), false }),
    [] (const testing::TestParamInfo<TrailingChunk>& param) { return "case" + std::to_string (param.index); });
