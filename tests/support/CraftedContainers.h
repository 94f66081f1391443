#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

/** Hand-made WAV, RF64 and AIFF files, built chunk by chunk, for the tests of what a crafted
    sample file can do to the loader: deeply nested XML, label and category floods, RF64 sizes
    that disagree. The sound in each is a 16-bit mono tone, so a test can tell that it loaded. */
namespace crafted
{
using Bytes = juce::MemoryBlock;

inline void appendNumber (juce::MemoryOutputStream& out, juce::uint64 value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
    {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out.writeByte ((char) ((value >> shift) & 0xff));
    }
}

inline Bytes operator+ (Bytes a, const Bytes& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

inline Bytes text (const juce::String& s) { return Bytes (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

inline Bytes number (juce::uint64 value, int bytes, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    appendNumber (out, value, bytes, bigEndian);
    return out.getMemoryBlock();
}

/** A chunk: its ID, the size it claims (its body's by default) and its body, padded to an even
    length. */
inline Bytes chunk (const char* id, const Bytes& body, bool bigEndian = false, juce::int64 claimedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    appendNumber (out, (juce::uint64) (claimedSize >= 0 ? claimedSize : (juce::int64) body.getSize()), 4, bigEndian);
    out.write (body.getData(), body.getSize());
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** The tone's value at frame i: a cosine at half scale, loud from its first frame. */
inline float toneAt (int i) { return 0.5f * std::cos (0.05f * (float) i); }

/** 16-bit mono frames of the tone. */
inline Bytes tone (int frames, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        appendNumber (out, (juce::uint64) (juce::uint16) (juce::int16) std::lround (32767.0f * toneAt (i)), 2, bigEndian);
    return out.getMemoryBlock();
}

constexpr int toneRate = 48000;

/** fmt of 16-bit mono PCM at 48 kHz. */
inline Bytes wavFormat() { return chunk ("fmt ", number (1, 2) + number (1, 2) + number (toneRate, 4) + number (toneRate * 2, 4) + number (2, 2) + number (16, 2)); }

/** A RIFF/WAVE file of the given chunks. */
inline Bytes riff (const Bytes& chunks) { return text ("RIFF") + number (4 + chunks.getSize(), 4) + text ("WAVE") + chunks; }

/** A WAV of the tone with chunks before its format chunk and after its sound. */
inline Bytes wavWith (int frames, const Bytes& before, const Bytes& after = {})
{
    return riff (before + wavFormat() + chunk ("data", tone (frames)) + after);
}

/** COMM of 16-bit mono PCM at 48 kHz. */
inline Bytes aiffCommon (int frames)
{
    const juce::uint8 rate48000[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };  // an 80-bit float
    return chunk ("COMM", number (1, 2, true) + number ((juce::uint64) frames, 4, true) + number (16, 2, true) + Bytes (rate48000, 10), true);
}

/** An AIFF file of the given chunks. */
inline Bytes aiff (const Bytes& chunks) { return text ("FORM") + number (4 + chunks.getSize(), 4, true) + text ("AIFF") + chunks; }

/** An AIFF of the tone with chunks between COMM and its sound. */
inline Bytes aiffWith (int frames, const Bytes& before)
{
    return aiff (aiffCommon (frames) + before + chunk ("SSND", number (0, 8, true) + tone (frames, true), true));
}

/** XML nested `depth` levels deep: "<a><a>...</a></a>". */
inline Bytes nestedXml (int depth)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
        out << "<a>";
    for (int i = 0; i < depth; ++i)
        out << "</a>";
    return out.getMemoryBlock();
}

/** A LIST/adtl chunk of about `bytes` bytes, all label, note and text sub-chunks too short to
    hold what they should (labl and note of 0 to 3 bytes, ltxt under 20). */
inline Bytes labelFlood (juce::int64 bytes)
{
    juce::MemoryOutputStream body;
    body << "adtl";
    for (int n = 0; body.getDataSize() < (size_t) bytes; ++n)
    {
        static const char* const kinds[] = { "labl", "note", "ltxt" };
        const int length = (n % 3 == 2) ? n % 20 : n % 4;
        body.write (kinds[n % 3], 4);
        appendNumber (body, (juce::uint64) length, 4, false);
        for (int i = 0; i < length + (length & 1); ++i)
            body.writeByte (0);
    }
    return chunk ("LIST", body.getMemoryBlock());
}

/** About `bytes` bytes of AIFF category chunks of 0 to 3 bytes each. */
inline Bytes categoryFlood (juce::int64 bytes)
{
    juce::MemoryOutputStream out;
    for (int n = 0; out.getDataSize() < (size_t) bytes; ++n)
    {
        const auto body = number (0x4141414141ull, n % 4);
        out << chunk ("cate", body, true);
    }
    return out.getMemoryBlock();
}

/** An RF64 file: ds64 with the given data size, the format chunk, and a data chunk whose
    32-bit size is `size32`, holding `sound`. */
inline Bytes rf64 (juce::uint64 ds64DataSize, juce::uint32 size32, const Bytes& sound, const Bytes& after = {})
{
    const auto rest = wavFormat() + text ("data") + number (size32, 4) + sound + after;
    constexpr juce::uint64 ds64Bytes = 28;
    const auto riffSize = 4 + 8 + ds64Bytes + rest.getSize();
    return text ("RF64") + number (0xffffffffu, 4) + text ("WAVE")
         + text ("ds64") + number (ds64Bytes, 4) + number (riffSize, 8) + number (ds64DataSize, 8) + number (0, 8) + number (0, 4)
         + rest;
}
} // namespace crafted
