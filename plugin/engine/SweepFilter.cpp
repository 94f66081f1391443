/*
 * Turns the sweep settings and the build's progress into an amount, the amount into a cutoff, and
 * that into filter coefficients.
 */
#include "SweepFilter.h"

#include <cmath>

SweepFilter SweepFilter::fromParameters (float filterRisePercent, int filterTypeIndex) noexcept
{
    SweepFilter sweep;
    sweep.rise = filterRisePercent / 100.0f;
    // An index other than 1 falls back to high-pass.
    sweep.type = filterTypeIndex == lowPass ? lowPass : highPass;
    return sweep;
}

float SweepFilter::amount (float progress) const noexcept
{
    // Rise -0.5 at progress 0.25 gives 0.75 x 0.5 = 0.375.
    return rise >= 0.0f ? rise * progress
                        : (1.0f - progress) * -rise;
}

float SweepFilter::cutoffHz (float progress) const noexcept
{
    // Equal steps in a are equal frequency ratios: low-pass at 0.5 gives 20000 / 10 = 2000 Hz.
    const float a = amount (progress);

    // High-pass: 20 Hz x 150^a, up to 3 kHz. Low-pass: 20 kHz / 100^a, down to 200 Hz.
    return type == lowPass ? 20000.0f / std::pow (100.0f, a)
                           : 20.0f * std::pow (150.0f, a);
}

void SweepFilter::setCoefficients (SvfFilter& filter, float progress, double sampleRate) const noexcept
{
    filter.setCutoff (cutoffHz (progress), SvfFilter::butterworthDamping, (float) sampleRate);
}
