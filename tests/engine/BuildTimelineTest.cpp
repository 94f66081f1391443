#include "BuildRuns.h"

#include <gtest/gtest.h>

#include <vector>

using namespace buildruns;

namespace
{
/** Hit times from start (inclusive) to end (exclusive) at a fixed spacing. */
void appendGrid (std::vector<double>& times, double start, double end, double spacing)
{
    for (auto t = start; t < end; t += spacing)
        times.push_back (t);
}

std::vector<double> mainHitTimes (const BuildRun& run)
{
    std::vector<double> times;
    for (const auto& hit : run.mainHits)
        times.push_back (hit.time);
    return times;
}
} // namespace

//==============================================================================
// The default shape: 8 bars from "1/4" to "1/32", stepped by both motions and at both spans.

struct DefaultShapeCase
{
    int motion;
    double span;
    int expectedHits;
};

std::ostream& operator<< (std::ostream& os, const DefaultShapeCase& c)
{
    return os << motionName (c.motion) << (c.span == audioSpan ? ", one sample per step" : ", 1/960 beat per step");
}

class DefaultShapeHits : public testing::TestWithParam<DefaultShapeCase> {};

TEST_P (DefaultShapeHits, CountsEveryMainHitOnce)
{
    const auto& c = GetParam();
    const auto run = runBuild (makeShape (8, 4, 32, c.motion), {}, c.span);

    EXPECT_EQ (countMainHits (run), c.expectedHits);
    EXPECT_EQ (countSounding (run), c.expectedHits);  // neutral groove: every hit sounds, no fills

    for (const auto& step : run.played)
        EXPECT_EQ (step.level, 1.0f) << "at beat " << step.stepStart;

    ASSERT_FALSE (run.mainHits.empty());
    EXPECT_EQ (run.mainHits.front().time, 0.0);
}

INSTANTIATE_TEST_SUITE_P (BuildTimeline, DefaultShapeHits, testing::Values (
    DefaultShapeCase { halvingSteps, audioSpan, 80 },
    DefaultShapeCase { halvingSteps, displaySpan, 80 },
    DefaultShapeCase { evenSteps, audioSpan, 120 },
    DefaultShapeCase { evenSteps, displaySpan, 120 },
    DefaultShapeCase { smoothMotion, audioSpan, 108 },
    DefaultShapeCase { smoothMotion, displaySpan, 108 }));

TEST (BuildTimeline, DefaultHalvingBuildHitsExactlyTheNoteValueGrid)
{
    std::vector<double> expected;
    appendGrid (expected, 0.0, 16.0, 1.0);     // 4 bars of 1/4
    appendGrid (expected, 16.0, 24.0, 0.5);    // 2 bars of 1/8
    appendGrid (expected, 24.0, 28.0, 0.25);   // 1 bar of 1/16
    appendGrid (expected, 28.0, 32.0, 0.125);  // 1 bar of 1/32
    ASSERT_EQ (expected.size(), 80u);

    for (const auto span : { audioSpan, displaySpan })
    {
        const auto run = runBuild (makeShape (8, 4, 32, halvingSteps), {}, span);
        EXPECT_EQ (mainHitTimes (run), expected) << "span " << span;

        // Each hit plays in the step that contains it.
        for (const auto& step : run.played)
        {
            EXPECT_LE (step.stepStart, step.mainHitTime);
            EXPECT_LT (step.mainHitTime, step.stepStart + span);
        }
    }
}

TEST (BuildTimeline, DefaultEvenBuildSpendsEightBeatsOnEachNoteValue)
{
    std::vector<double> expected;
    appendGrid (expected, 0.0, 8.0, 1.0);
    appendGrid (expected, 8.0, 16.0, 0.5);
    appendGrid (expected, 16.0, 24.0, 0.25);
    appendGrid (expected, 24.0, 32.0, 0.125);

    EXPECT_EQ (mainHitTimes (runBuild (makeShape (8, 4, 32, evenSteps))), expected);
}

TEST (BuildTimeline, SmoothBuildGlidesFromStartToEndInterval)
{
    const auto run = runBuild (makeShape (8, 4, 32, smoothMotion));
    ASSERT_GE (run.mainHits.size(), 3u);

    // Gaps shrink all the way, from about one beat to about an eighth of a beat.
    for (size_t i = 2; i < run.mainHits.size(); ++i)
    {
        const auto gap = run.mainHits[i].time - run.mainHits[i - 1].time;
        const auto previousGap = run.mainHits[i - 1].time - run.mainHits[i - 2].time;
        EXPECT_LE (gap, previousGap + audioSpan) << "hit " << i;
    }

    const auto firstGap = run.mainHits[1].time - run.mainHits[0].time;
    const auto lastGap = run.mainHits.back().time - run.mainHits[run.mainHits.size() - 2].time;
    EXPECT_NEAR (firstGap, 1.0, 0.05);    // the glide has already begun by the second hit
    EXPECT_NEAR (lastGap, 0.125, 0.005);
}

//==============================================================================
// Intervals of other shapes, read from currentInterval along the build.

struct IntervalCase
{
    const char* name;
    BuildShape shape;
    double beat;
    double expectedInterval;
};

std::ostream& operator<< (std::ostream& os, const IntervalCase& c) { return os << c.name << " at beat " << c.beat; }

class IntervalAlongBuild : public testing::TestWithParam<IntervalCase> {};

TEST_P (IntervalAlongBuild, MatchesTheNoteValueInForce)
{
    const auto& c = GetParam();
    BuildTimeline timeline;
    timeline.reset (c.shape, {});
    timeline.position = c.beat;
    EXPECT_DOUBLE_EQ (timeline.currentInterval(), c.expectedInterval) << c.shape;
}

INSTANTIATE_TEST_SUITE_P (BuildTimeline, IntervalAlongBuild, testing::Values (
    // Halving steps over 32 beats, curve 0: the halves 16, 8, 4, 4.
    IntervalCase { "halving", makeShape (8, 4, 32, halvingSteps), 15.999, 1.0 },
    IntervalCase { "halving", makeShape (8, 4, 32, halvingSteps), 16.0, 0.5 },
    IntervalCase { "halving", makeShape (8, 4, 32, halvingSteps), 27.999, 0.25 },
    IntervalCase { "halving", makeShape (8, 4, 32, halvingSteps), 28.0, 0.125 },
    // Past its length a build keeps the end note value.
    IntervalCase { "halving past the end", makeShape (8, 4, 32, halvingSteps), 100.0, 0.125 },
    IntervalCase { "smooth past the end", makeShape (8, 4, 32, smoothMotion), 40.0, 0.125 },
    IntervalCase { "smooth at the start", makeShape (8, 4, 32, smoothMotion), 0.0, 1.0 },
    // Smooth is exponential: half way through it is the geometric mean, 1/2^1.5.
    IntervalCase { "smooth half way", makeShape (8, 4, 32, smoothMotion), 16.0, 1.0 / std::pow (2.0, 1.5) },
    // Curve +100 % (power 4) holds the first note value until 0.5^(1/4) of the build, 26.9 beats.
    IntervalCase { "halving, curve +100 %", makeShape (8, 4, 32, halvingSteps, 100.0), 26.9, 1.0 },
    IntervalCase { "halving, curve +100 %", makeShape (8, 4, 32, halvingSteps, 100.0), 26.92, 0.5 },
    // Curve -100 % (power 1/4) leaves it at 0.5^4 of the build, beat 2.
    IntervalCase { "halving, curve -100 %", makeShape (8, 4, 32, halvingSteps, -100.0), 1.999, 1.0 },
    IntervalCase { "halving, curve -100 %", makeShape (8, 4, 32, halvingSteps, -100.0), 2.0, 0.5 },
    // Start equal to end: one interval throughout, both stepped motions.
    IntervalCase { "1/8 to 1/8, halving", makeShape (8, 8, 8, halvingSteps), 31.0, 0.5 },
    IntervalCase { "1/8 to 1/8, even", makeShape (8, 8, 8, evenSteps), 31.0, 0.5 },
    // A slowing build doubles its interval.
    IntervalCase { "1/16 to 1/8", makeShape (4, 16, 8, halvingSteps), 7.999, 0.25 },
    IntervalCase { "1/16 to 1/8", makeShape (4, 16, 8, halvingSteps), 8.0, 0.5 },
    // The widest range, six steps: "1/1" to "1/64" with Even steps, 7 stretches of 128/7 beats.
    IntervalCase { "1/1 to 1/64, even", makeShape (32, 1, 64, evenSteps), 128.0 / 7.0 * 3.5, 0.5 },
    IntervalCase { "1/1 to 1/64, even", makeShape (32, 1, 64, evenSteps), 127.9, 0.0625 }));

TEST (BuildTimeline, StartEqualToEndPlaysOneConstantInterval)
{
    const auto run = runBuild (makeShape (8, 8, 8, halvingSteps));
    std::vector<double> expected;
    appendGrid (expected, 0.0, 32.0, 0.5);
    EXPECT_EQ (mainHitTimes (run), expected);
}

TEST (BuildTimeline, SlowingBuildPlaysQuarterBeatsThenHalfBeats)
{
    const auto run = runBuild (makeShape (4, 16, 8, halvingSteps));
    std::vector<double> expected;
    appendGrid (expected, 0.0, 8.0, 0.25);
    appendGrid (expected, 8.0, 16.0, 0.5);
    EXPECT_EQ (mainHitTimes (run), expected);
}

TEST (BuildTimeline, CurveDecidesWhereTheOneBeatHitsEnd)
{
    struct Case
    {
        double curvePercent;
        double lastOneBeatGapStartsAt;  // the hit after which gaps fall below a beat
    };

    // +100 %: the interval halves at 26.9, whose next half-beat grid line is 27; so the
    // one-beat gaps run to beat 27. -100 %: the halving falls on beat 2 itself.
    for (const auto c : { Case { 100.0, 26.0 }, Case { -100.0, 1.0 } })
    {
        const auto times = mainHitTimes (runBuild (makeShape (8, 4, 32, halvingSteps, c.curvePercent)));
        ASSERT_GE (times.size(), 3u);

        size_t i = 1;
        while (i < times.size() && times[i] - times[i - 1] == 1.0)
            ++i;

        EXPECT_EQ (times[i - 1], c.lastOneBeatGapStartsAt + 1.0) << "curve " << c.curvePercent;
        EXPECT_EQ (times[i] - times[i - 1], 0.5) << "curve " << c.curvePercent;
    }
}

//==============================================================================
// Re-alignment after the interval changes mid-build, made as the processor does it: the
// shape is written over the running timeline at a block boundary.

struct RealignCase
{
    const char* name;
    double oldInterval;
    double newInterval;
    double changeAt;  ///< block boundary where the new shape is written
    double span;      ///< step span up to the change
    double expectedLastHit;
    double expectedNextHit;
};

std::ostream& operator<< (std::ostream& os, const RealignCase& c) { return os << c.name; }

class RealignAfterShapeChange : public testing::TestWithParam<RealignCase> {};

TEST_P (RealignAfterShapeChange, ContinuesOnTheNewGridFromTheBuildStart)
{
    const auto& c = GetParam();
    BuildTimeline timeline;
    timeline.reset (constantShape (c.oldInterval), {});

    BuildRun before;
    stepUntil (timeline, c.span, c.changeAt, before);
    ASSERT_FALSE (before.mainHits.empty());
    EXPECT_EQ (before.mainHits.back().time, c.expectedLastHit);

    timeline.shape = constantShape (c.newInterval);  // next block: new shape, same state

    BuildRun after;
    stepUntil (timeline, audioSpan, c.changeAt + 4.0, after);
    ASSERT_GE (after.mainHits.size(), 2u);
    EXPECT_EQ (after.mainHits[0].time, c.expectedNextHit);
    EXPECT_EQ (after.mainHits[1].time, c.expectedNextHit + c.newInterval);
    EXPECT_EQ (after.mainHits[0].index, before.mainHits.back().index + 1);
}

INSTANTIATE_TEST_SUITE_P (BuildTimeline, RealignAfterShapeChange, testing::Values (
    RealignCase { "faster, change off the new grid", 1.0, 0.5, 2.3, audioSpan, 2.0, 2.5 },
    RealignCase { "much faster, change off the new grid", 1.0, 0.125, 2.01, audioSpan, 2.0, 2.125 },
    RealignCase { "faster, grid line not yet reached", 1.0, 0.25, 2.7, audioSpan, 2.0, 2.75 },
    RealignCase { "slower, not back to the old hit", 0.5, 1.0, 2.3, audioSpan, 2.0, 3.0 },
    RealignCase { "slower from a finer grid", 0.25, 0.5, 2.3, audioSpan, 2.25, 2.5 },
    // Stepping exactly onto a grid line of the new interval: that line is the next hit.
    RealignCase { "faster, change on a new grid line", 1.0, 0.5, 2.5, 0.125, 2.0, 2.5 }));

TEST (BuildTimeline, ChangeJustAfterAHitOnBothGridsDoesNotReplayIt)
{
    // The hit at beat 2 lies on the old and the new grid; the change takes effect a hair
    // after it, within the grid tolerance, where the new grid line rounds back to 2.
    BuildTimeline timeline;
    timeline.reset (constantShape (0.5), {});

    BuildRun before;
    stepUntil (timeline, 0.25, 1.75, before);
    timeline.stepBuild (0.25 - 5e-11);
    ASSERT_GT (timeline.stepBuild (1e-10), 0.0f);
    ASSERT_EQ (timeline.lastHit, 2.0);
    ASSERT_GT (timeline.position, 2.0);

    timeline.shape = constantShape (1.0);

    BuildRun after;
    stepUntil (timeline, audioSpan, 5.0, after);
    ASSERT_FALSE (after.mainHits.empty());
    EXPECT_EQ (after.mainHits[0].time, 3.0);
}

//==============================================================================

TEST (BuildTimeline, ResetStartsAFreshBuildWhateverCameBefore)
{
    const auto shape = makeShape (8, 4, 32, halvingSteps);
    const auto groove = makeGroove (0.5f, 0.5f, 0.5f, 7);

    BuildTimeline used;
    used.reset (makeShape (2, 16, 64, smoothMotion), makeGroove (1.0f, 1.0f, 0.0f, 3));
    BuildRun ignored;
    stepUntil (used, audioSpan, 5.3, ignored);

    used.reset (shape, groove);
    EXPECT_EQ (used.position, 0.0);
    EXPECT_EQ (used.nextHit, 0.0);
    EXPECT_EQ (used.lastHit, -1.0);
    EXPECT_EQ (used.smoothPhase, 0.0);
    EXPECT_EQ (used.stepInterval, 0.0);
    EXPECT_EQ (used.hitCount, 0);
    EXPECT_EQ (used.pendingFill, -1.0);
    EXPECT_EQ (used.shape.motion, shape.motion);
    EXPECT_EQ (used.groove.variation, groove.variation);
}

TEST (BuildTimeline, AdvanceMainAloneFindsTheBareHits)
{
    // advanceMain knows nothing of the groove: the same hits, with skips and fills set.
    for (const auto motion : { evenSteps, halvingSteps, smoothMotion })
    {
        BuildTimeline timeline;
        timeline.reset (makeShape (8, 4, 32, motion), makeGroove (1.0f, 1.0f, 0.0f, 5));

        std::vector<double> times;
        while (timeline.position + audioSpan <= timeline.shape.lengthBeats)
            if (timeline.advanceMain (audioSpan))
                times.push_back (timeline.lastHit);

        EXPECT_EQ (times, mainHitTimes (runBuild (makeShape (8, 4, 32, motion)))) << motionName (motion);
        EXPECT_EQ (timeline.hitCount, 0);
    }
}

TEST (BuildTimeline, RunsAreRepeatable)
{
    const auto shape = makeShape (8, 2, 64, evenSteps, 35.0);
    const auto groove = makeGroove (0.6f, 0.7f, 0.3f, 11);

    const auto first = runBuild (shape, groove);
    const auto second = runBuild (shape, groove);

    ASSERT_EQ (first.played.size(), second.played.size());
    for (size_t i = 0; i < first.played.size(); ++i)
    {
        EXPECT_EQ (first.played[i].stepStart, second.played[i].stepStart) << "hit " << i;
        EXPECT_EQ (first.played[i].level, second.played[i].level) << "hit " << i;
    }
}
