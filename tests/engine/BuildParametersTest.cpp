/*
 * Checks how the processor turns its parameters into the units the engine works in: choice indices
 * into beats, percent into fractions or a curve power, decibels into gain. Two tables set
 * parameters as a host would and compare readBuildShape and readGroove with expected structs. Two
 * further tests write raw values directly, to reach inputs the parameters' own ranges do not let
 * through. Each test makes its own processor, so no setting carries over.
 */
#include "KestroveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
/** Sets a parameter to a plain value the way a host does. */
void setPlain (KestroveProcessor& processor, const char* id, float plain)
{
    // Fails on an unknown id or a refused value. The ASSERT ends only this function, so the test
    // goes on to its comparisons.
    ASSERT_TRUE (processor.setParameterNotifyingHost (id, plain)) << id;
}

using Settings = std::vector<std::pair<const char*, float>>;
} // namespace

//==============================================================================

struct ShapeCase
{
    const char* name;
    Settings settings;
    BuildShape expected;
};

// GoogleTest prints a case through this operator, so a failure shows its name. The names are not
// used as test names and may hold spaces and signs.
std::ostream& operator<< (std::ostream& os, const ShapeCase& c) { return os << c.name; }

class ReadBuildShape : public testing::TestWithParam<ShapeCase> {};

TEST_P (ReadBuildShape, ConvertsChoicesToBeats)
{
    const auto& c = GetParam();
    KestroveProcessor processor;
    for (const auto& [id, value] : c.settings)
        setPlain (processor, id, value);

    const auto shape = processor.readBuildShape();
    // Beat values are powers of two, exact in a double, so they are compared exactly. The curve
    // power comes from an exponential and is allowed a few units in the last place.
    EXPECT_EQ (shape.lengthBeats, c.expected.lengthBeats);
    EXPECT_EQ (shape.startBeats, c.expected.startBeats);
    EXPECT_EQ (shape.endBeats, c.expected.endBeats);
    EXPECT_DOUBLE_EQ (shape.curvePower, c.expected.curvePower);
    EXPECT_EQ (shape.motion, c.expected.motion);
}

namespace
{
// The braces follow the member order of BuildShape.
BuildShape shape (double lengthBeats, double startBeats, double endBeats, double curvePower, int motion)
{
    return { lengthBeats, startBeats, endBeats, curvePower, motion };
}
} // namespace

// The lengths double with each index, from 4 beats at 0 to 128 at 5; both rates halve, from 4
// beats for the start and 0.5 for the end. The curve becomes 2^(2 x percent / 100): +50 % gives 2,
// -100 % gives 0.25.
INSTANTIATE_TEST_SUITE_P (BuildParameters, ReadBuildShape, testing::Values (
    // The parameters' defaults give the shape's own starting values.
    ShapeCase { "defaults", {}, BuildShape {} },
    ShapeCase { "shortest and fastest start", { { "length", 0 }, { "startRate", 4 }, { "endRate", 3 } },
                shape (4.0, 0.25, 0.0625, 1.0, halvingSteps) },
    ShapeCase { "longest and slowest", { { "length", 5 }, { "startRate", 0 }, { "endRate", 0 } },
                shape (128.0, 4.0, 0.5, 1.0, halvingSteps) },
    ShapeCase { "middle choices", { { "length", 1 }, { "startRate", 1 }, { "endRate", 1 }, { "motion", 0 } },
                shape (8.0, 2.0, 0.25, 1.0, evenSteps) },
    ShapeCase { "smooth, curve +100 %", { { "motion", 2 }, { "curve", 100.0f } },
                shape (32.0, 1.0, 0.125, 4.0, smoothMotion) },
    ShapeCase { "curve -100 %", { { "curve", -100.0f } }, shape (32.0, 1.0, 0.125, 0.25, halvingSteps) },
    ShapeCase { "curve +50 %", { { "curve", 50.0f } }, shape (32.0, 1.0, 0.125, 2.0, halvingSteps) },
    ShapeCase { "curve -30 %", { { "curve", -30.0f } }, shape (32.0, 1.0, 0.125, std::pow (2.0, -0.6), halvingSteps) }));

TEST (BuildParameters, ChoiceBetweenIndicesTruncates)
{
    // The tree's raw values are what the engine reads; a host cannot put a choice between
    // indices, so write the raw value directly.
    KestroveProcessor processor;
    processor.parameters.getRawParameterValue ("length")->store (2.9f);
    processor.parameters.getRawParameterValue ("startRate")->store (0.99f);
    processor.parameters.getRawParameterValue ("motion")->store (1.7f);
    processor.parameters.getRawParameterValue ("variation")->store (7.8f);

    // Each stored value would give a different result if rounded: length 2.9 must read as index 2,
    // 16 beats, where index 3 would be 32.
    const auto shape = processor.readBuildShape();
    EXPECT_EQ (shape.lengthBeats, 16.0);
    EXPECT_EQ (shape.startBeats, 4.0);
    EXPECT_EQ (shape.motion, halvingSteps);
    EXPECT_EQ (processor.readGroove().variation, 7);
}

//==============================================================================

struct GrooveCase
{
    const char* name;
    Settings settings;
    // In the order fills, skips, alternate gain, variation.
    GrooveSettings expected;
};

std::ostream& operator<< (std::ostream& os, const GrooveCase& c) { return os << c.name; }

class ReadGroove : public testing::TestWithParam<GrooveCase> {};

TEST_P (ReadGroove, ConvertsPercentAndDecibels)
{
    const auto& c = GetParam();
    KestroveProcessor processor;
    for (const auto& [id, value] : c.settings)
        setPlain (processor, id, value);

    const auto groove = processor.readGroove();
    EXPECT_FLOAT_EQ (groove.fills, c.expected.fills);
    EXPECT_FLOAT_EQ (groove.skips, c.expected.skips);
    // The expected gains are written with about seven digits, so they are matched within a small
    // margin.
    EXPECT_NEAR (groove.altGain, c.expected.altGain, 1e-6f);
    EXPECT_EQ (groove.variation, c.expected.variation);
}

// Percent is divided by 100, so 37 becomes 0.37, while the alternate level becomes 10^(dB / 20):
// -24 dB gives 0.0631. Variation passes through unchanged.
INSTANTIATE_TEST_SUITE_P (BuildParameters, ReadGroove, testing::Values (
    // The parameters' defaults give the neutral groove.
    GrooveCase { "defaults", {}, GrooveSettings {} },
    GrooveCase { "full strength", { { "fills", 100.0f }, { "skips", 100.0f }, { "variation", 32.0f } },
                 { 1.0f, 1.0f, 1.0f, 32 } },
    GrooveCase { "part strength", { { "fills", 37.0f }, { "skips", 5.0f }, { "variation", 17.0f } },
                 { 0.37f, 0.05f, 1.0f, 17 } },
    GrooveCase { "alt level at its bottom", { { "altLevel", -24.0f } }, { 0.0f, 0.0f, 0.0630957f, 1 } },
    GrooveCase { "alt level -6 dB", { { "altLevel", -6.0f } }, { 0.0f, 0.0f, 0.5011872f, 1 } }));

// -100 dB is the cutoff at which the gain becomes exactly 0; -99 dB still gives about 0.00001. The
// parameter itself stops at -24 dB, so the raw value is written directly.
TEST (BuildParameters, AltLevelAtOrBelowMinus100DbSilencesTheOddHits)
{
    KestroveProcessor processor;
    processor.parameters.getRawParameterValue ("altLevel")->store (-100.0f);
    EXPECT_EQ (processor.readGroove().altGain, 0.0f);

    processor.parameters.getRawParameterValue ("altLevel")->store (-99.0f);
    EXPECT_GT (processor.readGroove().altGain, 0.0f);
}
