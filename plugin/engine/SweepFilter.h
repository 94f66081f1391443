#pragma once

#include "../voices/SvfFilter.h"

/** The output stage's filter sweep: one block's settings of "Filter Sweep" and "Filter Type",
    and the rule that turns the build's progress into a cutoff.

    A positive sweep closes the filter in as the build rises (a high-pass climbing from 20 Hz
    to 3 kHz, or a low-pass falling from 20 kHz to 200 Hz); a negative one starts filtered and
    opens up to the full band. The filters themselves are plain SvfFilter records, one per
    channel, owned by the processor; their states carry on across coefficient changes.
*/
struct SweepFilter
{
    enum Type : int
    {
        highPass = 0,
        lowPass = 1
    };

    float rise = 0.0f;      ///< `filterRise` / 100, -1 to 1
    int type = highPass;    ///< `filterType` index

    static SweepFilter fromParameters (float filterRisePercent, int filterTypeIndex) noexcept;

    /** How far the filter has closed in, 0 (open) to 1, at a build progress of 0 to 1. */
    float amount (float progress) const noexcept;

    /** The cutoff in Hz at a build progress; still 20 Hz or 20 kHz at amount 0. */
    float cutoffHz (float progress) const noexcept;

    /** Gives a filter the coefficients for a build progress, at Q 0.707, keeping its state. */
    void setCoefficients (SvfFilter& filter, float progress, double sampleRate) const noexcept;

    /** Filters one sample: the low-pass or high-pass output, by type. */
    float process (SvfFilter& filter, float x) const noexcept
    {
        const auto outputs = filter.process (x);
        return type == lowPass ? outputs.low : outputs.high;
    }
};
