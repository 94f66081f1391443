#pragma once

#include "BuildTimeline.h"
#include "GroovePattern.h"

/** The build's shape and groove from the parameters' plain values (a choice as its index).

    The processor reads its parameter tree through these (readBuildShape(), readGroove()), and
    a tool that only has a saved state's values gets the same build from them. Pure and
    real-time safe.
*/
namespace BuildValues
{
/** length, startRate and endRate as choice indices, motion as its index, curve in %. */
BuildShape shapeFrom (float length, float startRate, float endRate, float motion, float curvePercent) noexcept;

/** fills and skips in %, altLevel in dB, variation as its number. */
GrooveSettings grooveFrom (float fillsPercent, float skipsPercent, float altLevelDb, float variation) noexcept;
} // namespace BuildValues
