#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/** The tempo-synced level pump of the output stage: after each beat of its rate the level
    drops to 1 - depth and swells back along an S-curve to full level at half the cycle.

    The cycle is counted in beats from the build's start (the processor's `beatClock`), not
    from the host's bar position. The processor holds the smoothed level (`pumpGain`) and its
    smoothing coefficient; this struct holds one block's settings.
*/
struct Pump
{
    float depth = 0.0f;        ///< 0 to 1: how far the level drops
    float punch = 0.08f;       ///< 0 to 0.4: part of the cycle held at full level before the drop
    double periodBeats = 1.0;  ///< length of one cycle in beats
    /** 1 / periodBeats where fromParameters() has found it exact (the rates' periods are powers
        of two), else 0: the per-sample position in the cycle then takes a multiplication, not
        a division. */
    double cyclesPerBeat = 0.0;

    /** The block's settings from `pumpDepth` (%), `pumpPunch` (%) and the `pumpRate` index
        ("1/2" 2 beats, "1/4" 1 beat, "1/8" 0.5, "1/16" 0.25). */
    static Pump fromParameters (float depthPercent, float punchPercent, int rateIndex) noexcept;

    /** The unsmoothed level at a beat position. Inline: the output stage asks for it on
        every sample. */
    float targetGain (double beatPosition) const noexcept
    {
        if (depth <= 0.0f)
            return 1.0f;

        const double x = positionInCycle (beatPosition, periodBeats, cyclesPerBeat);

        // Full level during the punch and through the second half of the cycle.
        if (x < punch || x >= 0.5)
            return 1.0f;

        // From the drop at x = punch back up to full level at half the cycle, along a smoothstep.
        const float t = ((float) x - punch) / (0.5f - punch);
        return depth * t * t * (3.0f - 2.0f * t) + (1.0f - depth);
    }

    /** fmod (x, period) / period for x >= 0: the position in the cycle. The rates' periods are
        powers of two, for which scaling, truncating and subtracting are each exact, so the
        result is the same without the division loop of fmod; scaling by the exact reciprocal
        (`inversePeriod`, 0 when it is not known) is the same as dividing. */
    static double positionInCycle (double x, double period, double inversePeriod = 0.0) noexcept
    {
        if (x >= 0.0 && x < 1.0e15 && (inversePeriod != 0.0 || isPowerOfTwo (period)))
        {
            const double cycles = inversePeriod != 0.0 ? x * inversePeriod : x / period;
            return cycles - (double) (long long) cycles;  // below 2^63, so the cast truncates exactly
        }

        return std::fmod (x, period) / period;
    }

    /** Whether x is a whole power of two (positive and normal). */
    static bool isPowerOfTwo (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return (bits & 0xfffffffffffffull) == 0 && (bits >> 52) > 0 && (bits >> 52) < 0x7ff;
    }

    /** The per-sample coefficient of the one-pole smoothing, a 2 ms time constant that
        softens the drop. */
    static float smoothingCoefficient (double sampleRate) noexcept;

    /** One step of the smoothing from the current level towards a target. In single precision
        the glide stalls a few ulps short of its target (0.999997 on the way back to full level);
        a step that no longer moves the level lands it on the target. */
    static float smooth (float current, float target, float coefficient) noexcept
    {
        const float next = (current - target) * coefficient + target;
        return next == current ? target : next;
    }
};
