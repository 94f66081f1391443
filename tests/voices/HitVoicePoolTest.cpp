#include "voices/SnareSynthesis.h"

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voicetest;

namespace
{
constexpr double rate = 48000.0;

/** A build shape whose interval glides (Smooth) from `startBeats` to `endBeats`. */
BuildShape glidingShape (double startBeats, double endBeats)
{
    BuildShape shape;
    shape.lengthBeats = 32.0;
    shape.startBeats = startBeats;
    shape.endBeats = endBeats;
    shape.curvePower = 1.0;
    shape.motion = smoothMotion;
    return shape;
}

class HitVoicePool : public testing::Test
{
protected:
    KestroveProcessor processor;

    void SetUp() override
    {
        processor.setRandomSeed (42);
        processor.currentSampleRate = rate;

        // Neutral sound settings: nothing random, nothing swept.
        for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
                 { "humanise", 0.0f }, { "tune", 0.0f }, { "pitchRise", 0.0f }, { "keyTrack", 0.0f },
                 { "mono", 0.0f }, { "width", 0.0f }, { "startLevel", 0.0f }, { "decay", 180.0f },
                 { "decayFollow", 0.0f }, { "colour", 0.0f }, { "snap", 50.0f }, { "snareType", 0.0f } })
            setParameter (processor, id, value);

        processor.timeline.shape = glidingShape (1.0, 1.0);
        processor.timeline.position = 0.0;
    }

    /** Sets how far through the build the next hit falls, 0 to 1. */
    void setProgress (double progress)
    {
        processor.timeline.position = progress * processor.timeline.shape.lengthBeats;
    }

    void renderSamples (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            float l, r;
            processor.renderVoices (l, r);
        }
    }

    /** Publishes a record built here and takes it up as the next block would. */
    std::shared_ptr<KestroveSampleData> useSample (std::shared_ptr<KestroveSampleData> sample)
    {
        processor.publishSample (sample);
        processor.adoptPublishedSample();
        setParameter (processor, "snareType", 6.0f);
        return sample;
    }

    std::shared_ptr<KestroveSampleData> useConstantSample (float left = 1.0f, float right = 1.0f)
    {
        return useSample (makeSample (48000, rate, [left, right] (int c, int) { return c == 0 ? left : right; }));
    }

    /** Triggers a hit and returns the index of the voice it took. */
    int trigger (float hitLevel = 1.0f)
    {
        std::array<HitVoice, KestroveProcessor::numVoices> before = processor.voices;
        processor.triggerHit (hitLevel);

        for (int i = 0; i < KestroveProcessor::numVoices; ++i)
        {
            const auto& voice = processor.voices[(size_t) i];
            if (voice.active && voice.age == 0 && voice.chokeFactor == 1.0f
                && (! before[(size_t) i].active || before[(size_t) i].age != 0 || before[(size_t) i].level != voice.level))
                return i;
        }

        return -1;
    }

    /** The pitch ratio of a hit, read from a sample hit's step (file rate = host rate). */
    double pitchRatioOfNextHit()
    {
        const int index = trigger();
        return index < 0 ? 0.0 : processor.voices[(size_t) index].sampleStep;
    }

    /** Triggers one hit alone and returns the left and right output of its first sample. */
    std::pair<float, float> firstSampleOfNextHit()
    {
        for (auto& voice : processor.voices)
            voice.active = false;

        processor.triggerHit (1.0f);
        float l, r;
        processor.renderVoices (l, r);
        return { l, r };
    }
};
} // namespace

TEST_F (HitVoicePool, FirstFreeVoiceIsTaken)
{
    EXPECT_EQ (trigger(), 0);
    renderSamples (1);
    EXPECT_EQ (trigger(), 1);
    renderSamples (1);
    EXPECT_EQ (trigger(), 2);
    renderSamples (1);

    processor.voices[1].active = false;
    EXPECT_EQ (trigger(), 1);
    renderSamples (1);
    EXPECT_EQ (trigger(), 3);
}

TEST_F (HitVoicePool, WithAllTwentyFourSoundingTheOldestIsStolenLowestIndexFirst)
{
    setParameter (processor, "decay", 800.0f);

    for (int i = 0; i < KestroveProcessor::numVoices; ++i)
    {
        ASSERT_EQ (trigger(), i);
        renderSamples (1);
    }

    for (int i = 0; i < KestroveProcessor::numVoices; ++i)
        processor.voices[(size_t) i].age = 100 + i;

    processor.voices[15].age = 5000;
    processor.voices[7].age = 5000;
    processor.voices[7].chokeGain = 0.5f;

    EXPECT_EQ (trigger(), 7);
    EXPECT_EQ (processor.voices[7].chokeGain, 1.0f);  // restarted at once, without a fade
    EXPECT_EQ (processor.voices[15].age, 5000);

    EXPECT_EQ (trigger(), 15);
    EXPECT_EQ (trigger(), 23);  // 123, the oldest left
}

TEST_F (HitVoicePool, MonoChokesEverySoundingVoiceAndTheNewHitStartsUnchoked)
{
    setParameter (processor, "mono", 1.0f);
    setParameter (processor, "decay", 800.0f);

    ASSERT_EQ (trigger(), 0);
    renderSamples (100);
    ASSERT_EQ (trigger(), 1);  // the choked voice still sounds, so the new hit takes another

    const float choke = decayFactor (0.01f, (float) rate);
    EXPECT_EQ (processor.voices[0].chokeFactor, choke);
    EXPECT_EQ (processor.voices[1].chokeFactor, 1.0f);
    EXPECT_EQ (processor.voices[1].chokeGain, 1.0f);

    // The choked hit against itself unchoked, on the same noise: 60 dB down after 10 ms.
    auto choked = processor.voices[0];
    auto unchoked = choked;
    unchoked.chokeFactor = 1.0f;
    juce::Random noiseA = processor.random, noiseB = processor.random;
    std::vector<float> a, b;

    for (int i = 0; i < 1000 && choked.active; ++i)
    {
        float l1 = 0.0f, r1 = 0.0f, l2 = 0.0f, r2 = 0.0f;
        renderVoice (choked, noiseA, l1, r1);
        renderVoice (unchoked, noiseB, l2, r2);
        a.push_back (l1);
        b.push_back (l2);
    }

    ASSERT_GT (a.size(), 480u);
    EXPECT_NEAR (toDb (std::abs (a[480] / b[480])), -60.0, 0.2);
    EXPECT_NEAR ((double) a.size(), 0.01 * rate * std::log (1.0e4) / 6.9 + 1.0, 2.0);  // about 13 ms

    // In the pool: the choked hit has ended by then, the new one rings on.
    renderSamples (700);
    EXPECT_FALSE (processor.voices[0].active);
    EXPECT_TRUE (processor.voices[1].active);
}

TEST_F (HitVoicePool, MonoWithEveryVoiceBusyChokesTheOthersAndStealsTheOldest)
{
    setParameter (processor, "decay", 800.0f);

    for (int i = 0; i < KestroveProcessor::numVoices; ++i)
    {
        trigger();
        renderSamples (1);
    }

    for (int i = 0; i < KestroveProcessor::numVoices; ++i)
        processor.voices[(size_t) i].age = 1000 - i;  // voice 0 is the oldest

    setParameter (processor, "mono", 1.0f);
    EXPECT_EQ (trigger(), 0);

    const float choke = decayFactor (0.01f, (float) rate);
    EXPECT_EQ (processor.voices[0].chokeFactor, 1.0f);

    for (int i = 1; i < KestroveProcessor::numVoices; ++i)
        EXPECT_EQ (processor.voices[(size_t) i].chokeFactor, choke) << i;
}

TEST_F (HitVoicePool, KeyTrackingShiftsBySemitonesFromNoteSixty)
{
    useConstantSample();

    struct Case
    {
        bool keyTrack;
        float keyOffset, tune;
        double ratio;
    };

    for (const auto c : { Case { true, 12.0f, 0.0f, 2.0 },   // note 72
                          Case { true, -12.0f, 0.0f, 0.5 },  // note 48
                          Case { true, 0.0f, 0.0f, 1.0 },    // note 60 and the Preview
                          Case { true, 7.0f, -7.0f, 1.0 },
                          Case { false, 12.0f, 0.0f, 1.0 },
                          Case { false, 12.0f, 5.0f, 1.3348398541700344 } })
    {
        SCOPED_TRACE (testing::Message() << "key track " << c.keyTrack << ", offset " << c.keyOffset << ", tune " << c.tune);
        setParameter (processor, "keyTrack", c.keyTrack ? 1.0f : 0.0f);
        setParameter (processor, "tune", c.tune);
        processor.keyOffset = c.keyOffset;
        EXPECT_NEAR (pitchRatioOfNextHit(), c.ratio, 1.0e-6);
    }
}

TEST_F (HitVoicePool, PitchSweepRisesWithProgress)
{
    useConstantSample();
    setParameter (processor, "pitchRise", 12.0f);

    for (const auto& [progress, ratio] : { std::pair { 0.0, 1.0 }, std::pair { 0.5, 1.4142135623730951 },
                                          std::pair { 1.0, 2.0 }, std::pair { 1.5, 2.0 } })
    {
        setProgress (progress);
        EXPECT_NEAR (pitchRatioOfNextHit(), ratio, 1.0e-6) << progress;
    }

    // Downwards too, with the other controls added on.
    setParameter (processor, "pitchRise", -24.0f);
    setParameter (processor, "tune", 12.0f);
    setProgress (1.0);
    EXPECT_NEAR (pitchRatioOfNextHit(), 0.5, 1.0e-6);
}

TEST_F (HitVoicePool, StartLevelRisesLinearlyInDecibelsToFullAtTheEnd)
{
    setParameter (processor, "startLevel", -36.0f);

    for (const double progress : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        setProgress (progress);
        const int index = trigger();
        ASSERT_GE (index, 0);
        EXPECT_NEAR (toDb (processor.voices[(size_t) index].level), -36.0 * (1.0 - progress), 0.01) << progress;
    }
}

TEST_F (HitVoicePool, LevelCombinesHitRateAndVelocity)
{
    struct Case
    {
        double intervalBeats;
        float hitLevel, velocityLevel;
        double level;
    };

    // Intervals of a sixteenth note or longer play at full level; a thirty-second at 0.841,
    // a sixty-fourth at 0.707.
    for (const auto c : { Case { 1.0, 1.0f, 1.0f, 1.0 }, Case { 0.25, 1.0f, 1.0f, 1.0 },
                          Case { 0.125, 1.0f, 1.0f, 0.8408964 }, Case { 0.0625, 1.0f, 1.0f, 0.7071068 },
                          Case { 1.0, 0.56f, 1.0f, 0.56 }, Case { 0.125, 0.5f, 0.35f, 0.5 * 0.35 * 0.8408964 } })
    {
        SCOPED_TRACE (testing::Message() << c.intervalBeats << " beats, hit " << c.hitLevel << ", velocity " << c.velocityLevel);
        processor.timeline.shape = glidingShape (c.intervalBeats, c.intervalBeats);
        processor.velocityLevel = c.velocityLevel;
        const int index = trigger (c.hitLevel);
        ASSERT_GE (index, 0);
        EXPECT_NEAR (processor.voices[(size_t) index].level, c.level, 1.0e-5);
    }
}

TEST_F (HitVoicePool, DecayFollowsTheRollWithATwentyMillisecondFloor)
{
    // A constant sample at width 0 plays as 1.5 x the level x the fade, so the output shows the
    // hit's decay time: the sample at which it has fallen 60 dB.
    useConstantSample();

    struct Case
    {
        float decayMs, follow;
        double startBeats, endBeats;  // the hit falls at the end, on the end interval
        double seconds;
    };

    for (const auto c : { Case { 180.0f, 0.0f, 1.0, 1.0 / 16.0, 0.18 },     // no follow
                          Case { 400.0f, 50.0f, 1.0, 0.25, 0.2 },           // 400 ms x (1/4)^0.5
                          Case { 40.0f, 100.0f, 1.0, 1.0 / 16.0, 0.02 },    // 2.5 ms, raised to the floor
                          Case { 180.0f, 100.0f, 0.25, 1.0, 0.36 },         // slowing: at most double
                          Case { 800.0f, 100.0f, 1.0, 1.0, 0.8 } })
    {
        SCOPED_TRACE (testing::Message() << c.decayMs << " ms, follow " << c.follow << ", ratio " << c.endBeats / c.startBeats);
        setParameter (processor, "decay", c.decayMs);
        setParameter (processor, "decayFollow", c.follow);
        processor.timeline.shape = glidingShape (c.startBeats, c.endBeats);
        setProgress (1.0);

        for (auto& voice : processor.voices)
            voice.active = false;

        processor.triggerHit (1.0f);
        float first = 0.0f;
        int samples = 0;

        for (;; ++samples)
        {
            float l, r;
            processor.renderVoices (l, r);
            if (samples == 0)
                first = l;
            if (l <= first * 0.001f)
                break;
        }

        // 60 dB is e^-6.9078; the envelope counts it as e^-6.9. A long fade gathers a little
        // rounding over its tens of thousands of products.
        const double expected = c.seconds * rate * 6.9078 / 6.9;
        EXPECT_NEAR (samples, expected, 2.0 + 2.0e-4 * expected);
    }
}

TEST_F (HitVoicePool, SpreadOpensFromAQuarterOfTheWidthToAllOfIt)
{
    // Left channel only: (left - right) / (left + right) is twice the spread.
    useConstantSample (1.0f, 0.0f);

    struct Case
    {
        float width;
        double progress, spread;
    };

    for (const auto c : { Case { 0.0f, 0.0, 0.0 }, Case { 0.0f, 1.0, 0.0 }, Case { 100.0f, 0.0, 0.25 },
                          Case { 100.0f, 1.0, 1.0 }, Case { 100.0f, 0.5, 0.625 }, Case { 50.0f, 1.0, 0.5 } })
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << ", progress " << c.progress);
        setParameter (processor, "width", c.width);
        setProgress (c.progress);
        const auto [l, r] = firstSampleOfNextHit();
        EXPECT_NEAR ((l - r) / (l + r) / 2.0, c.spread, 1.0e-6);
    }
}

TEST_F (HitVoicePool, SampleTypeWithoutASamplePlaysExactlyLikeThe909)
{
    const auto play = [this] (float type)
    {
        for (auto& voice : processor.voices)
            voice.active = false;

        setParameter (processor, "snareType", type);
        setParameter (processor, "humanise", 60.0f);
        setParameter (processor, "width", 80.0f);
        processor.setRandomSeed (7);
        std::vector<float> out;

        for (int hit = 0; hit < 3; ++hit)
        {
            processor.triggerHit (1.0f);

            for (int i = 0; i < 3000; ++i)
            {
                float l, r;
                processor.renderVoices (l, r);
                out.push_back (l);
                out.push_back (r);
            }
        }

        return out;
    };

    const auto nine09 = play (0.0f);
    EXPECT_EQ (play (6.0f), nine09);
    EXPECT_NE (play (1.0f), nine09);  // another type does differ
}

TEST_F (HitVoicePool, SampleHitIgnoresSnap)
{
    useSample (makeSample (4000, rate, [] (int c, int i) { return std::sin (0.01f * (float) (i * (c + 1))); }));

    const auto play = [this] (float snap)
    {
        for (auto& voice : processor.voices)
            voice.active = false;

        setParameter (processor, "snap", snap);
        processor.setRandomSeed (8);
        processor.triggerHit (1.0f);
        std::vector<float> out;

        for (int i = 0; i < 3000; ++i)
        {
            float l, r;
            processor.renderVoices (l, r);
            out.push_back (l);
        }

        return out;
    };

    EXPECT_EQ (play (0.0f), play (100.0f));
}

TEST_F (HitVoicePool, HumaniseDrawsTwiceOnEveryHitAndStaysInItsRange)
{
    // The generator moves on by the same two draws whatever the humanise setting.
    KestroveProcessor other;
    other.setRandomSeed (42);
    setParameter (other, "humanise", 100.0f);
    processor.triggerHit (1.0f);
    other.triggerHit (1.0f);
    EXPECT_EQ (processor.random.nextInt(), other.random.nextInt());

    // At full humanise: pitch within +-0.15 semitones, level between 0.6 and 1, both spread.
    useConstantSample();
    setParameter (processor, "humanise", 100.0f);
    double lowest = 10.0, highest = 0.0, quietest = 10.0, loudest = 0.0;

    for (int hit = 0; hit < 400; ++hit)
    {
        const int index = trigger();
        ASSERT_GE (index, 0);
        const auto& voice = processor.voices[(size_t) index];
        const double semitones = 12.0 * std::log2 (voice.sampleStep);
        lowest = std::min (lowest, semitones);
        highest = std::max (highest, semitones);
        quietest = std::min (quietest, (double) voice.level);
        loudest = std::max (loudest, (double) voice.level);
        processor.voices[(size_t) index].active = false;
    }

    EXPECT_GE (lowest, -0.15);
    EXPECT_LE (highest, 0.15);
    EXPECT_LT (lowest, -0.13);
    EXPECT_GT (highest, 0.13);
    EXPECT_GE (quietest, 0.6 - 1.0e-6);
    EXPECT_LE (loudest, 1.0);
    EXPECT_LT (quietest, 0.62);
    EXPECT_GT (loudest, 0.98);
}
