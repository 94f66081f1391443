/*
 * Measures the state-variable filter from outside by feeding it sines and comparing output power
 * with input power, so most checks depend on the response and not on coefficient values. A filter
 * is built for one cut-off and damping, then probed at several frequencies through one of its
 * three outputs. The remaining tests look directly at the default state and at the two state
 * variables across a cut-off change.
 */
#include "voices/SvfFilter.h"

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using voicetest::toDb;

namespace
{
enum class Tap { low, band, high };

/** Steady-state gain in dB of one output of a filter for a sine: one second to settle, then
    the RMS of the next second against the input's. The band output is taken as k x band,
    as the voices use it. */
double gainDb (SvfFilter filter, Tap tap, double hz, float sampleRate)
{
    // The filter arrives by value, so clearing it here leaves the caller's copy alone and one
    // filter can be probed repeatedly.
    filter.reset();
    const int settle = (int) sampleRate, measure = (int) sampleRate;
    double inPower = 0.0, outPower = 0.0;

    for (int i = 0; i < settle + measure; ++i)
    {
        const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);
        const auto out = filter.process (x);
        // At the centre the raw band output has gain 1 / k, so multiplying by k brings the peak to
        // 0 dB.
        const float y = tap == Tap::low ? out.low : (tap == Tap::high ? out.high : filter.k * out.band);

        if (i >= settle)
        {
            inPower += (double) x * x;
            outPower += (double) y * y;
        }
    }

    // Both sums cover the same samples, so their ratio needs no division by the count; being
    // powers, they take 10 and not 20.
    return 10.0 * std::log10 (outPower / inPower);
}

SvfFilter filterAt (float hz, float damping, float sampleRate)
{
    SvfFilter filter;
    filter.setCutoff (hz, damping, sampleRate);
    return filter;
}
} // namespace

TEST (SvfFilter, DefaultIsSilentAndButterworthDamped)
{
    SvfFilter filter;
    EXPECT_FLOAT_EQ (filter.k, 1.414f);
    const auto out = filter.process (1.0f);
    EXPECT_EQ (out.low, 0.0f);
    EXPECT_EQ (out.band, 0.0f);
}

TEST (SvfFilter, ButterworthCornersAndSlopes)
{
    const auto lp = filterAt (1000.0f, SvfFilter::butterworthDamping, 48000.0f);
    EXPECT_NEAR (gainDb (lp, Tap::low, 1000.0, 48000.0f), -3.01, 0.05);
    EXPECT_NEAR (gainDb (lp, Tap::low, 100.0, 48000.0f), 0.0, 0.05);
    // Two octaves up, an ideal second-order Butterworth is down 10 log10 (1 + 4^4) = 24.1 dB.
    EXPECT_NEAR (gainDb (lp, Tap::low, 4000.0, 48000.0f), -24.5, 1.0);  // 12 dB per octave

    const auto hp = filterAt (1000.0f, SvfFilter::butterworthDamping, 48000.0f);
    EXPECT_NEAR (gainDb (hp, Tap::high, 1000.0, 48000.0f), -3.01, 0.05);
    EXPECT_NEAR (gainDb (hp, Tap::high, 10000.0, 48000.0f), 0.0, 0.05);
    EXPECT_NEAR (gainDb (hp, Tap::high, 250.0, 48000.0f), -24.1, 0.5);
}

TEST (SvfFilter, ClapBandPassHasUnitGainAtItsCentre)
{
    const auto bp = filterAt (1100.0f, SvfFilter::clapDamping, 48000.0f);
    EXPECT_NEAR (gainDb (bp, Tap::band, 1100.0, 48000.0f), 0.0, 0.05);
    EXPECT_LT (gainDb (bp, Tap::band, 275.0, 48000.0f), -14.0);
    EXPECT_LT (gainDb (bp, Tap::band, 4400.0, 48000.0f), -14.0);
}

TEST (SvfFilter, CutoffIsHeldBetweenTenHertzAndNineTenthsOfNyquist)
{
    struct Case
    {
        float requested;
        double actual;
    };

    // NaN must land on the lower limit; 21600 is 0.45 x 48000.
    for (const auto c : { Case { 1.0f, 10.0 }, Case { -500.0f, 10.0 }, Case { std::nanf (""), 10.0 },
                          Case { 30000.0f, 21600.0 }, Case { 1.0e9f, 21600.0 } })
    {
        SCOPED_TRACE (c.requested);
        const auto hp = filterAt (c.requested, SvfFilter::butterworthDamping, 48000.0f);
        // The level at the expected corner reveals the cut-off in use: a floor of 12 Hz would read
        // about -4.9 dB at 10 Hz.
        EXPECT_NEAR (gainDb (hp, Tap::high, c.actual, 48000.0f), -3.01, 0.1);
    }

    // The ceiling follows the rate: 0.45 x 44.1 kHz.
    const auto lp = filterAt (40000.0f, SvfFilter::butterworthDamping, 44100.0f);
    EXPECT_NEAR (gainDb (lp, Tap::low, 19845.0, 44100.0f), -3.01, 0.1);
}

TEST (SvfFilter, NewCutoffKeepsTheStateSoASweepGlides)
{
    auto filter = filterAt (500.0f, SvfFilter::butterworthDamping, 48000.0f);

    for (int i = 0; i < 100; ++i)
        filter.process (1.0f);

    const float s1 = filter.ic1eq, s2 = filter.ic2eq;
    // With a zero state the comparisons below would pass even if setCutoff cleared it.
    ASSERT_NE (s2, 0.0f);
    filter.setCutoff (2000.0f, SvfFilter::butterworthDamping, 48000.0f);
    EXPECT_EQ (filter.ic1eq, s1);
    EXPECT_EQ (filter.ic2eq, s2);
}
