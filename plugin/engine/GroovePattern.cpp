#include "GroovePattern.h"

#include <cmath>

float GroovePattern::decisionNumber (int hitIndex, int variation, std::uint32_t decisionConstant) noexcept
{
    // Odd multipliers spread neighbouring indices and variations over the whole word; the
    // shift-multiply rounds that follow are a standard 32-bit integer finaliser.
    auto h = (static_cast<std::uint32_t> (hitIndex) * 0x85EBCA77u)
           ^ (static_cast<std::uint32_t> (variation) * 0x9E3779B1u)
           ^ decisionConstant;

    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;

    // The top 24 bits fit a float's mantissa exactly, so the result is below 1.
    constexpr float twoToMinus24 = 1.0f / 16777216.0f;
    return static_cast<float> (h >> 8) * twoToMinus24;
}

double GroovePattern::barPosition (double hitTime) noexcept
{
    return std::fmod (hitTime + barPositionTolerance, beatsPerBar);
}

bool GroovePattern::isSkipped (const GrooveSettings& groove, int hitIndex, double barPos) noexcept
{
    if (hitIndex <= 0 || barPos < barStartWindow)
        return false;

    // Strictly greater: a drawn 0 does not drop a hit at Skips 0 %.
    return groove.skips * skipShare > decisionNumber (hitIndex, groove.variation, skipDecisionConstant);
}

float GroovePattern::accentLevel (const GrooveSettings& groove, int hitIndex) noexcept
{
    return (hitIndex % 2 == 0) ? 1.0f : groove.altGain;
}

bool GroovePattern::schedulesFill (const GrooveSettings& groove, int hitIndex, double barPos,
                                   double intervalBeats) noexcept
{
    if (intervalBeats * 0.5 < shortestHalfIntervalForFills)
        return false;

    const auto chance = groove.fills * (barPos >= lastBeatStart ? fillChanceLastBeat : fillChanceInBar);
    return chance > decisionNumber (hitIndex, groove.variation, fillDecisionConstant);
}
