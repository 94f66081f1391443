#pragma once

#include "HitVoice.h"

namespace juce { class Random; }

/** Renders the voice pool over a run of samples at once: the fast form of calling renderVoice()
    for every sounding voice, in index order, on every sample of the run (which
    KestroveProcessor::renderVoices() does, and which stays as the reference).

    Every voice follows the same arithmetic as renderVoice(), with two differences in rounding
    only: the body oscillators' sine is a vectorised polynomial (within two units in the last
    place of std::sin), and the voices' outputs are added up in another order. Voices end on the
    same samples and are left in the same state, bit for bit, and the generator gives the same
    numbers to the same voices and is left where the per-sample loop would leave it. A block can
    therefore be cut into runs anywhere without changing a sample, and the caller starts each
    hit between two runs, on its own sample, exactly as the per-sample loop does.

    Layout. At the start of a run the sounding synthesised voices are copied into lanes, voice i
    into lane i % 8 of group i / 8, as structure-of-arrays state: for every field of HitVoice
    that the synthesis touches, one array of eight values per group. The run then goes in chunks
    of up to 64 samples; within a chunk, group by group (eight voices side by side in SIMD lanes,
    one vector operation for all eight), three passes each keep their part of the group's state
    in registers: the sources (both oscillators and both noise values of every sample), the
    filters (the two noise bands and the clap's two band-passes, whose chains from sample to
    sample run side by side), and the mix (choke, click, the clap's envelope, mid and side,
    added into the chunk's sums). Groups without a sounding voice are skipped, and so is a run
    in which nothing sounds. The lanes are copied back at the end of the run, and a voice that
    ends within it is copied back on the sample on which it ends.

    Noise. Every synthesised voice draws two numbers per sample from the one generator, in voice
    order. The generator (juce::Random) is a linear congruential one, so its state after any
    number of draws is a multiply and an add away: each lane works out its own two draws from
    the state at the start of the sample, and the state moves on by all of the sample's draws at
    once. Which draws a lane gets changes only when a voice ends, so a chunk ends there: before
    each chunk a lifetime pass follows the envelopes (they only fall, so usually a bound on the
    whole chunk settles it) to find the first sample on which a voice ends.

    Sample voices draw no numbers and are rendered after the synthesised ones, eight side by
    side over the whole run, by SampleVoiceRenderer.

    The vector code (VoiceLaneKernel.inc) is compiled twice: for baseline x86-64 (SSE2), or
    whatever the target architecture offers, and, on x86, for AVX2 with FMA, chosen at run time.
    Fused multiply-adds round differently from renderVoice(), so the synthesis uses none; only
    the sine fuses its own polynomial, and the noise conversions and the filters' doubling
    fuse where they round the same either way.

    Phases. The oscillators' phases are doubles, as in renderVoice(). While a group's phases
    and steps are all whole numbers of 2^-32 cycles (steps of 2^-9 or more, as at the usual
    rates and tunings), adding them in double is exact, and the chunk adds them as 32-bit
    integers instead, with the same results; otherwise in double.

    Audio thread: no allocation, no locks, no system calls.
*/
struct VoiceBlockRenderer
{
    /** The most voices one call can render: three groups of eight. */
    static constexpr int maxVoices = 24;

    enum class Instructions
    {
        baseline,  ///< what every processor of the target architecture has (SSE2 on x86-64)
        avx2       ///< x86 processors with AVX2 and FMA
    };

    /** The widest instructions this processor runs. */
    static Instructions fastestSupported() noexcept;

    /** Sets left[0..numSamples) and right[0..numSamples) to the sum of the voices, advancing the
        voices and the generator as numSamples calls of the per-sample loop would.
        `instructions` must be supported by this processor; tests pass each in turn. */
    static void render (HitVoice* voices, int numVoices, juce::Random& random, float* left, float* right,
                        int numSamples, Instructions instructions = fastestSupported()) noexcept;

    /** sin (angle) for 0 <= angle <= 2 pi, as the voices' oscillators compute it. For tests. */
    static void sine (const float* angles, float* results, int count,
                      Instructions instructions = fastestSupported()) noexcept;

    /** The noise that the voices draw: `count` pairs, each pair being one voice's two numbers on
        one sample, 2 x nextFloat() - 1 in the generator's order. For tests. */
    static void drawNoise (juce::Random& random, float* first, float* second, int count,
                           Instructions instructions = fastestSupported()) noexcept;
};
