#include "BuildTimeline.h"

#include "Avx2Dispatch.h"
#include "SeriesMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
/** Stepped builds through at most this many note values have them tabled by intervalsAhead()
    (the parameters' note values give at most six steps). */
constexpr int maxTabledSteps = 15;

/** Grid and hit comparisons allow for the rounding that adding spans accumulates. */
constexpr double gridTolerance = 1e-9;

// The interval is worked out on every sample of a build and on every step of the display, so
// the exact powers of two that the note values give are taken straight from their bits, with
// the same results as the logarithms and powers they stand for.

/** The exponent e of x = 2^e when x is a whole power of two (positive and normal), else false. */
bool isPowerOfTwo (double x, int& exponent) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto biased = (int) (bits >> 52);  // the sign bit too: a negative x has biased > 0x7ff
    if ((bits & 0xfffffffffffffull) != 0 || biased == 0 || biased >= 0x7ff)
        return false;

    exponent = biased - 1023;
    return true;
}

/** 2^e, exactly, for the small exponents of note-value steps. */
double powerOfTwo (int exponent) noexcept
{
    const auto bits = (std::uint64_t) (exponent + 1023) << 52;
    double x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

/** x / y. The build's length and its note values are powers of two, by which dividing is
    multiplying by the exact reciprocal: the same correctly rounded result, at a fraction of a
    division's cost on every sample. For a double or a vector of them. */
template <typename Real>
[[gnu::always_inline]] inline Real dividedBy (Real x, double y) noexcept
{
    if (int exponent = 0; isPowerOfTwo (y, exponent) && exponent > -1000 && exponent < 1000)
        return x * powerOfTwo (-exponent);
    return x / y;
}

/** Number of note-value steps between the start and end intervals (0 to 6 for the
    parameters' note values, whose ratio is always a whole power of two). */
int numberOfSteps (const BuildShape& shape) noexcept
{
    // log2 of a power of two is its exponent, exactly; so is that of a ratio of two of them.
    if (int start = 0, end = 0; isPowerOfTwo (shape.startBeats, start) && isPowerOfTwo (shape.endBeats, end)
                                && std::abs (start - end) < 1000)
        return std::abs (start - end);

    const auto ratio = shape.startBeats / shape.endBeats;
    if (int exponent = 0; isPowerOfTwo (ratio, exponent))
        return std::abs (exponent);

    return (int) std::lround (std::abs (std::log2 (ratio)));
}

/** floor (-log2 x) for 0 < x <= 1: the halving step of progress 1 - x. */
[[gnu::always_inline]] inline int halvingStep (double x) noexcept
{
    // x = m 2^e with m in [0.5, 1): -log2 x is 1 - e when m is 0.5 and lies strictly between -e
    // and 1 - e otherwise. Just above 0.5 the logarithm itself may round onto 1 - e, so there
    // it is asked, as it is for the smallest x.
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto biased = (int) (bits >> 52);
    const auto fraction = bits & 0xfffffffffffffull;  // m = (1 + fraction / 2^52) / 2
    constexpr std::uint64_t aboveHalf = std::uint64_t { 1 } << 30;  // m more than 2^-23 above 0.5

    if (biased > 0 && biased < 0x7ff)
    {
        const int e = biased - 1022;
        if (fraction == 0)
            return 1 - e;
        if (fraction > aboveHalf)
            return -e;
    }

    return (int) std::floor (-std::log2 (x));
}

/** log2 (endBeats / startBeats): exact for the note values, whose ratio is a power of two. */
double log2Ratio (const BuildShape& shape) noexcept
{
    const auto ratio = dividedBy (shape.endBeats, shape.startBeats);
    int exponent = 0;
    return isPowerOfTwo (ratio, exponent) ? (double) exponent : std::log2 (ratio);
}

/** The progress at a position, held to 0..1, for a double or a vector of them. */
template <typename Real>
[[gnu::always_inline]] inline Real progressAt (const BuildShape& shape, Real position) noexcept
{
    if (! (shape.lengthBeats > 0.0))
        return Real {} + 1.0;

    Real progress = dividedBy (position, shape.lengthBeats);
    progress = progress < 0.0 ? Real {} : progress;
    return progress > 1.0 ? Real {} + 1.0 : progress;
}

/** The Smooth motion's interval at this progress, startBeats x (endBeats / startBeats)^(progress^curvePower),
    for a double or a vector of them.

    It is worked out on every sample of a Smooth build, so the powers are taken as base-2
    exponentials of logarithms, 2^(log2 ratio x 2^(curvePower x log2 progress)), by their series,
    which also run four or two at a time (see intervalsAhead()). The result agrees with the
    powers to within a few units in the last place, a relative 1e-15, which moves a hit by a
    sample only if it falls within about 1e-12 of a sample boundary. */
template <typename Real>
[[gnu::always_inline]] inline Real smoothInterval (const BuildShape& shape, double ratioLog2, Real progress) noexcept
{
    // The usual curve of 0 % needs no power; progress 0 has no logarithm, and bends to 0.
    Real bent = progress;
    if (shape.curvePower != 1.0)
    {
        const Real powered = SeriesMath::exp2 (shape.curvePower * SeriesMath::log2 (progress));
        bent = progress > 0.0 ? powered : Real {};
    }

    return shape.startBeats * SeriesMath::exp2 (ratioLog2 * bent);
}

/** Smooth intervals at `count` positions, `Doubles` (a vector type) at a time. */
template <typename Doubles>
[[gnu::always_inline]] inline void smoothIntervalsAt (const BuildShape& shape, const double* positions,
                                                      double* intervals, int count) noexcept
{
    constexpr int lanes = (int) (sizeof (Doubles) / sizeof (double));
    const double ratioLog2 = log2Ratio (shape);

    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        Doubles lanePositions;
        std::memcpy (&lanePositions, positions + i, sizeof (lanePositions));
        const Doubles laneIntervals = smoothInterval (shape, ratioLog2, progressAt (shape, lanePositions));
        std::memcpy (intervals + i, &laneIntervals, sizeof (laneIntervals));
    }

    for (; i < count; ++i)
        intervals[i] = smoothInterval (shape, ratioLog2, progressAt (shape, positions[i]));
}

void smoothIntervalsBaseline (const BuildShape& shape, const double* positions, double* intervals, int count) noexcept
{
    smoothIntervalsAt<SeriesMath::TwoDoubles> (shape, positions, intervals, count);
}

// The same four at a time, built for AVX2 where the processor has it (see Avx2Dispatch.h).
#if KESTROVE_HAVE_AVX2_BUILD
KESTROVE_AVX2_BEGIN
void smoothIntervalsAvx2 (const BuildShape& shape, const double* positions, double* intervals, int count) noexcept
{
    smoothIntervalsAt<SeriesMath::FourDoubles> (shape, positions, intervals, count);
}
KESTROVE_AVX2_END
#endif

/** The interval of step j of n: startBeats moved j/n of the way to endBeats. */
double steppedInterval (const BuildShape& shape, int j, int n) noexcept
{
    if (j <= 0)
        return shape.startBeats;

    if (j >= n)
        return shape.endBeats;

    // Note values are powers of two apart, so halving (or doubling) j times is exact, where
    // a fractional power could land an ulp off the grid and break the hit alignment.
    const auto ratio = dividedBy (shape.endBeats, shape.startBeats);
    if (int exponent = 0; isPowerOfTwo (ratio, exponent))
        return j <= 64 ? shape.startBeats * powerOfTwo (ratio < 1.0 ? -j : j)
                       : std::ldexp (shape.startBeats, ratio < 1.0 ? -j : j);

    return shape.startBeats * std::pow (ratio, (double) j / (double) n);
}
} // namespace

void BuildTimeline::reset (const BuildShape& newShape, const GrooveSettings& newGroove) noexcept
{
    *this = BuildTimeline {};
    shape = newShape;
    groove = newGroove;
}

namespace
{
/** The note-value step in force at this progress, for a stepped motion with n > 0 steps. */
[[gnu::always_inline]] inline int stepAt (const BuildShape& shape, int n, double progress) noexcept
{
    // The usual curve of 0 % needs no power.
    const auto bent = shape.curvePower == 1.0 ? progress : std::pow (progress, shape.curvePower);

    if (shape.motion == evenSteps)
        return (int) (bent * (n + 1));

    return bent >= 1.0 ? n : halvingStep (1.0 - bent);
}
} // namespace

double BuildTimeline::currentInterval() const noexcept
{
    const auto progress = progressAt (shape, position);

    if (shape.motion == smoothMotion)
        return smoothInterval (shape, log2Ratio (shape), progress);

    const auto n = numberOfSteps (shape);
    if (n == 0)
        return shape.startBeats;

    return steppedInterval (shape, stepAt (shape, n, progress), n);
}

void BuildTimeline::intervalsAhead (double span, int count, double* positions, double* intervals,
                                    bool allowAvx2) const noexcept
{
    // The positions as the steps will reach them, by the same additions.
    double next = position;
    for (int i = 0; i < count; ++i)
    {
        positions[i] = next;
        next += span;
    }

    if (shape.motion == smoothMotion)
    {
       #if KESTROVE_HAVE_AVX2_BUILD
        if (allowAvx2 && processorHasAvx2())
        {
            smoothIntervalsAvx2 (shape, positions, intervals, count);
            return;
        }
       #else
        (void) allowAvx2;
       #endif
        smoothIntervalsBaseline (shape, positions, intervals, count);
        return;
    }

    // Stepped: the few note values the build steps through are worked out once, and each
    // position only finds its step.
    const auto n = numberOfSteps (shape);
    std::array<double, maxTabledSteps + 1> stepIntervals;
    if (n > maxTabledSteps)
    {
        auto probe = *this;
        for (int i = 0; i < count; ++i)
        {
            probe.position = positions[i];
            intervals[i] = probe.currentInterval();
        }
        return;
    }

    for (int j = 0; j <= n; ++j)
        stepIntervals[(size_t) j] = steppedInterval (shape, j, n);

    // A copy of the shape, which the stores below cannot alias, so its tests stay out of the loop.
    const BuildShape steps = shape;
    // Below step 0 is the start note value, beyond step n the end one, as steppedInterval() has it.
    const auto stepOf = [&] (double at) { return n == 0 ? 0 : std::clamp (stepAt (steps, n, progressAt (steps, at)), 0, n); };

    // Without a curve the step never falls as the position grows (each stage of stepAt() rounds
    // in order), so a stretch that starts and ends on one step is on it throughout: the usual
    // case, since a step lasts thousands of samples.
    if (count > 0 && span > 0.0 && steps.curvePower == 1.0)
        if (const int first = stepOf (positions[0]); first == stepOf (positions[count - 1]))
        {
            std::fill (intervals, intervals + count, stepIntervals[(size_t) first]);
            return;
        }

    for (int i = 0; i < count; ++i)
        intervals[i] = stepIntervals[(size_t) stepOf (positions[i])];
}

bool BuildTimeline::advanceMain (double span) noexcept
{
    return advanceMain (span, currentInterval());
}

void BuildTimeline::continueOnNewGrid (double intervalHere) noexcept
{
    if (stepInterval > 0.0)
    {
        // A new note value: continue on its grid, counted from the build's start, from the
        // first grid line not before here and never replaying the last hit.
        nextHit = std::ceil (position / intervalHere - gridTolerance) * intervalHere;
        if (lastHit + gridTolerance >= nextHit)
            nextHit += intervalHere;
    }

    stepInterval = intervalHere;
}

float BuildTimeline::stepBuild (double span) noexcept
{
    return stepBuild (span, currentInterval());
}

float BuildTimeline::levelOfMainHit (float levelSoFar, double interval) noexcept
{
    const auto hitIndex = hitCount++;
    const auto barPos = GroovePattern::barPosition (lastHit);

    // A main hit that sounds replaces a fill due in the same step: only one hit plays.
    float level = levelSoFar;
    if (! GroovePattern::isSkipped (groove, hitIndex, barPos))
        level = GroovePattern::accentLevel (groove, hitIndex);

    if (GroovePattern::schedulesFill (groove, hitIndex, barPos, interval))
        pendingFill = lastHit + interval * 0.5;

    return level;
}
