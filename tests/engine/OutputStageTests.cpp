#include "engine/Pump.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Pump, PeriodFollowsTheRateChoice)
{
    const double expected[] = { 2.0, 1.0, 0.5, 0.25 };  // "1/2", "1/4", "1/8", "1/16"
    for (int rate = 0; rate < 4; ++rate)
        EXPECT_DOUBLE_EQ (Pump::fromParameters (100.0f, 8.0f, rate).periodBeats, expected[rate]);
}

TEST (Pump, DipsAfterThePunchAndSwellsBackByHalfTheCycle)
{
    const auto pump = Pump::fromParameters (100.0f, 8.0f, 1);  // full depth, 8 % punch, "1/4"

    EXPECT_EQ (pump.targetGain (0.0), 1.0f);     // the punch itself is untouched
    EXPECT_EQ (pump.targetGain (0.079), 1.0f);
    EXPECT_NEAR (pump.targetGain (0.08), 0.0f, 1.0e-6f);
    EXPECT_NEAR (pump.targetGain (0.29), 0.5f, 1.0e-5f);  // the S-curve's midpoint
    EXPECT_NEAR (pump.targetGain (0.4999), 1.0f, 1.0e-6f);
    EXPECT_EQ (pump.targetGain (0.5), 1.0f);
    EXPECT_EQ (pump.targetGain (0.9), 1.0f);

    // Every beat the same, counted from the build's start.
    EXPECT_NEAR (pump.targetGain (7.08), 0.0f, 1.0e-5f);
    EXPECT_NEAR (pump.targetGain (7.29), 0.5f, 1.0e-4f);

    // The swell only rises.
    float previous = 0.0f;
    for (double beat = 0.08; beat < 0.5; beat += 0.001)
    {
        const float gain = pump.targetGain (beat);
        EXPECT_GE (gain, previous) << beat;
        previous = gain;
    }
}

TEST (Pump, DepthSetsTheFloorAndZeroDepthLeavesTheLevel)
{
    EXPECT_NEAR (Pump::fromParameters (40.0f, 8.0f, 1).targetGain (0.08), 0.6f, 1.0e-6f);
    EXPECT_NEAR (Pump::fromParameters (100.0f, 0.0f, 2).targetGain (0.0), 0.0f, 1.0e-6f);  // no punch: drops at once

    const auto flat = Pump::fromParameters (0.0f, 8.0f, 1);
    for (double beat = 0.0; beat < 2.0; beat += 0.01)
        ASSERT_EQ (flat.targetGain (beat), 1.0f) << beat;
}

TEST (Pump, SmoothingHasATwoMillisecondTimeConstant)
{
    const float coef = Pump::smoothingCoefficient (48000.0);
    float gain = 1.0f;
    for (int i = 0; i < 96; ++i)  // 2 ms
        gain = Pump::smooth (gain, 0.0f, coef);
    EXPECT_NEAR (gain, std::exp (-1.0f), 1.0e-4f);
}
