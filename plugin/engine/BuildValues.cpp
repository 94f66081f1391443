#include "BuildValues.h"

#include <cmath>

namespace
{
/** A bar is four beats; note value 1/N lasts 4/N beats. */
constexpr double beatsPerBar = 4.0;

/** The first `endRate` choice is "1/8", three halvings below a whole note. */
constexpr int endRateFirstHalving = 3;

/** A choice parameter's plain value is its index; a value between indices truncates. */
int choiceIndex (float plainValue) noexcept
{
    return static_cast<int> (plainValue);
}
} // namespace

BuildShape BuildValues::shapeFrom (float length, float startRate, float endRate, float motion, float curvePercent) noexcept
{
    BuildShape shape;
    shape.lengthBeats = std::ldexp (beatsPerBar, choiceIndex (length));   // 4 x 2^i
    shape.startBeats = std::ldexp (beatsPerBar, -choiceIndex (startRate));  // 4 / 2^i
    shape.endBeats = std::ldexp (beatsPerBar, -(choiceIndex (endRate) + endRateFirstHalving));
    shape.motion = choiceIndex (motion);

    // Curve -100 % to +100 % bends progress by a power of 1/4 to 4; 0 % leaves it straight.
    shape.curvePower = std::pow (2.0, 2.0 * (double) curvePercent / 100.0);
    return shape;
}

GrooveSettings BuildValues::grooveFrom (float fillsPercent, float skipsPercent, float altLevelDb, float variation) noexcept
{
    constexpr float percentPerUnit = 100.0f;
    constexpr float silenceDb = -100.0f;  // at or below this the alternate hits are silent

    GrooveSettings groove;
    groove.fills = fillsPercent / percentPerUnit;
    groove.skips = skipsPercent / percentPerUnit;
    groove.altGain = altLevelDb <= silenceDb ? 0.0f : std::pow (10.0f, altLevelDb / 20.0f);
    groove.variation = static_cast<int> (variation);
    return groove;
}
