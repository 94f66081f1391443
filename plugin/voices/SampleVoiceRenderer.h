#pragma once

#include "HitVoice.h"

/** Adds the voices that play the loaded sample over a run of samples at once: the fast form of
    calling renderVoice() on each of them on every sample of the run, which the block renderer
    did until now and KestroveProcessor::renderVoices() still does as the reference.

    Every voice follows renderVoice()'s arithmetic operation for operation, so it ends on the
    same sample and is left in the same state, bit for bit; only the order in which the voices'
    outputs are added up differs (within a few units in the last place of the sum). Sample
    voices draw no random numbers, so the generator is not involved.

    Layout. The sounding sample voices are copied into lanes, the k-th of them into lane k % 8
    of group k / 8, as structure-of-arrays state; idle lanes read the first frames of lane 0's
    sample and add nothing. The run goes in chunks of 64 samples, and a chunk goes group by
    group (eight voices side by side: one AVX2 register, or two halves of four in the baseline
    SSE2 build) through two passes that keep their part of the group's state in registers:
    - the frames: the read positions (the one chain from sample to sample) and, per sample and
      lane, one unaligned load of the four interpolation points per channel, turned into four
      vectors by a transpose, then the Catmull-Rom cubic; at either end of a sample the loaded
      points are moved a place, which gives the clamped indices' values;
    - the mix: the choke and the end tests, the colour filter (run in every lane; a lane whose
      colour is off keeps its old state), the spread, the fade, added into the chunk's sums.
    A chunk that lies inside every lane's sample, or in which no fade or choke can reach
    silence, is built without the tests it cannot need. A voice that ends is copied back and
    made idle on the sample on which it ends; the lanes still sounding are copied back at the
    end of the run.

    Built for the baseline instructions and, on x86, for AVX2 without FMA (Avx2Dispatch.h), so
    that no multiply fuses with an add and both give the same bits.

    Audio thread: no allocation, no locks, no system calls.
*/
struct SampleVoiceRenderer
{
    /** The most sample voices one call renders: three groups of eight. */
    static constexpr int maxVoices = 24;

    /** Adds the sounding sample voices among voices[0..numVoices) into left[0..numSamples) and
        right[0..numSamples), advancing them as numSamples calls of renderVoice() would. Voices
        without a sample are left alone. False for allowAvx2 keeps to the baseline instructions
        (for tests). */
    static void add (HitVoice* voices, int numVoices, float* left, float* right, int numSamples,
                     bool allowAvx2 = true) noexcept;
};
