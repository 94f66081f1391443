#include "SvfFilter.h"

#include <cmath>

void SvfFilter::setCutoff (float fc, float damping, float sampleRate) noexcept
{
    constexpr float lowestCutoff = 10.0f;
    // Below Nyquist with room to spare: tan() grows without bound as fc nears sr / 2.
    const float highestCutoff = 0.45f * sampleRate;

    if (! (fc >= lowestCutoff))  // also catches NaN
        fc = lowestCutoff;
    else if (fc > highestCutoff)
        fc = highestCutoff;

    constexpr float pi = 3.14159265358979f;
    const float g = std::tan (pi * fc / sampleRate);

    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}
