#include "KestroveProcessor.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

/*  Sample files made to stall the message thread: a few bytes that make a reader do a great
    deal of work. The loader refuses them before they reach the reader, and the sample and the
    snare type stay as they were. (The loader runs on the message thread; a file dropped on the
    window must not freeze the host's interface.)
*/

namespace
{
void appendBigEndian (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.writeByte ((char) ((value >> shift) & 0xff));
}

void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    appendBigEndian (out, (juce::uint32) body.getSize(), 4);
    out.write (body.getData(), body.getSize());
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
}

/** A valid 16-bit mono AIFF of noise, with `extraChunks` copies of a chunk in front of its
    sound data. */
juce::MemoryBlock aiffWith (const char* extraId, const juce::MemoryBlock& extraBody, int extraChunks)
{
    constexpr int frames = 400;

    juce::MemoryOutputStream comm;
    appendBigEndian (comm, 1, 2);        // channels
    appendBigEndian (comm, frames, 4);   // frames
    appendBigEndian (comm, 16, 2);       // bits
    const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };  // 80-bit float
    comm.write (rate44100, sizeof (rate44100));

    juce::MemoryOutputStream sound;
    appendBigEndian (sound, 0, 4);  // offset
    appendBigEndian (sound, 0, 4);  // block size
    juce::Random random (11);
    for (int i = 0; i < frames; ++i)
        appendBigEndian (sound, (juce::uint32) (random.nextInt (20000) - 10000) & 0xffff, 2);

    juce::MemoryOutputStream chunks;
    chunks.write ("AIFF", 4);
    appendChunk (chunks, "COMM", comm.getMemoryBlock());
    for (int n = 0; n < extraChunks; ++n)
        appendChunk (chunks, extraId, extraBody);
    appendChunk (chunks, "SSND", sound.getMemoryBlock());

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    appendBigEndian (file, (juce::uint32) chunks.getDataSize(), 4);
    file.write (chunks.getData(), chunks.getDataSize());
    return file.getMemoryBlock();
}

juce::MemoryBlock countThenNothing (juce::uint32 count)
{
    juce::MemoryOutputStream body;
    appendBigEndian (body, count, 2);
    appendBigEndian (body, 0, 4);
    return body.getMemoryBlock();
}
} // namespace

TEST (CraftedFiles, AiffCommentsAndMarkersClaimingMoreThanTheyHoldAreRefused)
{
    TestFiles files;
    KestroveProcessor processor;
    const auto good = files.writeWav ("good.wav", TestFiles::decayingNoise (3000), 48000.0);
    ASSERT_EQ (processor.loadSample (good), juce::String());
    processor.setParameterNotifyingHost ("snareType", 3.0f);
    const auto before = std::atomic_load (&processor.publishedSample);

    // The same file, honest, loads: the check does not refuse real comments and markers.
    const auto honest = files.directory().getChildFile ("honest.aif");
    ASSERT_TRUE (honest.replaceWithData (aiffWith ("COMT", countThenNothing (0), 3).getData(),
                                         aiffWith ("COMT", countThenNothing (0), 3).getSize()));
    KestroveProcessor other;
    EXPECT_EQ (other.loadSample (honest), juce::String());

    for (const char* id : { "COMT", "MARK" })
    {
        // Six bytes that claim 65535 entries, two hundred times over.
        const auto crafted = files.directory().getChildFile (juce::String ("crafted-") + id + ".aif");
        const auto bytes = aiffWith (id, countThenNothing (0xffff), 200);
        ASSERT_TRUE (crafted.replaceWithData (bytes.getData(), bytes.getSize()));

        EXPECT_EQ (processor.loadSample (crafted), "Couldn't read " + crafted.getFileName()) << id;
        EXPECT_EQ (std::atomic_load (&processor.publishedSample), before) << id;
        EXPECT_EQ (processor.readParameter ("snareType"), 3.0f) << id;
    }
}
