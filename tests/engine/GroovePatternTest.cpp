#include "BuildRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

using namespace buildruns;

namespace
{
/** -24 dB, the bottom of the Alt Level parameter. */
const float altGainAtMinus24Db = std::pow (10.0f, -24.0f / 20.0f);

/** The groove's decisions do not depend on the step span; the display's coarser span keeps
    these long runs quick. */
constexpr double grooveSpan = displaySpan;

BuildRun runGroove (const BuildShape& shape, const GrooveSettings& groove = {})
{
    return runBuild (shape, groove, grooveSpan);
}

/** A long build with every note value from "1/4" to "1/32": 480 main hits. */
BuildShape longEvenBuild() { return makeShape (32, 4, 32, evenSteps); }

std::vector<double> fillTimes (const BuildRun& run)
{
    std::vector<double> times;
    for (const auto& step : run.played)
        if (step.isFill())
            times.push_back (step.stepStart);
    return times;
}

std::set<int> droppedIndices (const BuildRun& run)
{
    std::set<int> dropped;
    for (const auto& hit : run.mainHits)
        if (! hit.sounded)
            dropped.insert (hit.index);
    return dropped;
}

bool mayBeDropped (const MainHit& hit)
{
    return hit.index > 0 && GroovePattern::barPosition (hit.time) >= 0.01;
}
} // namespace

//==============================================================================
// The decision number, pinned to values worked out independently from its arithmetic, so
// that a change to the hash cannot silently change every groove.

struct DecisionNumberCase
{
    int hitIndex;
    int variation;
    std::uint32_t decisionConstant;
    std::uint32_t expected24Bits;  ///< the number times 2^24
};

class DecisionNumber : public testing::TestWithParam<DecisionNumberCase> {};

TEST_P (DecisionNumber, MatchesHandCalculation)
{
    const auto& c = GetParam();
    const auto r = GroovePattern::decisionNumber (c.hitIndex, c.variation, c.decisionConstant);
    EXPECT_EQ (r, (float) c.expected24Bits / 16777216.0f) << "index " << c.hitIndex << ", variation " << c.variation;
    EXPECT_GE (r, 0.0f);
    EXPECT_LT (r, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (GroovePattern, DecisionNumber, testing::Values (
    DecisionNumberCase { 0, 1, GroovePattern::skipDecisionConstant, 7041185u },
    DecisionNumberCase { 0, 1, GroovePattern::fillDecisionConstant, 7268463u },
    DecisionNumberCase { 1, 1, GroovePattern::skipDecisionConstant, 216348u },
    DecisionNumberCase { 1, 1, GroovePattern::fillDecisionConstant, 9651851u },
    DecisionNumberCase { 7, 1, GroovePattern::skipDecisionConstant, 9016856u },
    DecisionNumberCase { 1, 2, GroovePattern::skipDecisionConstant, 9874253u },
    DecisionNumberCase { 15, 3, GroovePattern::fillDecisionConstant, 5998356u },
    DecisionNumberCase { 100, 32, GroovePattern::skipDecisionConstant, 6934123u },
    DecisionNumberCase { 100, 32, GroovePattern::fillDecisionConstant, 569389u }));

TEST (GroovePattern, ADrawnZeroFiresNeitherDecisionAtZeroStrength)
{
    // Inputs whose decision number is exactly 0 (hash below 2^8), found by a search.
    constexpr int skipZeroIndex = 3739542;
    constexpr int fillZeroIndex = 15236014;
    ASSERT_EQ (GroovePattern::decisionNumber (skipZeroIndex, 2, GroovePattern::skipDecisionConstant), 0.0f);
    ASSERT_EQ (GroovePattern::decisionNumber (fillZeroIndex, 1, GroovePattern::fillDecisionConstant), 0.0f);

    constexpr double midBar = 1.5;
    constexpr double lastBeat = 3.5;
    EXPECT_FALSE (GroovePattern::isSkipped (makeGroove (0.0f, 0.0f, 1.0f, 2), skipZeroIndex, midBar));
    EXPECT_TRUE (GroovePattern::isSkipped (makeGroove (0.0f, 0.01f, 1.0f, 2), skipZeroIndex, midBar));
    EXPECT_FALSE (GroovePattern::schedulesFill (makeGroove (0.0f, 0.0f, 1.0f, 1), fillZeroIndex, lastBeat, 1.0));
    EXPECT_TRUE (GroovePattern::schedulesFill (makeGroove (0.01f, 0.0f, 1.0f, 1), fillZeroIndex, lastBeat, 1.0));
}

TEST (GroovePattern, DecisionConstantsKeepTheirValues)
{
    EXPECT_EQ (GroovePattern::skipDecisionConstant, 0xC2B2AE3Du);
    EXPECT_EQ (GroovePattern::fillDecisionConstant, 0x85655C7Au);
}

//==============================================================================

TEST (GroovePattern, ZeroFillsAddNothingAndZeroSkipsDropNothing)
{
    for (const auto motion : { evenSteps, halvingSteps, smoothMotion })
    {
        const auto shape = makeShape (8, 4, 32, motion);
        const auto bare = runGroove (shape);

        for (const auto variation : { 1, 17, 32 })
        {
            // Skips at 100 % but no fills: no fill ever sounds.
            const auto noFills = runGroove (shape, makeGroove (0.0f, 1.0f, 1.0f, variation));
            EXPECT_TRUE (fillTimes (noFills).empty()) << motionName (motion) << ", variation " << variation;

            // Fills at 100 % but no skips: every main hit sounds, at full level.
            const auto noSkips = runGroove (shape, makeGroove (1.0f, 0.0f, 1.0f, variation));
            EXPECT_EQ (noSkips.mainHits.size(), bare.mainHits.size());
            EXPECT_TRUE (droppedIndices (noSkips).empty()) << motionName (motion) << ", variation " << variation;
        }
    }
}

TEST (GroovePattern, FirstHitAndBarStartsAreNeverDropped)
{
    for (const auto motion : { evenSteps, halvingSteps, smoothMotion })
    {
        for (int variation = 1; variation <= 32; ++variation)
        {
            const auto run = runGroove (makeShape (8, 4, 32, motion), makeGroove (0.0f, 1.0f, 1.0f, variation));
            for (const auto& hit : run.mainHits)
            {
                if (! mayBeDropped (hit))
                {
                    EXPECT_TRUE (hit.sounded) << motionName (motion) << ", variation " << variation
                                              << ", hit at " << hit.time;
                }
            }
        }
    }
}

TEST (GroovePattern, SkipsDropTheirShareOfTheOtherHits)
{
    struct Case
    {
        float skips;
        double expectedShare;
    };

    for (const auto c : { Case { 1.0f, 0.5 }, Case { 0.5f, 0.25 }, Case { 0.2f, 0.1 } })
    {
        for (const auto variation : { 1, 2, 9, 32 })
        {
            const auto run = runGroove (longEvenBuild(), makeGroove (0.0f, c.skips, 1.0f, variation));

            int candidates = 0;
            int dropped = 0;
            for (const auto& hit : run.mainHits)
            {
                if (mayBeDropped (hit))
                {
                    ++candidates;
                    dropped += hit.sounded ? 0 : 1;
                }
            }

            ASSERT_GT (candidates, 400);
            // Over 440-odd hits the share is well within 0.08 of its expectation.
            EXPECT_NEAR ((double) dropped / candidates, c.expectedShare, 0.08)
                << "skips " << c.skips << ", variation " << variation;
        }
    }
}

TEST (GroovePattern, VariationPicksARepeatablePatternOfDrops)
{
    const auto groove = [] (int variation) { return makeGroove (0.0f, 1.0f, 1.0f, variation); };

    const auto first = droppedIndices (runGroove (longEvenBuild(), groove (4)));
    const auto again = droppedIndices (runGroove (longEvenBuild(), groove (4)));
    const auto other = droppedIndices (runGroove (longEvenBuild(), groove (5)));

    EXPECT_EQ (first, again);

    // Two unrelated patterns of about half the hits disagree on about half of them.
    std::vector<int> disagreeing;
    for (int i = 0; i < 480; ++i)
        if (first.count (i) != other.count (i))
            disagreeing.push_back (i);

    EXPECT_GT (disagreeing.size(), 480u * 3 / 10);
}

TEST (GroovePattern, AlternateLevelFollowsTheGridOfMainHits)
{
    const auto shape = makeShape (8, 4, 32, halvingSteps);
    const auto bare = runGroove (shape);

    for (const auto skips : { 0.0f, 1.0f })
    {
        const auto run = runGroove (shape, makeGroove (0.0f, skips, altGainAtMinus24Db, 3));
        ASSERT_EQ (run.mainHits.size(), bare.mainHits.size());

        int oddAfterDrop = 0;
        int evenAfterDrop = 0;
        for (const auto& step : run.played)
        {
            // The index is the hit's place in the bare grid, dropped hits counted.
            ASSERT_LT ((size_t) step.mainHitIndex, bare.mainHits.size());
            EXPECT_EQ (step.mainHitTime, bare.mainHits[(size_t) step.mainHitIndex].time);

            const auto expected = step.mainHitIndex % 2 == 0 ? 1.0f : altGainAtMinus24Db;
            EXPECT_EQ (step.level, expected) << "skips " << skips << ", hit at " << step.mainHitTime;

            if (step.mainHitIndex > 0 && ! run.mainHits[(size_t) step.mainHitIndex - 1].sounded)
                ++(step.mainHitIndex % 2 == 0 ? evenAfterDrop : oddAfterDrop);
        }

        if (skips > 0.0f)
        {
            // Dropped hits were followed by both kinds, so a shifted alternation would show.
            EXPECT_GT (oddAfterDrop, 3);
            EXPECT_GT (evenAfterDrop, 3);
        }
    }

    EXPECT_NEAR (altGainAtMinus24Db, 0.063f, 0.0005f);
}

//==============================================================================
// Fills

TEST (GroovePattern, FillsFallHalfWayToTheNextHitMostlyInTheLastBeat)
{
    // One-beat hits over 32 bars: a hit on each beat of the bar, 32 of them on the last beat.
    const auto shape = constantShape (1.0, 128.0);

    struct Share
    {
        int hits = 0;
        int followedByFill = 0;
    };

    for (const auto fills : { 1.0f, 0.5f })
    {
        Share lastBeat, otherBeats;

        for (int variation = 1; variation <= 8; ++variation)
        {
            const auto run = runGroove (shape, makeGroove (fills, 0.0f, 1.0f, variation));
            const auto fillsPlayed = fillTimes (run);
            std::set<long> fillHalfBeats;
            for (const auto t : fillsPlayed)
            {
                // Each fill sounds in the step holding the half beat.
                const auto halfBeat = std::lround (t * 2.0);
                EXPECT_EQ (halfBeat % 2, 1) << "fill at " << t;
                EXPECT_NEAR (t, halfBeat * 0.5, grooveSpan);
                fillHalfBeats.insert (halfBeat);
            }

            for (const auto& hit : run.mainHits)
            {
                auto& share = GroovePattern::barPosition (hit.time) >= 3.0 ? lastBeat : otherBeats;
                ++share.hits;
                share.followedByFill += (int) fillHalfBeats.count (std::lround (hit.time * 2.0) + 1);
            }
        }

        ASSERT_EQ (lastBeat.hits, 8 * 32);
        ASSERT_EQ (otherBeats.hits, 8 * 96);
        EXPECT_NEAR ((double) lastBeat.followedByFill / lastBeat.hits, 0.9 * fills, 0.06) << "fills " << fills;
        EXPECT_NEAR ((double) otherBeats.followedByFill / otherBeats.hits, 0.4 * fills, 0.06) << "fills " << fills;
    }
}

TEST (GroovePattern, FillsSoundHalfWayBetweenMainHitsAcrossNoteValueChanges)
{
    // A fill uses the interval in force before its main hit's step; at a change of note
    // value that puts it on the next main hit (which replaces it), never between the grids.
    for (const auto motion : { evenSteps, halvingSteps })
    {
        for (int variation = 1; variation <= 8; ++variation)
        {
            const auto run = runGroove (makeShape (8, 4, 32, motion), makeGroove (1.0f, 0.0f, 1.0f, variation));
            size_t next = 0;
            for (const auto fill : fillTimes (run))
            {
                while (next < run.mainHits.size() && run.mainHits[next].time < fill)
                    ++next;

                ASSERT_GT (next, 0u);
                const auto previous = run.mainHits[next - 1].time;
                const auto following = next < run.mainHits.size() ? run.mainHits[next].time
                                                                  : previous + 0.125;  // after the last hit
                const auto middle = (previous + following) / 2.0;
                EXPECT_NEAR (fill, middle, grooveSpan) << motionName (motion) << ", variation " << variation;
            }
        }
    }
}

TEST (GroovePattern, FillOfAHitOnANoteValueChangeUsesTheIntervalBeforeIt)
{
    // The hit on beat 16 of the default build is the last one-beat hit: its fill goes half
    // a beat on, where the first 1/8 hit after it falls and replaces it.
    int scheduled = 0;
    for (int variation = 1; variation <= 32; ++variation)
    {
        BuildTimeline timeline;
        timeline.reset (makeShape (8, 4, 32, halvingSteps), makeGroove (1.0f, 0.0f, 1.0f, variation));

        while (timeline.lastHit < 16.0)
            timeline.stepBuild (grooveSpan);

        ASSERT_EQ (timeline.lastHit, 16.0);
        if (timeline.pendingFill >= 0.0)
        {
            EXPECT_EQ (timeline.pendingFill, 16.5) << "variation " << variation;
            ++scheduled;
        }

        // Up to the 1/8 hit at 16.5, whose own fill would come at 16.75.
        BuildRun rest;
        stepUntil (timeline, grooveSpan, 16.6, rest);
        ASSERT_EQ (rest.mainHits.size(), 1u);
        for (const auto& step : rest.played)
            EXPECT_FALSE (step.isFill()) << "variation " << variation << ", beat " << step.stepStart;
    }

    EXPECT_GT (scheduled, 4);
}

TEST (GroovePattern, FillsNeedAnIntervalOfAThirtySecondNoteOrLonger)
{
    struct Case
    {
        double interval;
        bool fillsExpected;
    };

    for (const auto c : { Case { 0.125, true }, Case { 0.0625, false } })
    {
        const auto run = runGroove (constantShape (c.interval, 16.0), makeGroove (1.0f, 0.0f, 1.0f, 1));
        EXPECT_EQ (! fillTimes (run).empty(), c.fillsExpected) << "interval " << c.interval;
    }
}

TEST (GroovePattern, FillScheduledBeforeTheIntervalFallsBelowAThirtySecondStillSounds)
{
    // 2 bars gliding from "1/8" to "1/64": the interval passes 1/8 beat at 5.33 beats, and
    // the last hit before that schedules a fill that sounds after it.
    const auto run = runGroove (makeShape (2, 8, 64, smoothMotion), makeGroove (1.0f, 0.0f, 1.0f, 1));

    int fillsAfterThreshold = 0;
    for (const auto& step : run.played)
    {
        if (! step.isFill())
            continue;

        if (step.intervalBeats < 0.125)
            ++fillsAfterThreshold;

        // Every fill was scheduled by a main hit of a long enough interval.
        const MainHit* scheduler = nullptr;
        for (const auto& hit : run.mainHits)
            if (hit.time < step.stepStart)
                scheduler = &hit;

        ASSERT_NE (scheduler, nullptr);
        EXPECT_GE (scheduler->intervalBeats, 0.125) << "fill at " << step.stepStart;
        EXPECT_NEAR (step.stepStart, scheduler->time + scheduler->intervalBeats / 2.0, grooveSpan);
    }

    EXPECT_EQ (fillsAfterThreshold, 1);
}

TEST (GroovePattern, DroppedHitStillSchedulesItsFill)
{
    const auto shape = constantShape (1.0, 64.0);

    for (int variation = 1; variation <= 4; ++variation)
    {
        // Fills do not depend on which hits are dropped.
        const auto kept = runGroove (shape, makeGroove (1.0f, 0.0f, 1.0f, variation));
        const auto thinned = runGroove (shape, makeGroove (1.0f, 1.0f, 1.0f, variation));
        EXPECT_EQ (fillTimes (thinned), fillTimes (kept)) << "variation " << variation;

        int fillsAfterDroppedHits = 0;
        for (const auto fill : fillTimes (thinned))
            for (const auto& hit : thinned.mainHits)
                if (! hit.sounded && std::abs (hit.time + 0.5 - fill) < grooveSpan)
                    ++fillsAfterDroppedHits;

        EXPECT_GT (fillsAfterDroppedHits, 0) << "variation " << variation;
    }
}

//==============================================================================
// A main hit that falls in the same step as a due fill. Hits come every 1/4 beat; the hit
// at beat 3 (index 12, in the bar's last beat) schedules a fill at 3.125; then, at the next
// block, the rate doubles, which puts main hit 13 on 3.125 as well.

struct SharedStepCase
{
    const char* name;
    float skips;
    int variation;        ///< chosen for its decisions on hits 12 and 13
    bool fillScheduled;   ///< fill number of hit 12 below 0.9
    float expectedLevel;  ///< what the shared step plays
};

std::ostream& operator<< (std::ostream& os, const SharedStepCase& c) { return os << c.name; }

class HitAndFillInOneStep : public testing::TestWithParam<SharedStepCase> {};

TEST_P (HitAndFillInOneStep, PlaysOneHit)
{
    const auto& c = GetParam();
    BuildTimeline timeline;
    timeline.reset (constantShape (0.25), makeGroove (1.0f, c.skips, altGainAtMinus24Db, c.variation));

    BuildRun before;
    stepUntil (timeline, audioSpan, 3.05, before);
    ASSERT_EQ (timeline.lastHit, 3.0);
    ASSERT_EQ (timeline.hitCount, 13);
    EXPECT_EQ (timeline.pendingFill, c.fillScheduled ? 3.125 : -1.0);

    timeline.shape = constantShape (0.125);

    BuildRun after;
    stepUntil (timeline, audioSpan, 3.15, after);  // before any fill of hit 13
    ASSERT_EQ (after.mainHits.size(), 1u);
    EXPECT_EQ (after.mainHits[0].time, 3.125);
    EXPECT_EQ (after.mainHits[0].index, 13);

    // One step plays, and nothing is left waiting.
    ASSERT_EQ (after.played.size(), 1u);
    EXPECT_EQ (after.played[0].level, c.expectedLevel);
    EXPECT_EQ (timeline.pendingFill < 0.0 || timeline.pendingFill > 3.125, true);
}

INSTANTIATE_TEST_SUITE_P (GroovePattern, HitAndFillInOneStep, testing::Values (
    SharedStepCase { "main hit replaces the fill", 0.0f, 3, true, altGainAtMinus24Db },
    SharedStepCase { "main hit kept by the skip decision replaces the fill", 1.0f, 5, true, altGainAtMinus24Db },
    SharedStepCase { "fill sounds for a dropped main hit", 1.0f, 3, true, GroovePattern::fillLevel },
    SharedStepCase { "no fill scheduled, the main hit plays", 0.0f, 1, false, altGainAtMinus24Db }));
