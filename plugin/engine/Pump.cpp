#include "Pump.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
/** fmod (x, period) / period for x >= 0: the position in the cycle. The rates' periods are
    powers of two, for which scaling, truncating and subtracting are each exact, so the result is
    the same without the division loop of fmod. */
double positionInCycle (double x, double period) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &period, sizeof (bits));
    const bool powerOfTwo = (bits & 0xfffffffffffffull) == 0 && (bits >> 52) > 0 && (bits >> 52) < 0x7ff;

    if (powerOfTwo && x >= 0.0 && x < 1.0e15)
    {
        const double cycles = x / period;
        return cycles - (double) (long long) cycles;  // below 2^63, so the cast truncates exactly
    }

    return std::fmod (x, period) / period;
}
} // namespace

Pump Pump::fromParameters (float depthPercent, float punchPercent, int rateIndex) noexcept
{
    Pump pump;
    pump.depth = depthPercent / 100.0f;
    pump.punch = punchPercent / 100.0f;
    pump.periodBeats = 4.0 / std::pow (2.0, rateIndex + 1);
    return pump;
}

float Pump::targetGain (double beatPosition) const noexcept
{
    if (depth <= 0.0f)
        return 1.0f;

    const double x = positionInCycle (beatPosition, periodBeats);

    // Full level during the punch and through the second half of the cycle.
    if (x < punch || x >= 0.5)
        return 1.0f;

    // From the drop at x = punch back up to full level at half the cycle, along a smoothstep.
    const float t = ((float) x - punch) / (0.5f - punch);
    return depth * t * t * (3.0f - 2.0f * t) + (1.0f - depth);
}

float Pump::smoothingCoefficient (double sampleRate) noexcept
{
    return (float) std::exp (-1.0 / (0.002 * sampleRate));
}
