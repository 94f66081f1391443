#include "BuildTimeline.h"

#include <cmath>

namespace
{
/** Grid and hit comparisons allow for the rounding that adding spans accumulates. */
constexpr double gridTolerance = 1e-9;

/** Number of note-value steps between the start and end intervals (0 to 6 for the
    parameters' note values, whose ratio is always a whole power of two). */
int numberOfSteps (const BuildShape& shape) noexcept
{
    return (int) std::lround (std::abs (std::log2 (shape.startBeats / shape.endBeats)));
}

/** The interval of step j of n: startBeats moved j/n of the way to endBeats. */
double steppedInterval (const BuildShape& shape, int j, int n) noexcept
{
    if (j <= 0)
        return shape.startBeats;

    if (j >= n)
        return shape.endBeats;

    // Note values are powers of two apart, so halving (or doubling) j times is exact, where
    // a fractional power could land an ulp off the grid and break the hit alignment.
    int exponent = 0;
    const auto ratio = shape.endBeats / shape.startBeats;
    if (std::frexp (ratio, &exponent) == 0.5)
        return std::ldexp (shape.startBeats, ratio < 1.0 ? -j : j);

    return shape.startBeats * std::pow (ratio, (double) j / (double) n);
}
} // namespace

void BuildTimeline::reset (const BuildShape& newShape, const GrooveSettings& newGroove) noexcept
{
    *this = BuildTimeline {};
    shape = newShape;
    groove = newGroove;
}

double BuildTimeline::currentInterval() const noexcept
{
    auto progress = shape.lengthBeats > 0.0 ? position / shape.lengthBeats : 1.0;
    progress = progress < 0.0 ? 0.0 : (progress > 1.0 ? 1.0 : progress);

    // The usual curve of 0 % needs no power.
    const auto bent = shape.curvePower == 1.0 ? progress : std::pow (progress, shape.curvePower);

    if (shape.motion == smoothMotion)
        return shape.startBeats * std::pow (shape.endBeats / shape.startBeats, bent);

    const auto n = numberOfSteps (shape);
    if (n == 0)
        return shape.startBeats;

    int j = 0;
    if (shape.motion == evenSteps)
        j = (int) (bent * (n + 1));
    else
        j = bent >= 1.0 ? n : (int) std::floor (-std::log2 (1.0 - bent));

    return steppedInterval (shape, j, n);
}

bool BuildTimeline::advanceMain (double span) noexcept
{
    return advanceMain (span, currentInterval());
}

bool BuildTimeline::advanceMain (double span, double intervalHere) noexcept
{
    bool hitFalls = false;

    if (shape.motion == smoothMotion)
    {
        if (smoothPhase <= 0.0)
        {
            hitFalls = true;
            smoothPhase += 1.0;
            lastHit = position;
        }

        smoothPhase -= span / intervalHere;
    }
    else
    {
        if (intervalHere != stepInterval)
        {
            if (stepInterval > 0.0)
            {
                // A new note value: continue on its grid, counted from the build's start,
                // from the first grid line not before here and never replaying the last hit.
                nextHit = std::ceil (position / intervalHere - gridTolerance) * intervalHere;
                if (lastHit + gridTolerance >= nextHit)
                    nextHit += intervalHere;
            }

            stepInterval = intervalHere;
        }

        if (nextHit < position + span)
        {
            hitFalls = true;
            lastHit = nextHit;
            nextHit += intervalHere;
        }
    }

    position += span;
    return hitFalls;
}

float BuildTimeline::stepBuild (double span) noexcept
{
    const auto interval = currentInterval();

    float level = 0.0f;
    if (pendingFill >= 0.0 && pendingFill < position + span)
    {
        pendingFill = -1.0;
        level = GroovePattern::fillLevel;
    }

    if (! advanceMain (span, interval))
        return level;

    const auto hitIndex = hitCount++;
    const auto barPos = GroovePattern::barPosition (lastHit);

    // A main hit that sounds replaces a fill due in the same step: only one hit plays.
    if (! GroovePattern::isSkipped (groove, hitIndex, barPos))
        level = GroovePattern::accentLevel (groove, hitIndex);

    if (GroovePattern::schedulesFill (groove, hitIndex, barPos, interval))
        pendingFill = lastHit + interval * 0.5;

    return level;
}
