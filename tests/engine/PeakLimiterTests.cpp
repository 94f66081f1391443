#include "engine/PeakLimiter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace
{
struct StereoSignal
{
    std::vector<float> left, right;
};

/** A signal that keeps the limiter busy: stretches of quiet noise, loud noise, lone spikes and
    level ramps, with the loud parts often shorter than the look-ahead, so that the window
    minimum is set, overtaken and expires in every order. */
StereoSignal makeRestlessSignal (int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    StereoSignal signal;
    signal.left.reserve ((size_t) numSamples);
    signal.right.reserve ((size_t) numSamples);

    while ((int) signal.left.size() < numSamples)
    {
        const int kind = random.nextInt (4);
        const int stretch = 1 + random.nextInt (200);
        const float level = std::pow (10.0f, random.nextFloat() * 2.0f - 0.5f);  // about 0.3 to 50

        for (int i = 0; i < stretch; ++i)
        {
            float l = 0.0f, r = 0.0f;
            switch (kind)
            {
                case 0: l = (random.nextFloat() * 2.0f - 1.0f) * 0.2f; r = (random.nextFloat() * 2.0f - 1.0f) * 0.2f; break;
                case 1: l = (random.nextFloat() * 2.0f - 1.0f) * level; r = (random.nextFloat() * 2.0f - 1.0f) * level; break;
                case 2: l = i == 0 ? level : 0.0f; r = i == 0 ? -level * 0.5f : 0.0f; break;
                default: l = level * (float) i / (float) stretch; r = -l; break;
            }
            signal.left.push_back (l);
            signal.right.push_back (r);
        }
    }

    signal.left.resize ((size_t) numSamples);
    signal.right.resize ((size_t) numSamples);
    return signal;
}
} // namespace

TEST (PeakLimiter, LookAheadIsOnePointFiveMillisecondsOrOneSample)
{
    struct Case { double sampleRate; int expected; };
    const Case cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 },
                           { 1000.0, 1 }, { 1333.0, 1 }, { 1334.0, 2 } };

    for (const auto& c : cases)
    {
        PeakLimiter limiter;
        limiter.prepare (c.sampleRate);
        EXPECT_EQ (limiter.L, c.expected) << c.sampleRate;
        EXPECT_EQ ((int) limiter.delayLeft.size(), c.expected);
        EXPECT_EQ ((int) limiter.gainRing.size(), c.expected);
    }
}

TEST (PeakLimiter, TrackedWindowMinimumMatchesFullScanExactly)
{
    // Rates chosen for look-aheads of 1, 2, 66, 72 and 144 samples.
    for (const double sampleRate : { 1000.0, 1400.0, 44100.0, 48000.0, 96000.0 })
    {
        const auto signal = makeRestlessSignal (40000, 1234);

        PeakLimiter fast, reference;
        fast.prepare (sampleRate);
        reference.useFullScan = true;
        reference.prepare (sampleRate);

        for (size_t i = 0; i < signal.left.size(); ++i)
        {
            float fl = signal.left[i], fr = signal.right[i];
            float rl = fl, rr = fr;
            fast.process (fl, fr);
            reference.process (rl, rr);

            ASSERT_EQ (fast.envelope, reference.envelope) << "rate " << sampleRate << ", sample " << i;
            ASSERT_EQ (fl, rl) << "rate " << sampleRate << ", sample " << i;
            ASSERT_EQ (fr, rr) << "rate " << sampleRate << ", sample " << i;
        }

        EXPECT_EQ (fast.takeGainReductionDb(), reference.takeGainReductionDb());
    }
}

TEST (PeakLimiter, BlocksComeOutAsSampleBySampleDoes)
{
    // The block form runs the knee four (or, with AVX2, eight) samples at a time, and a block
    // that asks for no reduction while the envelope is at unity only through the delay. Quiet
    // (many blocks take that short way once the envelope has recovered) and driven hard (loud
    // stretches far above the gain target, the knee shaping most samples), in blocks of
    // awkward lengths and in either instruction set, it gives the per-sample form's output,
    // envelope and meter bit for bit.
    const auto check = [] (float drive, bool allowAvx2)
    {
        auto signal = makeRestlessSignal (20000, 99);
        for (auto* channel : { &signal.left, &signal.right })
            for (auto& sample : *channel)
                sample *= drive;

        PeakLimiter blocks, samples;
        blocks.allowAvx2 = allowAvx2;
        blocks.prepare (48000.0);
        samples.prepare (48000.0);

        auto left = signal.left, right = signal.right;
        const int lengths[] = { 1, 3, 4, 5, 64, 127, 512, 7 };
        int shortWays = 0;
        size_t n = 0;
        for (size_t start = 0; start < left.size(); ++n)
        {
            const auto count = std::min ((size_t) lengths[n % std::size (lengths)], left.size() - start);
            float loudest = 0.0f;
            for (size_t i = start; i < start + count; ++i)
                loudest = std::max ({ loudest, std::abs (left[i]), std::abs (right[i]) });
            shortWays += blocks.envelope == 1.0f && blocks.scanWindowMinimum() == 1.0f && loudest <= PeakLimiter::gainTarget;

            blocks.process (left.data() + start, right.data() + start, (int) count);
            for (size_t i = start; i < start + count; ++i)
            {
                float l = signal.left[i], r = signal.right[i];
                samples.process (l, r);
                ASSERT_EQ (left[i], l) << "drive " << drive << (allowAvx2 ? "" : ", baseline") << ", sample " << i;
                ASSERT_EQ (right[i], r) << "drive " << drive << (allowAvx2 ? "" : ", baseline") << ", sample " << i;
            }
            ASSERT_EQ (blocks.envelope, samples.envelope) << "drive " << drive << ", block at " << start;
            ASSERT_EQ (blocks.takeGainReductionDb(), samples.takeGainReductionDb()) << "drive " << drive << ", block at " << start;
            start += count;
        }

        if (drive < 1.0f)
        {
            EXPECT_GT (shortWays, 20);
            EXPECT_LT (shortWays, (int) n - 20);  // and the full gain stage in between
        }
    };

    for (const bool allowAvx2 : { true, false })
        for (const float drive : { 0.1f, 4.0f })
            check (drive, allowAvx2);
}

TEST (PeakLimiter, TrackedMinimumStaysExactAcrossReset)
{
    const auto signal = makeRestlessSignal (6000, 99);
    PeakLimiter fast, reference;
    fast.prepare (48000.0);
    reference.useFullScan = true;
    reference.prepare (48000.0);

    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < signal.left.size(); ++i)
        {
            float fl = signal.left[i], fr = signal.right[i];
            float rl = fl, rr = fr;
            fast.process (fl, fr);
            reference.process (rl, rr);
            ASSERT_EQ (fl, rl) << "pass " << pass << ", sample " << i;
        }
        fast.reset();
        reference.reset();
    }
}

TEST (PeakLimiter, QuietSignalComesOutUnchangedOneLookAheadLater)
{
    PeakLimiter limiter;
    limiter.prepare (48000.0);

    std::vector<float> out;
    for (int i = 0; i < 500; ++i)
    {
        float l = 0.5f * std::sin (0.05f * (float) i), r = -l;
        limiter.process (l, r);
        out.push_back (l);
        EXPECT_EQ (r, -l);
    }

    for (int i = 0; i < 500; ++i)
    {
        const float expected = i < 72 ? 0.0f : 0.5f * std::sin (0.05f * (float) (i - 72));
        ASSERT_EQ (out[(size_t) i], expected) << i;
    }
    EXPECT_FLOAT_EQ (limiter.takeGainReductionDb(), 0.0f);
}

TEST (PeakLimiter, NothingLeavesAboveTheCeiling)
{
    // A +24 dB full-scale sine, and a lone huge spike after silence.
    PeakLimiter limiter;
    limiter.prepare (48000.0);
    const float drive = std::pow (10.0f, 24.0f / 20.0f);
    float loudest = 0.0f;

    for (int i = 0; i < 48000; ++i)
    {
        float l = drive * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f);
        float r = l;
        limiter.process (l, r);
        loudest = std::max (loudest, std::abs (l));
    }
    EXPECT_LE (loudest, PeakLimiter::ceiling);
    EXPECT_GT (loudest, 0.9f);

    limiter.prepare (48000.0);
    loudest = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        float l = i == 100 ? 1000.0f : 0.0f, r = -l;
        limiter.process (l, r);
        loudest = std::max ({ loudest, std::abs (l), std::abs (r) });
    }
    EXPECT_LE (loudest, PeakLimiter::ceiling);
}

TEST (PeakLimiter, SoftKneeIsTransparentBelowItsStartAndBoundedAbove)
{
    EXPECT_EQ (PeakLimiter::softKnee (0.5f), 0.5f);
    EXPECT_EQ (PeakLimiter::softKnee (-0.5796f), -0.5796f);
    EXPECT_NEAR (PeakLimiter::softKnee (1.932f), 0.9653f, 0.0001f);
    EXPECT_EQ (PeakLimiter::softKnee (-1.3f), -PeakLimiter::softKnee (1.3f));
    EXPECT_LE (PeakLimiter::softKnee (1.0e6f), PeakLimiter::ceiling);

    float previous = 0.0f;
    for (float y = 0.0f; y < 4.0f; y += 0.01f)
    {
        const float shaped = PeakLimiter::softKnee (y);
        EXPECT_GE (shaped, previous) << y;
        previous = shaped;
    }
}

TEST (PeakLimiter, KneeTanhIsWithinAnUlpOfTanhOverTheKneesInputs)
{
    // Every float from the smallest the knee sees (an ulp of kneeStart over kneeRange) to well
    // past where tanh reaches 1, a thousand floats apart, and a run from 0: within an
    // ulp of tanh worked out in double (the correctly rounded result almost always), and never
    // above 1.
    const auto ulpsApart = [] (float a, float b)
    {
        std::int32_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return std::abs ((long long) x - (long long) y);
    };

    long long worst = 0, compared = 0;
    const auto check = [&] (float x)
    {
        const float expected = (float) std::tanh ((double) x);
        const float actual = PeakLimiter::kneeTanh (x);
        worst = std::max (worst, ulpsApart (actual, expected));
        ASSERT_LE (actual, 1.0f) << x;
        ++compared;
    };

    const auto bitsOf = [] (float f)
    {
        std::int32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits;
    };
    for (std::int32_t bits = bitsOf (1.0e-9f); bits < bitsOf (40.0f); bits += 1021)  // a prime stride
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        check (x);
    }
    for (int i = 0; i < 100000; ++i)
        check ((float) i * 1.0e-4f);

    EXPECT_LE (worst, 1) << "over " << compared << " values";
    EXPECT_GT (compared, 200000);
    EXPECT_EQ (PeakLimiter::kneeTanh (0.0f), 0.0f);
    EXPECT_EQ (PeakLimiter::kneeTanh (1.0e30f), 1.0f);
}

TEST (PeakLimiter, MeterCombinesEnvelopeAndKneeAndRecoversToZero)
{
    PeakLimiter limiter;
    limiter.prepare (48000.0);

    // A steady 0.8 needs no gain, so only the knee's share shows.
    for (int i = 0; i < 200; ++i)
    {
        float l = 0.8f, r = 0.8f;
        limiter.process (l, r);
    }
    EXPECT_NEAR (limiter.takeGainReductionDb(), 20.0f * std::log10 (PeakLimiter::softKnee (0.8f) / 0.8f), 1.0e-4f);

    // A steady 4.0 pulls the envelope down to 1.932 / 4.
    for (int i = 0; i < 4800; ++i)
    {
        float l = 4.0f, r = -4.0f;
        limiter.process (l, r);
    }
    const float kneeShare = 20.0f * std::log10 (PeakLimiter::softKnee (1.932f) / 1.932f);
    EXPECT_NEAR (limiter.takeGainReductionDb(), 20.0f * std::log10 (1.932f / 4.0f) + kneeShare, 0.1f);

    // Silence: the envelope releases with a 50 ms time constant; long after, a block reads 0 dB.
    for (int i = 0; i < 48000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        limiter.process (l, r);
    }
    limiter.takeGainReductionDb();
    for (int i = 0; i < 512; ++i)
    {
        float l = 0.0f, r = 0.0f;
        limiter.process (l, r);
    }
    EXPECT_EQ (limiter.takeGainReductionDb(), 0.0f);
}

TEST (PeakLimiter, MeterFloorsEachTermAtMinusSixty)
{
    PeakLimiter limiter;
    limiter.prepare (48000.0);
    limiter.minGain = 0.0f;
    EXPECT_EQ (limiter.takeGainReductionDb(), -60.0f);

    limiter.minGain = 1.0e-6f;
    limiter.prePeak = 1.0f;
    limiter.postPeak = 1.0e-7f;
    EXPECT_EQ (limiter.takeGainReductionDb(), -120.0f);
    EXPECT_EQ (limiter.minGain, 1.0f);
    EXPECT_EQ (limiter.prePeak, 0.0f);
    EXPECT_EQ (limiter.postPeak, 0.0f);
}

TEST (PeakLimiter, EnvelopeReturnsExactlyToUnityAfterRelease)
{
    // A plain single-precision glide stalls just below 1 and would leave a permanent
    // hair of gain reduction on the meter and the output.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        PeakLimiter limiter;
        limiter.prepare (sampleRate);
        for (int i = 0; i < 100; ++i)
        {
            float l = 10.0f, r = 10.0f;
            limiter.process (l, r);
        }
        ASSERT_LT (limiter.envelope, 0.5f);

        // Two seconds of silence: 40 release time constants.
        for (int i = 0; i < (int) (2.0 * sampleRate); ++i)
        {
            float l = 0.0f, r = 0.0f;
            limiter.process (l, r);
        }
        EXPECT_EQ (limiter.envelope, 1.0f) << sampleRate;
    }
}
