#include "engine/Pump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** The pump's level as its formula gives it, with fmod for the position in the cycle. */
float targetGainByTheFormula (const Pump& pump, double beatPosition)
{
    if (pump.depth <= 0.0f)
        return 1.0f;

    const double x = std::fmod (beatPosition, pump.periodBeats) / pump.periodBeats;
    if (x < pump.punch || x >= 0.5)
        return 1.0f;

    const float t = ((float) x - pump.punch) / (0.5f - pump.punch);
    return pump.depth * t * t * (3.0f - 2.0f * t) + (1.0f - pump.depth);
}

TEST (PumpCycle, LevelEqualsTheFormulaExactlyAlongTheBeatClock)
{
    // The clock as the output stage runs it, one sample's beats added at a time, at every rate
    // (and a period that is no power of two), for an hour of beats at two tempos.
    for (const double periodBeats : { 2.0, 1.0, 0.5, 0.25, 0.3 })
        for (const double beatsPerSample : { 140.0 / 60.0 / 48000.0, 97.3 / 60.0 / 44100.0 })
        {
            const Pump pump { 0.8f, 0.08f, periodBeats };
            double clock = 0.0;
            for (int i = 0; i < 2000000; ++i)
            {
                ASSERT_EQ (pump.targetGain (clock), targetGainByTheFormula (pump, clock))
                    << "period " << periodBeats << ", beat " << clock;
                clock += beatsPerSample * (i % 1000 == 999 ? 1000.0 : 1.0);
            }
        }
}
} // namespace
