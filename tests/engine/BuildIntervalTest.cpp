#include "engine/BuildTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
/** The interval at a position as the formulas give it: logarithms for the number of steps and
    the halving step, powers for the curve and the glide, ldexp for the stepped note values. */
double intervalByTheFormulas (const BuildShape& shape, double position)
{
    auto progress = shape.lengthBeats > 0.0 ? position / shape.lengthBeats : 1.0;
    progress = progress < 0.0 ? 0.0 : (progress > 1.0 ? 1.0 : progress);
    const auto bent = shape.curvePower == 1.0 ? progress : std::pow (progress, shape.curvePower);

    if (shape.motion == smoothMotion)
        return shape.startBeats * std::pow (shape.endBeats / shape.startBeats, bent);

    const auto n = (int) std::lround (std::abs (std::log2 (shape.startBeats / shape.endBeats)));
    if (n == 0)
        return shape.startBeats;

    int j = shape.motion == evenSteps ? (int) (bent * (n + 1))
                                      : (bent >= 1.0 ? n : (int) std::floor (-std::log2 (1.0 - bent)));
    if (j <= 0)
        return shape.startBeats;
    if (j >= n)
        return shape.endBeats;

    int exponent = 0;
    const auto ratio = shape.endBeats / shape.startBeats;
    if (std::frexp (ratio, &exponent) == 0.5)
        return std::ldexp (shape.startBeats, ratio < 1.0 ? -j : j);
    return shape.startBeats * std::pow (ratio, (double) j / (double) n);
}

/** Relative difference allowed between Smooth's interval and the powers: sixteen ulps. */
constexpr double smoothTolerance = 16.0 * 2.220446049250313e-16;

TEST (BuildInterval, EqualsTheFormulasForEveryShapeAndPosition)
{
    // Every note value pair of the parameters, slowing builds too, a ratio that is no power of
    // two, every motion and a spread of curves; positions on the audio path's and the display's
    // steps, and just around every halving boundary.
    const double noteValues[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.3 };
    const double curvePowers[] = { 0.25, 0.5, 1.0, 1.7, 4.0 };
    std::vector<double> fractions;
    for (int i = 0; i <= 4000; ++i)
        fractions.push_back (i / 4000.0);
    for (int k = 1; k <= 8; ++k)
        for (const double nudge : { -1.0e-15, -1.0e-12, 0.0, 1.0e-12, 1.0e-15 })
            fractions.push_back (1.0 - std::ldexp (1.0, -k) + nudge);

    int compared = 0;
    for (const double start : noteValues)
        for (const double end : noteValues)
            for (const int motion : { evenSteps, halvingSteps, smoothMotion })
                for (const double curvePower : curvePowers)
                {
                    BuildTimeline timeline;
                    timeline.shape = { 32.0, start, end, curvePower, motion };

                    for (const double fraction : fractions)
                    {
                        timeline.position = fraction * timeline.shape.lengthBeats;
                        const auto expected = intervalByTheFormulas (timeline.shape, timeline.position);
                        // The stepped note values sit on a grid and must be exact; Smooth takes its
                        // powers through logarithms, which may round a few ulps apart.
                        const auto allowed = motion == smoothMotion ? smoothTolerance * expected : 0.0;
                        ASSERT_NEAR (timeline.currentInterval(), expected, allowed)
                            << start << " to " << end << ", motion " << motion << ", curve power " << curvePower
                            << ", position " << timeline.position;
                        ++compared;
                    }
                }

    EXPECT_GT (compared, 1000000);
}

TEST (BuildInterval, SmoothBuildsHitOnTheSameSamplesAsThePowersGive)
{
    // What the rounding of the interval could change is when a hit falls: whole Smooth builds
    // on the audio path (48 kHz, 140 BPM, one step per sample), every curve from -100 % to
    // +100 % and accelerating and slowing, give the same hit samples either way.
    const double span = 140.0 / 60.0 / 48000.0;
    for (const double curvePercent : { -100.0, -60.0, -25.0, 0.0, 40.0, 100.0 })
        for (const auto& [start, end] : { std::pair { 1.0, 0.125 }, std::pair { 0.25, 0.0625 }, std::pair { 0.125, 1.0 } })
        {
            const BuildShape shape { 32.0, start, end, std::pow (2.0, 2.0 * curvePercent / 100.0), smoothMotion };
            BuildTimeline timeline, byTheFormulas;
            timeline.shape = byTheFormulas.shape = shape;

            int hits = 0;
            for (int sample = 0; timeline.position < shape.lengthBeats; ++sample)
            {
                const bool hit = timeline.advanceMain (span);
                const bool expected = byTheFormulas.advanceMain (span, intervalByTheFormulas (shape, byTheFormulas.position));
                ASSERT_EQ (hit, expected) << "curve " << curvePercent << " %, " << start << " to " << end << ", sample " << sample;
                hits += hit ? 1 : 0;
            }
            EXPECT_GT (hits, 20);
        }
}
} // namespace

namespace
{
TEST (BuildInterval, IntervalsAheadAreThoseTheStepsFind)
{
    // Four (where this processor has AVX2) or two at a time for Smooth, from a table of the
    // note values otherwise:
    // the same bits as currentInterval() at each position the steps reach, for every motion,
    // curves either way, from the build's start, from an awkward position, from just before a step
    // changes (at 6.4 beats for even steps of five, at 16 for halving ones) and past the end,
    // in counts that leave a remainder.
    const double span = 140.0 / 60.0 / 44100.0;
    const auto check = [span] (const BuildShape& shape, double startPosition, int count, bool allowAvx2)
    {
        BuildTimeline timeline;
        timeline.shape = shape;
        timeline.position = startPosition;

        double positions[64], intervals[64];
        timeline.intervalsAhead (span, count, positions, intervals, allowAvx2);

        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ (positions[i], timeline.position) << i;
            ASSERT_EQ (intervals[i], timeline.currentInterval())
                << "motion " << shape.motion << ", curve power " << shape.curvePower << ", from " << startPosition
                << ", step " << i << (allowAvx2 ? "" : ", baseline instructions");
            timeline.advanceMain (span, intervals[i]);
        }
    };

    // Accelerating, slowing, one note value throughout, and a ratio that is no power of two.
    const std::pair<double, double> noteValues[] = { { 1.0, 0.0625 }, { 0.125, 1.0 }, { 0.5, 0.5 }, { 1.0, 0.3 } };
    for (const auto& [start, end] : noteValues)
        for (const int motion : { evenSteps, halvingSteps, smoothMotion })
            for (const double curvePower : { 0.25, 0.7, 1.0, 4.0 })
                for (const double startPosition : { 0.0, 3.123456789, 6.3999, 15.9999, 31.9999, 40.0 })
                    for (const int count : { 1, 2, 3, 63, 64 })
                        for (const bool allowAvx2 : { true, false })
                            check ({ 32.0, start, end, curvePower, motion }, startPosition, count, allowAvx2);
}
} // namespace
