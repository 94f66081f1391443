#include "Pump.h"

#include <cmath>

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

    const double x = std::fmod (beatPosition, periodBeats) / periodBeats;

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
