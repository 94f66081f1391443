/*
 * Holds the limiter to a promise: at rest, it can skip a silent block and nothing that follows
 * changes. One test sends bursty noise through two limiters, of which one skips where it may, and
 * compares audio, meter and envelope after every block. The other pins down rest as an empty delay
 * line and a gain back at 1.
 */
#include "engine/PeakLimiter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
/** Bursts of loud noise with quiet and silent stretches between them. */
std::vector<float> burstyChannel (int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) numSamples, 0.0f);
    // Each 2000 samples hold noise only from 500 to 999, in stretches of 100 that alternate
    // between peaks of 0.3 and 6, so both channels fall silent together whatever their seeds.
    for (int i = 0; i < numSamples; ++i)
        if ((i / 500) % 4 == 1)
            samples[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * ((i / 100) % 2 == 0 ? 6.0f : 0.3f);
    return samples;
}

TEST (LimiterSilence, SkippingSilenceAtRestLeavesTheLimiterAsProcessingItWould)
{
    // Two limiters through the same audio in blocks: one processes every block, the other skips
    // the silent blocks whenever it is at rest. They must give the same audio and meter.
    for (const double sampleRate : { 1000.0, 1400.0, 44100.0, 48000.0 })
    {
        const int numSamples = 30000;
        const auto left = burstyChannel (numSamples, 5), right = burstyChannel (numSamples, 6);

        PeakLimiter processing, skipping;
        processing.prepare (sampleRate);
        skipping.prepare (sampleRate);
        int skipped = 0;

        for (int start = 0, block = 0; start < numSamples; start += block)
        {
            block = std::min (numSamples - start, 37 + (start / 37) % 300);
            std::vector<float> l1 (left.begin() + start, left.begin() + start + block), r1 (right.begin() + start, right.begin() + start + block);
            // Copied before process() overwrites l1 and r1 in place; the silence check below must
            // see the input.
            auto l2 = l1, r2 = r1;

            processing.process (l1.data(), r1.data(), block);

            const bool silent = std::all_of (l2.begin(), l2.end(), [] (float x) { return x == 0.0f; })
                             && std::all_of (r2.begin(), r2.end(), [] (float x) { return x == 0.0f; });
            if (silent && skipping.isAtRest())
            {
                skipping.skipSilence (block);
                ++skipped;
            }
            else
            {
                skipping.process (l2.data(), r2.data(), block);
            }

            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (l1[(size_t) i] == l2[(size_t) i] && r1[(size_t) i] == r2[(size_t) i])
                    << "rate " << sampleRate << ", sample " << start + i;

            ASSERT_EQ (processing.takeGainReductionDb(), skipping.takeGainReductionDb()) << "rate " << sampleRate;
            ASSERT_EQ (processing.envelope, skipping.envelope);
        }

        // Without this the test could pass with nothing skipped. The first eleven blocks end at
        // sample 463, before the first burst, so a freshly prepared limiter can skip them.
        EXPECT_GT (skipped, 10) << "rate " << sampleRate;
    }
}

TEST (LimiterSilence, OnlySilenceThroughAGainOfOneIsAtRest)
{
    PeakLimiter limiter;
    limiter.prepare (48000.0);
    EXPECT_TRUE (limiter.isAtRest());

    float l = 0.1f, r = 0.0f;
    limiter.process (l, r);
    EXPECT_FALSE (limiter.isAtRest()) << "a quiet sample still in the delay line";

    for (int i = 0; i < limiter.L; ++i)
    {
        l = r = 0.0f;
        limiter.process (l, r);
    }
    EXPECT_TRUE (limiter.isAtRest());

    l = 8.0f;
    limiter.process (l, r);
    // L samples empty the delay line, but at 48 kHz that is only 72 samples, 1.5 ms against a
    // release time constant of 50 ms.
    for (int i = 0; i < limiter.L; ++i)
    {
        l = r = 0.0f;
        limiter.process (l, r);
    }
    EXPECT_FALSE (limiter.isAtRest()) << "the gain has not come back to 1 yet";
}
} // namespace
