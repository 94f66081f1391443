#pragma once

#include "SweepFilter.h"

/** The sweep filter over both channels at once: the same as SweepFilter::process() on the left
    and then the right filter, sample by sample, with the same bits out and the same states left.

    Layout. One four-float vector holds the left channel's value in lane 0 and the right's in
    lane 1; lanes 2 and 3 idle at zero. Every step of SvfFilter::process() becomes one vector
    operation for both channels, so the two filters' chains, which are serial from sample to
    sample, run side by side in one register rather than in two streams of scalar instructions.

    Exact: each lane does the operations of SvfFilter::process(), in its order, in single
    precision; vector arithmetic rounds lane by lane as the scalar arithmetic does, and the
    flush-to-zero mode that processBlock sets covers both alike. The baseline instructions have
    no fused multiply-add, so nothing here fuses, as nothing in the scalar form does.

    Audio thread: no allocation, no locks.
*/
namespace StereoSweep
{
/** Four floats, of which lanes 0 (left) and 1 (right) are used: the width of one SSE2 register. */
using ChannelLanes = float __attribute__ ((vector_size (4 * sizeof (float))));

/** Filters left[0, count) and right[0, count) in place through leftFilter and rightFilter. */
template <bool lowPassOutput>
inline void filterChannels (SvfFilter& leftFilter, SvfFilter& rightFilter, float* left, float* right, int count) noexcept
{
    const auto both = [] (float l, float r) { return ChannelLanes { l, r, 0.0f, 0.0f }; };

    const ChannelLanes k = both (leftFilter.k, rightFilter.k);
    const ChannelLanes a1 = both (leftFilter.a1, rightFilter.a1);
    const ChannelLanes a2 = both (leftFilter.a2, rightFilter.a2);
    const ChannelLanes a3 = both (leftFilter.a3, rightFilter.a3);
    ChannelLanes ic1eq = both (leftFilter.ic1eq, rightFilter.ic1eq);
    ChannelLanes ic2eq = both (leftFilter.ic2eq, rightFilter.ic2eq);

    for (int i = 0; i < count; ++i)
    {
        const ChannelLanes x = both (left[i], right[i]);
        const ChannelLanes d = x - ic2eq;
        const ChannelLanes bp = a1 * ic1eq + a2 * d;
        const ChannelLanes lp = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * bp - ic1eq;
        ic2eq = 2.0f * lp - ic2eq;

        const ChannelLanes out = lowPassOutput ? lp : x - k * bp - lp;
        left[i] = out[0];
        right[i] = out[1];
    }

    leftFilter.ic1eq = ic1eq[0];
    rightFilter.ic1eq = ic1eq[1];
    leftFilter.ic2eq = ic2eq[0];
    rightFilter.ic2eq = ic2eq[1];
}

/** The sweep's output (low-pass or high-pass, by its type) of both channels, in place. */
inline void process (const SweepFilter& sweep, SvfFilter& leftFilter, SvfFilter& rightFilter,
                     float* left, float* right, int count) noexcept
{
    if (sweep.type == SweepFilter::lowPass)
        filterChannels<true> (leftFilter, rightFilter, left, right, count);
    else
        filterChannels<false> (leftFilter, rightFilter, left, right, count);
}
} // namespace StereoSweep
