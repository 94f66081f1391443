/*
 * Turns control values into one block's pump settings and derives the level smoothing's
 * coefficient.
 */
#include "Pump.h"

#include <cmath>

Pump Pump::fromParameters (float depthPercent, float punchPercent, int rateIndex) noexcept
{
    Pump pump;
    pump.depth = depthPercent / 100.0f;
    pump.punch = punchPercent / 100.0f;
    pump.periodBeats = 4.0 / std::pow (2.0, rateIndex + 1);
    // Any other period leaves cyclesPerBeat at 0, so positionInCycle() falls back to fmod.
    if (isPowerOfTwo (pump.periodBeats))
        pump.cyclesPerBeat = 1.0 / pump.periodBeats;  // exact
    return pump;
}

float Pump::smoothingCoefficient (double sampleRate) noexcept
{
    // At 48 kHz: exp (-1 / 96), about 0.9896.
    return (float) std::exp (-1.0 / (0.002 * sampleRate));
}
