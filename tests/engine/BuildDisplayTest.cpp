/*
 * Compares the hits and note-value segments that computeBuildDisplayLists produces with
 * hand-worked values and with what runBuild plays for the same shape and groove. Most tests go
 * through computeDisplay, which fills a fresh pair of lists, and then walk them alongside the
 * record from runBuild. The two sides can step through the build at different spans, so the
 * tolerances follow from the span each side uses. The last two tests call computeBuildDisplayLists
 * directly, because what the lists held beforehand matters there.
 */
#include "BuildRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace buildruns;

namespace
{
struct DisplayLists
{
    std::vector<DisplayHit> hits;
    std::vector<RateSegment> segments;
};

// With the defaults there is no start-level ramp, so a hit's levelDb is its own level and needs no
// correction by hitLevelDb.
DisplayLists computeDisplay (const BuildShape& shape, const GrooveSettings& groove = {}, float startLevelDb = 0.0f)
{
    DisplayLists lists;
    computeBuildDisplayLists (shape, groove, startLevelDb, lists.hits, lists.segments);
    return lists;
}

const float fillLevelDb = 20.0f * std::log10 (GroovePattern::fillLevel);  // about -5 dB

/** The hit's own level in dB, with the start-level ramp taken off again. */
float hitLevelDb (const DisplayHit& hit, float startLevelDb)
{
    // The ramp is full at progress 0 and gone at progress 1: with a start level of -15 dB, a hit
    // halfway through carries -7.5 dB of it, which is subtracted here.
    return hit.levelDb - (1.0f - hit.progress) * startLevelDb;
}
} // namespace

//==============================================================================

struct DisplayCountCase
{
    BuildShape shape;
    int expectedHits;
};

// GoogleTest prints a failing parameter through this operator; it must stay in the same namespace
// as the type to be found.
std::ostream& operator<< (std::ostream& os, const DisplayCountCase& c) { return os << c.shape; }

class DisplayHitCount : public testing::TestWithParam<DisplayCountCase> {};

TEST_P (DisplayHitCount, MatchesTheAudioPath)
{
    const auto& c = GetParam();
    const auto display = computeDisplay (c.shape);

    EXPECT_EQ ((int) display.hits.size(), c.expectedHits);
    // The fixed count and the audio count are both checked, so a change that shifts display and
    // audio alike still fails.
    EXPECT_EQ ((int) display.hits.size(), countSounding (runBuild (c.shape, {}, audioSpan)));
}

// The first count, by note value: 16 beats of 1-beat hits, 8 of 1/2, 4 of 1/4 and 4 of 1/8 give 16
// + 16 + 16 + 32 = 80. Even steps spend 8 beats on each value: 8 + 16 + 32 + 64 = 120.
INSTANTIATE_TEST_SUITE_P (BuildDisplay, DisplayHitCount, testing::Values (
    DisplayCountCase { makeShape (8, 4, 32, halvingSteps), 80 },
    DisplayCountCase { makeShape (8, 4, 32, evenSteps), 120 },
    DisplayCountCase { makeShape (8, 4, 32, smoothMotion), 108 },
    DisplayCountCase { makeShape (8, 8, 8, halvingSteps), 64 },
    DisplayCountCase { makeShape (4, 16, 8, halvingSteps), 48 }));

TEST (BuildDisplay, HitsSitAtTheStartOfTheStepTheyFallIn)
{
    const auto shape = makeShape (8, 4, 32, halvingSteps);
    const auto display = computeDisplay (shape);
    const auto audio = runBuild (shape);
    ASSERT_EQ (display.hits.size(), audio.mainHits.size());

    for (size_t i = 0; i < display.hits.size(); ++i)
    {
        const auto exact = audio.mainHits[i].time;
        // A display hit carries the start of its step, so it may precede the exact time by less
        // than one displaySpan but never follow it; 1e-9 only absorbs rounding.
        EXPECT_LE (display.hits[i].beat, exact + 1e-9) << "hit " << i;
        EXPECT_GT (display.hits[i].beat, exact - displaySpan) << "hit " << i;
        EXPECT_FALSE (display.hits[i].isFill);
        EXPECT_FLOAT_EQ (display.hits[i].progress, (float) (display.hits[i].beat / shape.lengthBeats));
    }

    EXPECT_EQ (display.hits.front().beat, 0.0);
}

//==============================================================================

struct SegmentCase
{
    const char* name;
    BuildShape shape;
    std::vector<RateSegment> expected;
};

std::ostream& operator<< (std::ostream& os, const SegmentCase& c) { return os << c.name; }

class DisplaySegments : public testing::TestWithParam<SegmentCase> {};

TEST_P (DisplaySegments, BeginWhereEachNoteValueBegins)
{
    const auto& c = GetParam();
    const auto display = computeDisplay (c.shape);

    ASSERT_EQ (display.segments.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
    {
        // A segment can only begin on a display step, hence one span of tolerance, while its
        // interval is a note value and must match exactly.
        EXPECT_NEAR (display.segments[i].beat, c.expected[i].beat, displaySpan) << "segment " << i;
        EXPECT_EQ (display.segments[i].intervalBeats, c.expected[i].intervalBeats) << "segment " << i;
    }
}

// Four note values put the halving boundaries at 1/2, 3/4 and 7/8 of the 32 beats, and the even
// ones at every quarter. Smooth motion expects no segments, as its interval glides instead of
// holding a note value.
INSTANTIATE_TEST_SUITE_P (BuildDisplay, DisplaySegments, testing::Values (
    SegmentCase { "default, halving", makeShape (8, 4, 32, halvingSteps),
                  { { 0.0, 1.0 }, { 16.0, 0.5 }, { 24.0, 0.25 }, { 28.0, 0.125 } } },
    SegmentCase { "default, even", makeShape (8, 4, 32, evenSteps),
                  { { 0.0, 1.0 }, { 8.0, 0.5 }, { 16.0, 0.25 }, { 24.0, 0.125 } } },
    SegmentCase { "default, smooth", makeShape (8, 4, 32, smoothMotion), {} },
    SegmentCase { "start equal to end", makeShape (8, 8, 8, halvingSteps), { { 0.0, 0.5 } } },
    SegmentCase { "slowing", makeShape (4, 16, 8, halvingSteps), { { 0.0, 0.25 }, { 8.0, 0.5 } } },
    // Curve +100 %: step j begins where (p^4) reaches 1 - 2^-j.
    SegmentCase { "halving, curve +100 %", makeShape (8, 4, 32, halvingSteps, 100.0),
                  { { 0.0, 1.0 }, { 32.0 * std::pow (0.5, 0.25), 0.5 }, { 32.0 * std::pow (0.75, 0.25), 0.25 },
                    { 32.0 * std::pow (0.875, 0.25), 0.125 } } }));

//==============================================================================

TEST (BuildDisplay, LevelsCarryTheStartLevelRampAndTheGroove)
{
    const auto shape = makeShape (8, 4, 32, halvingSteps);
    const auto altGain = std::pow (10.0f, -6.0f / 20.0f);
    constexpr float startLevelDb = -15.0f;

    const auto display = computeDisplay (shape, makeGroove (1.0f, 0.5f, altGain, 9), startLevelDb);
    // Running the audio side at displaySpan gives both sides the same steps, which is why the
    // beats below can be compared exactly.
    const auto audio = runBuild (shape, makeGroove (1.0f, 0.5f, altGain, 9), displaySpan);
    ASSERT_EQ (display.hits.size(), audio.played.size());

    EXPECT_FLOAT_EQ (display.hits.front().levelDb, startLevelDb);  // the first hit: full level, full ramp

    int fills = 0;
    for (size_t i = 0; i < display.hits.size(); ++i)
    {
        const auto& hit = display.hits[i];
        const auto& played = audio.played[i];
        EXPECT_EQ (hit.beat, played.stepStart);
        EXPECT_NEAR (hitLevelDb (hit, startLevelDb), 20.0f * std::log10 (played.level), 1e-4f) << "at beat " << hit.beat;
        EXPECT_EQ (hit.isFill, played.isFill()) << "at beat " << hit.beat;
        fills += hit.isFill ? 1 : 0;

        if (hit.isFill)
        {
            EXPECT_NEAR (hitLevelDb (hit, startLevelDb), fillLevelDb, 1e-4f);
        }
    }

    // Without enough fills the check at the fill level would pass without testing anything.
    EXPECT_GT (fills, 5);
}

TEST (BuildDisplay, ShowsWhatTheAudioPathPlays)
{
    // Stepped hits fall on exact grid times, so both spans find the same hits and groove.
    for (const auto motion : { evenSteps, halvingSteps })
    {
        const auto shape = makeShape (16, 2, 64, motion, -40.0);
        const auto groove = makeGroove (0.8f, 0.6f, 0.3f, 21);
        const auto display = computeDisplay (shape, groove, 0.0f);
        const auto audio = runBuild (shape, groove, audioSpan);

        ASSERT_EQ (display.hits.size(), audio.played.size()) << motionName (motion);
        for (size_t i = 0; i < display.hits.size(); ++i)
        {
            // Each side reports the start of its own step, so the two may differ, but by no more
            // than both spans together.
            EXPECT_NEAR (display.hits[i].beat, audio.played[i].stepStart, displaySpan + audioSpan);
            EXPECT_NEAR (display.hits[i].levelDb, 20.0f * std::log10 (audio.played[i].level), 1e-4f);
            EXPECT_EQ (display.hits[i].isFill, audio.played[i].isFill());
        }
    }
}

TEST (BuildDisplay, FillSharingAStepWithADroppedHitIsMarkedAsAFill)
{
    // Even steps bent so that "1/8" gives way to "1/16" at beat 15.1: hit 15.0 schedules its
    // fill at 15.25, and the new grid puts a main hit there too. When the groove drops that
    // hit, the fill sounds in its step.
    auto shape = makeShape (8, 4, 32, evenSteps);
    // Solves (15.1 / 32)^power = 0.5, giving a power of about 0.92. Even steps over four note
    // values enter the third one, 1/4 beat, when the bent progress reaches 0.5.
    shape.curvePower = std::log (0.5) / std::log (15.1 / 32.0);

    int sharedSteps = 0;
    // Which hits the groove drops depends on the variation, so many are tried to make sure that
    // some drop the hit at 15.25.
    for (int variation = 1; variation <= 32; ++variation)
    {
        const auto groove = makeGroove (1.0f, 1.0f, 1.0f, variation);
        const auto display = computeDisplay (shape, groove);

        for (const auto& hit : display.hits)
        {
            // With the alternate level at 0 dB only a fill plays at the fill level.
            const bool atFillLevel = std::abs (hit.levelDb - fillLevelDb) < 1e-4f;
            EXPECT_EQ (hit.isFill, atFillLevel) << "variation " << variation << ", beat " << hit.beat;
        }

        // Counts steps where a main hit fell due but a fill is what sounded.
        for (const auto& step : runBuild (shape, groove, displaySpan).played)
            sharedSteps += (step.isFill() && step.mainHitFell) ? 1 : 0;
    }

    EXPECT_GT (sharedSteps, 0);  // the case arises, for some variations
}

TEST (BuildDisplay, BuildNoLongerThanOneStepShowsNothing)
{
    struct Case
    {
        double lengthBeats;
        bool expectHits;
    };

    for (const auto c : { Case { 0.0, false }, Case { displaySpan, false }, Case { displaySpan + 1e-6, false },
                          Case { 3.0 * displaySpan, true } })
    {
        DisplayLists lists;
        lists.hits.resize (3);  // whatever was there before is cleared
        lists.segments.resize (3);

        auto shape = makeShape (1, 4, 32, halvingSteps);
        // Set directly, since these lengths are fractions of a bar.
        shape.lengthBeats = c.lengthBeats;
        computeBuildDisplayLists (shape, {}, -12.0f, lists.hits, lists.segments);

        EXPECT_EQ (! lists.hits.empty(), c.expectHits) << "length " << c.lengthBeats;
        EXPECT_EQ (! lists.segments.empty(), c.expectHits) << "length " << c.lengthBeats;
    }
}

TEST (BuildDisplay, ReusesTheListsItIsGiven)
{
    DisplayLists lists;
    computeBuildDisplayLists (makeShape (8, 4, 32, evenSteps), {}, -15.0f, lists.hits, lists.segments);
    const auto* hitStorage = lists.hits.data();
    const auto* segmentStorage = lists.segments.data();

    // Needs less room than the first build: 4 + 4 + 8 = 16 hits against 120, and three segments
    // against four. Unchanged data pointers then show that nothing was reallocated.
    const auto smaller = makeShape (1, 8, 32, halvingSteps);
    computeBuildDisplayLists (smaller, {}, -15.0f, lists.hits, lists.segments);

    EXPECT_EQ (lists.hits.data(), hitStorage);
    EXPECT_EQ (lists.segments.data(), segmentStorage);

    // A result built from empty lists shows that no entries of the longer build are left behind.
    const auto fresh = computeDisplay (smaller, {}, -15.0f);
    ASSERT_EQ (lists.hits.size(), fresh.hits.size());
    for (size_t i = 0; i < fresh.hits.size(); ++i)
    {
        EXPECT_EQ (lists.hits[i].beat, fresh.hits[i].beat);
        EXPECT_EQ (lists.hits[i].levelDb, fresh.hits[i].levelDb);
    }
    EXPECT_EQ (lists.segments.size(), fresh.segments.size());
}
