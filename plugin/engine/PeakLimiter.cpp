#include "PeakLimiter.h"

#include "Avx2Dispatch.h"
#include "SeriesMath.h"
#include "Silence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

int PeakLimiter::lookAheadSamples (double sampleRate) noexcept
{
    // 1.5 ms: 66 samples at 44.1 kHz, 72 at 48 kHz.
    const int samples = (int) std::floor (0.0015 * sampleRate);
    return samples < 2 ? 1 : samples;
}

void PeakLimiter::prepare (double sampleRate)
{
    L = lookAheadSamples (sampleRate);
    delayLeft.assign ((size_t) L, 0.0f);
    delayRight.assign ((size_t) L, 0.0f);
    gainRing.assign ((size_t) L, 1.0f);
    tailMinima.assign ((size_t) L, 1.0f);

    // The attack glides over the look-ahead (a fifth of it per time constant), so the gain
    // has all but arrived when the loud sample leaves the delay; the release takes 50 ms.
    attackCoef = (float) std::exp (-1.0 / (0.2 * L));
    releaseCoef = (float) std::exp (-1.0 / (0.05 * sampleRate));

    reset();
}

void PeakLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (gainRing.begin(), gainRing.end(), 1.0f);
    writeIndex = 0;
    envelope = 1.0f;
    minGain = 1.0f;
    prePeak = 0.0f;
    postPeak = 0.0f;

    // The ring starts as a round of ones.
    std::fill (tailMinima.begin(), tailMinima.end(), 1.0f);
    headMinimum = 1.0f;
}

float PeakLimiter::scanWindowMinimum() const noexcept
{
    float lowest = 1.0f;
    for (const float gain : gainRing)
        lowest = std::min (lowest, gain);
    return lowest;
}

namespace
{
/** The limiter's running values, copied into locals for a block: the delay lines and the ring
    are written through float pointers that could alias them, which would otherwise keep them in
    memory, with a store and a load in the envelope's chain on every sample. */
struct RunningValues
{
    int writeIndex;
    float envelope;
    float minGain;
    float headMinimum;
    float attackCoef;
    float releaseCoef;
};

/** tailMinima from a complete round of the ring. */
__attribute__ ((noinline)) void keepTailMinima (float* tailMinima, const float* gainRing, int L) noexcept
{
    float tail = 1.0f;
    for (int j = L - 1; j >= 0; --j)
        tailMinima[j] = tail = std::min (tail, gainRing[j]);
}

/** The tracker's step (see trackWindowMinimum()). */
[[gnu::always_inline]] inline float windowMinimumAfter (RunningValues& values, float newGain, int L,
                                                       float* tailMinima, const float* gainRing) noexcept
{
    // Called after newGain has been written to gainRing[writeIndex]. The window is this
    // round's slots 0 to writeIndex and the last round's slots after it, which the ring still holds.
    const int index = values.writeIndex;
    values.headMinimum = index == 0 ? newGain : std::min (values.headMinimum, newGain);
    const float lastRound = index + 1 < L ? tailMinima[index + 1] : 1.0f;
    const float windowMinimum = std::min (lastRound, values.headMinimum);

    // A round is complete: its tails are what the next round's windows keep of it.
    if (index + 1 == L)
        keepTailMinima (tailMinima, gainRing, L);

    return windowMinimum;
}
} // namespace

float PeakLimiter::trackWindowMinimum (float newGain) noexcept
{
    RunningValues values { writeIndex, envelope, minGain, headMinimum, attackCoef, releaseCoef };
    const float windowMinimum = windowMinimumAfter (values, newGain, L, tailMinima.data(), gainRing.data());
    headMinimum = values.headMinimum;
    return windowMinimum;
}

namespace
{
/** tanh x for x >= 0, in double or on a pair of doubles (the same operations either way).

    tanh x = (1 - e) / (1 + e) with e = exp (-2x). Beyond 9.1 tanh rounds to 1 in float; held
    there, e cannot underflow. exp (-2x) = 2^k exp (r) with r = -2x - k ln 2 within ln 2 / 2 of
    0 (ln 2 in two parts, the first short enough that k times it is exact). Near 0, 1 - e loses
    the digits that e's own rounding leaves, about 1e-16 / x relatively: 1e-9 at the smallest x
    the knee sees (an ulp of kneeStart over kneeRange), far below float's half ulp. */
template <typename Real>
[[gnu::always_inline]] inline Real tanhForKnee (Real x) noexcept
{
    constexpr double largest = 9.1;
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2High = 0x1.62e42fefa3800p-1;  // 43 bits
    constexpr double ln2Low = 0x1.ef35793c76730p-45;

    const Real u = -2.0 * (x < largest ? x : Real {} + largest);
    const Real shifted = u * log2e + SeriesMath::roundingShift;
    const Real k = shifted - SeriesMath::roundingShift;  // u / ln 2 rounded to a whole number, -27 to 0
    const Real r = (u - k * ln2High) - k * ln2Low;

    const Real e = SeriesMath::expNearZero (r) * SeriesMath::powerOfTwoFromShifted (shifted);
    return (1.0 - e) / (1.0 + e);
}
} // namespace

float PeakLimiter::kneeTanh (float x) noexcept
{
    return (float) tanhForKnee ((double) x);
}

float PeakLimiter::softKnee (float y) noexcept
{
    // Without a branch, so that a block's knee runs in vector registers: the curve is worked
    // out for every sample and kept only above the knee's start.
    const float magnitude = std::abs (y);
    const float over = std::max ((magnitude - kneeStart) / kneeRange, 0.0f);
    const float shaped = kneeStart + kneeRange * kneeTanh (over);
    return magnitude <= kneeStart ? y : std::copysign (shaped, y);
}

namespace
{
// softKnee() four or eight samples at a time, for the knee's pass over a block: the same
// operations in the same order on vectors of floats and of doubles (GCC and Clang vector
// extensions), so each sample comes out exactly as softKnee() gives it. Four lanes are built
// for the baseline instructions, eight for AVX2 where the processor has it (Avx2Dispatch.h).
using FourFloats = float __attribute__ ((vector_size (16)));
using FourInts = std::int32_t __attribute__ ((vector_size (16)));
using TwoFloats = float __attribute__ ((vector_size (8)));
using EightFloats = float __attribute__ ((vector_size (32)));
using EightInts = std::int32_t __attribute__ ((vector_size (32)));

/** The lane types of a knee of four or eight lanes, and the moves between floats and halves
    of doubles. */
template <int lanes>
struct KneeLanes;

template <>
struct KneeLanes<4>
{
    using Floats = FourFloats;
    using Ints = FourInts;
    using HalfDoubles = SeriesMath::TwoDoubles;

    [[gnu::always_inline]] static HalfDoubles low (Floats v) noexcept { return __builtin_convertvector (__builtin_shufflevector (v, v, 0, 1), HalfDoubles); }
    [[gnu::always_inline]] static HalfDoubles high (Floats v) noexcept { return __builtin_convertvector (__builtin_shufflevector (v, v, 2, 3), HalfDoubles); }
    [[gnu::always_inline]] static Floats join (HalfDoubles a, HalfDoubles b) noexcept
    {
        return __builtin_shufflevector (__builtin_convertvector (a, TwoFloats), __builtin_convertvector (b, TwoFloats), 0, 1, 2, 3);
    }
};

template <>
struct KneeLanes<8>
{
    using Floats = EightFloats;
    using Ints = EightInts;
    using HalfDoubles = SeriesMath::FourDoubles;

    [[gnu::always_inline]] static HalfDoubles low (Floats v) noexcept { return __builtin_convertvector (__builtin_shufflevector (v, v, 0, 1, 2, 3), HalfDoubles); }
    [[gnu::always_inline]] static HalfDoubles high (Floats v) noexcept { return __builtin_convertvector (__builtin_shufflevector (v, v, 4, 5, 6, 7), HalfDoubles); }
    [[gnu::always_inline]] static Floats join (HalfDoubles a, HalfDoubles b) noexcept
    {
        return __builtin_shufflevector (__builtin_convertvector (a, FourFloats), __builtin_convertvector (b, FourFloats), 0, 1, 2, 3, 4, 5, 6, 7);
    }
};

template <int lanes>
[[gnu::always_inline]] inline typename KneeLanes<lanes>::Floats softKneeOfLanes (typename KneeLanes<lanes>::Floats y) noexcept
{
    using Lanes = KneeLanes<lanes>;
    using Floats = typename Lanes::Floats;
    using Ints = typename Lanes::Ints;

    const Ints signBit = Ints {} + (std::int32_t) 0x80000000;
    const Floats magnitude = (Floats) ((Ints) y & ~signBit);
    Floats over = (magnitude - PeakLimiter::kneeStart) / PeakLimiter::kneeRange;
    over = over > 0.0f ? over : Floats {};

    // The curve in double, rounded to float as kneeTanh() rounds it.
    const Floats curve = Lanes::join (tanhForKnee (Lanes::low (over)), tanhForKnee (Lanes::high (over)));

    const Floats shaped = PeakLimiter::kneeStart + PeakLimiter::kneeRange * curve;
    const Floats signedShaped = (Floats) (((Ints) shaped & ~signBit) | ((Ints) y & signBit));
    return magnitude <= PeakLimiter::kneeStart ? y : signedShaped;
}

/** softKnee() over a channel, `lanes` samples at a time and the rest one by one. */
template <int lanes>
[[gnu::always_inline]] inline void applyKneeOfLanes (float* samples, int numSamples) noexcept
{
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
    {
        typename KneeLanes<lanes>::Floats y;
        std::memcpy (&y, samples + i, sizeof (y));
        y = softKneeOfLanes<lanes> (y);
        std::memcpy (samples + i, &y, sizeof (y));
    }

    for (; i < numSamples; ++i)
        samples[i] = PeakLimiter::softKnee (samples[i]);
}

#if KESTROVE_HAVE_AVX2_BUILD
KESTROVE_AVX2_BEGIN
void applyKneeAvx2 (float* samples, int numSamples) noexcept
{
    applyKneeOfLanes<8> (samples, numSamples);
}
KESTROVE_AVX2_END
#endif

void applyKnee (float* samples, int numSamples, bool allowAvx2) noexcept
{
   #if KESTROVE_HAVE_AVX2_BUILD
    if (allowAvx2 && processorHasAvx2())
    {
        applyKneeAvx2 (samples, numSamples);
        return;
    }
   #else
    (void) allowAvx2;
   #endif
    applyKneeOfLanes<4> (samples, numSamples);
}

/** The gain stage of one stereo sample: asks for the sample's gain, lets the envelope glide
    to the lowest gain of the window, and swaps the sample for the one of L samples ago, under
    the envelope. */
[[gnu::always_inline]] inline void delayUnderTheEnvelope (PeakLimiter& limiter, RunningValues& values,
                                                         float& left, float& right) noexcept
{
    const float peak = std::max (std::abs (left), std::abs (right));
    const float requested = peak > PeakLimiter::gainTarget ? PeakLimiter::gainTarget / peak : 1.0f;
    const int writeIndex = values.writeIndex;
    limiter.gainRing[(size_t) writeIndex] = requested;

    const float windowMinimum = std::min (limiter.useFullScan ? limiter.scanWindowMinimum()
                                                              : windowMinimumAfter (values, requested, limiter.L,
                                                                                    limiter.tailMinima.data(),
                                                                                    limiter.gainRing.data()),
                                          1.0f);

    // In single precision the glide stalls a few dozen ulps short of its target, once a step
    // is smaller than half an ulp (about 0.9999 on the release at 48 kHz), and would never
    // recover to 1; a step that no longer moves the envelope lands it on the target instead.
    const float envelope = values.envelope;
    const float coef = windowMinimum < envelope ? values.attackCoef : values.releaseCoef;
    const float glided = (envelope - windowMinimum) * coef + windowMinimum;
    values.envelope = glided != envelope ? glided : windowMinimum;
    values.minGain = std::min (values.minGain, values.envelope);

    float& delayedLeft = limiter.delayLeft[(size_t) writeIndex];
    float& delayedRight = limiter.delayRight[(size_t) writeIndex];
    const float outLeft = delayedLeft * values.envelope;
    const float outRight = delayedRight * values.envelope;
    delayedLeft = left;
    delayedRight = right;
    values.writeIndex = writeIndex + 1 == limiter.L ? 0 : writeIndex + 1;

    left = outLeft;
    right = outRight;
}

/** Runs the gain stage over samples with the limiter's running values in locals. */
[[gnu::always_inline]] inline void gainStageOf (PeakLimiter& limiter, float* left, float* right, int numSamples) noexcept
{
    RunningValues values { limiter.writeIndex, limiter.envelope, limiter.minGain, limiter.headMinimum,
                           limiter.attackCoef, limiter.releaseCoef };
    for (int i = 0; i < numSamples; ++i)
        delayUnderTheEnvelope (limiter, values, left[i], right[i]);

    limiter.writeIndex = values.writeIndex;
    limiter.envelope = values.envelope;
    limiter.minGain = values.minGain;
    limiter.headMinimum = values.headMinimum;
}

void gainStageBaseline (PeakLimiter& limiter, float* left, float* right, int numSamples) noexcept
{
    gainStageOf (limiter, left, right, numSamples);
}

// The same built for AVX2, whose blend instructions take the envelope's choices without the
// detour through integer registers that the baseline instructions need (the same bits).
#if KESTROVE_HAVE_AVX2_BUILD
KESTROVE_AVX2_BEGIN
void gainStageAvx2 (PeakLimiter& limiter, float* left, float* right, int numSamples) noexcept
{
    gainStageOf (limiter, left, right, numSamples);
}
KESTROVE_AVX2_END
#endif

void delayUnderTheEnvelope (PeakLimiter& limiter, float* left, float* right, int numSamples) noexcept
{
   #if KESTROVE_HAVE_AVX2_BUILD
    if (limiter.allowAvx2 && processorHasAvx2())
    {
        gainStageAvx2 (limiter, left, right, numSamples);
        return;
    }
   #endif
    gainStageBaseline (limiter, left, right, numSamples);
}
} // namespace

namespace
{
/** The largest magnitude of a stereo block, four samples at a time. */
float loudestOf (const float* left, const float* right, int numSamples) noexcept
{
    FourFloats loudest {};
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        FourFloats l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        const FourInts signBit = FourInts {} + (std::int32_t) 0x80000000;
        const FourFloats magnitudeL = (FourFloats) ((FourInts) l & ~signBit);
        const FourFloats magnitudeR = (FourFloats) ((FourInts) r & ~signBit);
        // A NaN is passed over, as the gain stage passes over it (it asks for no reduction);
        // a loud sample beside it still counts.
        loudest = magnitudeL > loudest ? magnitudeL : loudest;
        loudest = magnitudeR > loudest ? magnitudeR : loudest;
    }

    float result = std::max (std::max (loudest[0], loudest[1]), std::max (loudest[2], loudest[3]));
    for (; i < numSamples; ++i)
        result = std::max (result, std::max (std::abs (left[i]), std::abs (right[i])));
    return result;
}
} // namespace

void PeakLimiter::process (float& left, float& right) noexcept
{
    delayUnderTheEnvelope (*this, &left, &right, 1);

    const float kneedLeft = softKnee (left);
    const float kneedRight = softKnee (right);

    prePeak = std::max (prePeak, std::max (std::abs (left), std::abs (right)));
    postPeak = std::max (postPeak, std::max (std::abs (kneedLeft), std::abs (kneedRight)));

    left = kneedLeft;
    right = kneedRight;
}

void PeakLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (! useFullScan && envelope == 1.0f && loudestOf (left, right, numSamples) <= gainTarget
        && scanWindowMinimum() == 1.0f)
        delayAtUnity (left, right, numSamples);
    else
        delayUnderTheEnvelope (*this, left, right, numSamples);

    // The knee keeps no state, so it can follow over the block; where nothing reaches it, it
    // changes nothing and the block's peak is the same before and after it.
    float loudest = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        loudest = std::max (loudest, std::max (std::abs (left[i]), std::abs (right[i])));

    prePeak = std::max (prePeak, loudest);

    if (loudest <= kneeStart)
    {
        postPeak = std::max (postPeak, loudest);
        return;
    }

    for (auto* channel : { left, right })
        applyKnee (channel, numSamples, allowAvx2);

    for (int i = 0; i < numSamples; ++i)
        postPeak = std::max (postPeak, std::max (std::abs (left[i]), std::abs (right[i])));
}

void PeakLimiter::delayAtUnity (float* left, float* right, int numSamples) noexcept
{
    // No sample asks for less than 1, and the window holds only ones (every request is at most
    // 1, so a minimum of 1 means all of them): the envelope stays at exactly 1 and the gain
    // stage only delays. The ring keeps its ones, each round completed is one of ones, and the
    // block's lowest envelope is 1, which minGain (at most 1) already covers.
    // Each sample trades places with the ring's slot: done in the runs of slots up to the
    // ring's end, where the trades are one swap of ranges each.
    int index = writeIndex;
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (L - index, numSamples - i);
        std::swap_ranges (left + i, left + i + run, delayLeft.begin() + index);
        std::swap_ranges (right + i, right + i + run, delayRight.begin() + index);
        i += run;
        index = index + run == L ? 0 : index + run;
    }

    if (writeIndex + (long long) numSamples >= L)
        std::fill (tailMinima.begin(), tailMinima.end(), 1.0f);

    headMinimum = 1.0f;
    writeIndex = index;
}

bool PeakLimiter::isAtRest() const noexcept
{
    return envelope == 1.0f && scanWindowMinimum() == 1.0f
           && isSilent (delayLeft.data(), (int) delayLeft.size()) && isSilent (delayRight.data(), (int) delayRight.size());
}

void PeakLimiter::skipSilence (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Silence asks for a gain of 1, which the ring already holds everywhere, and leaves the
    // envelope at 1 and the statistics as they are. Every round it completes is one of ones.
    if (writeIndex + (long long) numSamples >= L)
        std::fill (tailMinima.begin(), tailMinima.end(), 1.0f);

    headMinimum = 1.0f;
    writeIndex = (int) ((writeIndex + (long long) numSamples) % L);
}

float PeakLimiter::takeGainReductionDb() noexcept
{
    const auto toDb = [] (float gain)
    {
        return gain > 0.0f ? std::max (meterFloorDb, 20.0f * std::log10 (gain)) : meterFloorDb;
    };

    // The envelope's reduction, plus what the knee took off the loudest sample.
    float reductionDb = toDb (minGain);
    if (prePeak > kneeStart && postPeak > 0.0f)
        reductionDb += toDb (postPeak / prePeak);

    minGain = 1.0f;
    prePeak = 0.0f;
    postPeak = 0.0f;
    return reductionDb;
}
