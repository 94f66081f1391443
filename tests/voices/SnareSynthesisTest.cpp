#include "voices/SnareSynthesis.h"

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace voicetest;

namespace
{
constexpr float sr = 48000.0f;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

const SnareTypeParams& type909 = snareTypeTable[0];
const SnareTypeParams& typeClap = snareTypeTable[3];

/** A voice with the common fields that the pool sets before a set-up: full level, no choke,
    the given spread and a main envelope of the given decay. */
HitVoice commonVoice (float spread, float decaySeconds, float sampleRate = sr)
{
    HitVoice voice;
    voice.active = true;
    voice.level = 1.0f;
    voice.spread = spread;
    voice.mainEnv = { 1.0f, decayFactor (std::max (decaySeconds, 0.0005f), sampleRate) };
    return voice;
}

HitVoice synthVoice (const SnareTypeParams& type, float decaySeconds, float snap, float colour,
                     float spread = 1.0f, float pitchRatio = 1.0f, float sampleRate = sr)
{
    auto voice = commonVoice (spread, decaySeconds, sampleRate);
    prepareSynthHit (voice, type, pitchRatio, decaySeconds, snap, colour, sampleRate);
    return voice;
}

struct Rendered
{
    std::vector<float> left, right;
    int calls = 0;  ///< renderVoice calls made, the one that ended the voice included

    std::vector<float> mid() const   { return combine (1.0f); }
    std::vector<float> side() const  { return combine (-1.0f); }

private:
    std::vector<float> combine (float sign) const
    {
        std::vector<float> out (left.size());
        for (size_t i = 0; i < left.size(); ++i)
            out[i] = left[i] + sign * right[i];
        return out;
    }
};

/** Renders up to maxSamples samples, stopping when the voice ends. */
Rendered render (HitVoice& voice, juce::Random& random, int maxSamples)
{
    Rendered out;
    out.left.reserve ((size_t) maxSamples);
    out.right.reserve ((size_t) maxSamples);

    while (voice.active && out.calls < maxSamples)
    {
        float l = 0.0f, r = 0.0f;
        renderVoice (voice, random, l, r);
        ++out.calls;
        out.left.push_back (l);
        out.right.push_back (r);
    }

    return out;
}

/** Samples an envelope with this decay time needs to fall to -80 dB (the end-of-voice level),
    counting 60 dB as e^-6.9. */
double samplesToSilence (double seconds, double startLevel = 1.0, double sampleRate = sr)
{
    return seconds * sampleRate * std::log (startLevel / 1.0e-4) / 6.9;
}
} // namespace

//==============================================================================
// Synthesised hits

TEST (SnareSynthesis, NoiseBandOf909LiesBetweenItsHighPassAndLowPassCorners)
{
    // The side signal (left - right) is the second noise band alone: the body and the click
    // are mono and the 909 has no clap.
    juce::Random random (11);
    auto voice = synthVoice (type909, 1000.0f, 0.5f, 0.0f);
    const PowerSpectrum spectrum (render (voice, random, 1 << 17).side(), sr);

    const double band = spectrum.powerBetween (2500.0, 5500.0);
    EXPECT_NEAR (toDb (std::sqrt (spectrum.powerAround (1400.0) / band)), -3.0, 1.5);
    EXPECT_NEAR (toDb (std::sqrt (spectrum.powerAround (10000.0) / band)), -3.0, 1.5);
    EXPECT_LT (toDb (std::sqrt (spectrum.powerAround (350.0) / band)), -20.0);    // two octaves below
    EXPECT_LT (toDb (std::sqrt (spectrum.powerAround (20000.0) / band)), -20.0);  // an octave above
}

TEST (SnareSynthesis, ColourMovesTheNoiseBandByOneAndAHalfOctavesAtFullScale)
{
    struct Case
    {
        float colour;
        double highPassHz, lowPassHz;  // corners of the band
        double bandLowHz, bandHighHz;  // where it is flat
    };

    // -2/3 is exactly an octave down. +1 is 1.5 octaves up: 3960 Hz, with the low-pass at the
    // 0.45 x sr ceiling (21600 Hz) instead of 28284 Hz.
    for (const auto c : { Case { -2.0f / 3.0f, 700.0, 5000.0, 1250.0, 2750.0 },
                          Case { 1.0f, 3960.0, 21600.0, 7000.0, 12000.0 } })
    {
        SCOPED_TRACE (c.colour);
        juce::Random random (12);
        auto voice = synthVoice (type909, 1000.0f, 0.5f, c.colour);
        const PowerSpectrum spectrum (render (voice, random, 1 << 17).side(), sr);

        const double band = spectrum.powerBetween (c.bandLowHz, c.bandHighHz);
        EXPECT_NEAR (toDb (std::sqrt (spectrum.powerAround (c.highPassHz) / band)), -3.0, 1.5);
        EXPECT_NEAR (toDb (std::sqrt (spectrum.powerAround (c.lowPassHz) / band)), -3.0, 1.5);
        EXPECT_LT (toDb (std::sqrt (spectrum.powerAround (c.highPassHz / 4.0) / band)), -20.0);
    }
}

TEST (SnareSynthesis, FilterCornersFollowPitchAndColourWithinTheirLimits)
{
    // Each filter of a prepared voice, measured with a sine: -3 dB at the high-pass and
    // low-pass corners, unit gain at the clap band's centre. The high-pass stops at 12 kHz;
    // the others only meet the 0.45 x sr ceiling.
    struct Case
    {
        float pitchRatio, colour;
        double highPassHz, lowPassHz, clapHz;
    };

    const std::vector<Case> cases {
        { 1.0f, 0.0f, 1400.0, 10000.0, 1100.0 },
        { 1.0f, 1.0f, 3959.8, 21600.0, 3111.3 },
        { 4.0f, 1.0f, 12000.0, 21600.0, 12445.3 },
        { 0.5f, -1.0f, 247.49, 1767.8, 194.45 },
    };

    const auto measure = [] (SvfFilter filter, int tap, double hz)
    {
        filter.reset();
        double inPower = 0.0, outPower = 0.0;

        for (int i = 0; i < 96000; ++i)
        {
            const auto x = (float) std::sin (twoPi * hz * i / sr);
            const auto out = filter.process (x);
            const float y = tap < 0 ? out.low : (tap > 0 ? out.high : filter.k * out.band);

            if (i >= 48000)
            {
                inPower += (double) x * x;
                outPower += (double) y * y;
            }
        }

        return 10.0 * std::log10 (outPower / inPower);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.pitchRatio << ", colour " << c.colour);
        const auto voice = synthVoice (type909, 0.2f, 0.5f, c.colour, 1.0f, c.pitchRatio);

        for (int band = 0; band < 2; ++band)
        {
            EXPECT_NEAR (measure (voice.noiseHighPass[band], 1, c.highPassHz), -3.01, 0.05);
            EXPECT_NEAR (measure (voice.noiseLowPass[band], -1, c.lowPassHz), -3.01, 0.05);
            EXPECT_NEAR (measure (voice.clapBandPass[band], 0, c.clapHz), 0.0, 0.05);
        }
    }
}

TEST (SnareSynthesis, ClapBurstsStartNinePointFiveMillisecondsApartThenTheTail)
{
    // The side signal of a clap is the second clap path alone. Averaged over many hits, its
    // power jumps where a burst restarts at full level (from 19 dB down) and where the tail
    // takes over at 0.7 (16 dB up), and nowhere else.
    struct Case
    {
        float sampleRate;
        int spacing;
    };

    for (const auto c : { Case { 48000.0f, 456 }, Case { 44100.0f, 418 } })
    {
        SCOPED_TRACE (c.sampleRate);
        const int length = 4 * c.spacing;
        std::vector<double> power ((size_t) length, 0.0);
        juce::Random random (13);

        for (int hit = 0; hit < 128; ++hit)
        {
            auto voice = synthVoice (typeClap, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, c.sampleRate);
            const auto side = render (voice, random, length).side();
            ASSERT_EQ ((int) side.size(), length);

            for (size_t i = 0; i < side.size(); ++i)
                power[i] += (double) side[i] * side[i];
        }

        // The band-pass filters start from rest, so the first samples rise as they fill.
        std::vector<std::pair<double, int>> rises;
        for (int i = 64; i < length; ++i)
            rises.emplace_back (10.0 * std::log10 (power[(size_t) i] / power[(size_t) i - 1]), i);

        std::sort (rises.rbegin(), rises.rend());
        std::vector<int> jumps { rises[0].second, rises[1].second, rises[2].second };
        std::sort (jumps.begin(), jumps.end());

        EXPECT_EQ (jumps, (std::vector<int> { c.spacing, 2 * c.spacing, 3 * c.spacing }));
        EXPECT_GT (rises[2].first, 10.0);
        EXPECT_LT (rises[3].first, 3.0);
    }
}

TEST (SnareSynthesis, ClapHasNoBodyAndNoNoiseBand)
{
    // Long after its click, a clap's mid signal is band-passed noise around 1100 Hz alone:
    // between 100 and 300 Hz it is down by the band-pass's own slope, about 18 dB. A 909 under the same
    // conditions is dominated there by its body.
    const auto lowToCentreDb = [] (const SnareTypeParams& type)
    {
        juce::Random random (14);
        auto voice = synthVoice (type, 1000.0f, 0.5f, 0.0f);
        auto mid = render (voice, random, 1 << 16).mid();
        mid.erase (mid.begin(), mid.begin() + 4800);  // skip the click and the bursts
        const PowerSpectrum spectrum (mid, sr);
        return toDb (std::sqrt (spectrum.powerBetween (100.0, 300.0) / spectrum.powerBetween (900.0, 1300.0)));
    };

    EXPECT_LT (lowToCentreDb (typeClap), -14.0);
    EXPECT_GT (lowToCentreDb (type909), 10.0);
}

TEST (SnareSynthesis, ClapLevelFollowsSnap)
{
    // 0.6 at snap 0 and 1.2 at snap 1: the side signal (clap only) doubles, sample by sample.
    juce::Random first (15), second (15);
    auto soft = synthVoice (typeClap, 0.3f, 0.0f, 0.0f);
    auto hard = synthVoice (typeClap, 0.3f, 1.0f, 0.0f);
    const auto a = render (soft, first, 4000).side();
    const auto b = render (hard, second, 4000).side();

    for (size_t i = 0; i < a.size(); i += 97)
        EXPECT_NEAR (b[i], 2.0f * a[i], 1.0e-5f + 1.0e-5f * std::abs (a[i])) << i;
}

TEST (SnareSynthesis, BodyGlidesDownFromOnePlusGlideDepthToItsBaseFrequency)
{
    // One oscillator alone, with the 909's frequency and glide: it starts at 1.6 x 185 Hz.
    SnareTypeParams body {};
    body.toneHz[0] = 185.0f;
    body.toneLevel[0] = 1.0f;
    body.toneDecay[0] = body.toneDecay[1] = 1.0f;
    body.glideDepth = type909.glideDepth;
    body.noiseHighPassHz = 1000.0f;
    body.noiseLowPassHz = 2000.0f;

    juce::Random random (16);
    auto voice = synthVoice (body, 100.0f, 0.0f, 0.0f, 0.0f);
    const auto left = render (voice, random, 24000).left;

    // The first samples lie in the first quarter cycle, so their phase is asin(y) / 2 pi.
    const double phaseAfterEight = std::asin ((double) left[7]) / twoPi;
    EXPECT_NEAR (phaseAfterEight / 8.0 * sr, 1.6 * 185.0, 0.01 * 296.0);

    // From 300 ms on the glide has long gone: upward zero crossings, interpolated.
    std::vector<double> crossings;
    for (size_t i = 14400; i < left.size(); ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            crossings.push_back ((double) i - 1.0 + left[i - 1] / (left[i - 1] - left[i]));

    ASSERT_GT (crossings.size(), 10u);
    const double hz = (double) (crossings.size() - 1) * sr / (crossings.back() - crossings.front());
    EXPECT_NEAR (hz, 185.0, 0.05);
}

TEST (SnareSynthesis, SnapTradesBodyLevelForNoiseLevel)
{
    // Snap 0 to 1: the noise (the side signal, sample by sample) rises from 0.25 to 1.15 of
    // the row's level, +13.3 dB; the body (the mid signal's low band) drops to a quarter, -12 dB.
    juce::Random first (17), second (17);
    auto soft = synthVoice (type909, 10.0f, 0.0f, 0.0f);
    auto hard = synthVoice (type909, 10.0f, 1.0f, 0.0f);
    const auto a = render (soft, first, 40000);
    const auto b = render (hard, second, 40000);

    const auto sideA = a.side(), sideB = b.side();
    for (size_t i = 100; i < sideA.size(); i += 101)
        EXPECT_NEAR (sideB[i], 4.6f * sideA[i], 1.0e-5f + 1.0e-4f * std::abs (sideA[i])) << i;

    auto midA = a.mid(), midB = b.mid();
    midA.erase (midA.begin(), midA.begin() + 4800);  // after the glide and the click
    midB.erase (midB.begin(), midB.begin() + 4800);
    const PowerSpectrum spectrumA (midA, sr), spectrumB (midB, sr);
    const double bodyDb = toDb (std::sqrt (spectrumB.powerBetween (100.0, 450.0) / spectrumA.powerBetween (100.0, 450.0)));
    EXPECT_NEAR (bodyDb, -12.04, 0.3);
}

//==============================================================================
// When a synthesised voice ends

TEST (SnareSynthesis, VoiceEndsWhenItsNoiseAndFirstOscillatorHaveFallenTo80DecibelsDown)
{
    struct Case
    {
        const char* what;
        float noiseDecay, toneDecay0, toneDecay1;
    };

    // The 909's own fractions (the noise outlasts the body); a body that outlasts the noise;
    // and a second oscillator longer than the first, which is not watched.
    for (const auto c : { Case { "909", type909.noiseDecay, type909.toneDecay[0], type909.toneDecay[1] },
                          Case { "ringing body", 0.5f, 2.0f, 1.0f },
                          Case { "long second oscillator", 1.0f, 0.45f, 6.0f } })
    {
        SCOPED_TRACE (c.what);
        auto type = type909;
        type.noiseDecay = c.noiseDecay;
        type.toneDecay[0] = c.toneDecay0;
        type.toneDecay[1] = c.toneDecay1;

        constexpr float decay = 0.1f;
        juce::Random random (18);
        auto voice = synthVoice (type, decay, 0.5f, 0.0f);
        const auto out = render (voice, random, 100000);

        EXPECT_FALSE (voice.active);
        const double longest = decay * std::max (c.noiseDecay, c.toneDecay0);
        EXPECT_NEAR (out.calls, samplesToSilence (longest), 3.0);
    }
}

TEST (SnareSynthesis, ClapStaysAliveThroughItsBurstsThenRingsOutItsTail)
{
    // At the shortest hit decay every envelope is below -80 dB after 1280 samples, before the
    // third burst is over at 1368; the tail then starts at 0.7 and falls over 0.8 x 20 ms.
    juce::Random random (19);
    auto voice = synthVoice (typeClap, 0.02f, 0.5f, 0.0f);
    const auto out = render (voice, random, 100000);

    EXPECT_GT (out.calls, 3 * 456);
    EXPECT_NEAR (out.calls, 3 * 456 + samplesToSilence (0.8 * 0.02, 0.7), 3.0);
}

TEST (SnareSynthesis, ChokedVoiceFallsSixtyDecibelsInTheChokeTimeAndEnds)
{
    juce::Random random (20), sameRandom (20);
    auto free = synthVoice (type909, 2.0f, 0.5f, 0.0f);
    auto choked = free;
    choked.chokeFactor = decayFactor (0.01f, sr);

    const auto a = render (free, random, 100000);
    const auto b = render (choked, sameRandom, 100000);

    EXPECT_GT (a.calls, 48000);  // a factor of 1 never ends a voice
    EXPECT_NEAR (b.calls, samplesToSilence (0.01), 2.0);

    // The same noise: the ratio of the two is the choke gain. 480 samples is 10 ms.
    EXPECT_NEAR (toDb (std::abs (b.left[480] / a.left[480])), -60.0, 0.2);
}

//==============================================================================
// Sample hits

namespace
{
/** A voice set up for a sample, with no fade (so the envelope leaves the output alone). */
HitVoice sampleVoice (const KestroveSampleData& sample, float pitchRatio, float colour, double hostRate,
                      float spread = 0.5f)
{
    auto voice = commonVoice (spread, 1.0f, (float) hostRate);
    voice.mainEnv = { 1.0f, 1.0f };
    prepareSampleHit (voice, sample, pitchRatio, colour, hostRate);
    return voice;
}

/** A ramp 0.25 + i / 1000 on both channels. */
std::shared_ptr<KestroveSampleData> ramp (int frames, double rate)
{
    return makeSample (frames, rate, [] (int, int i) { return 0.25f + 0.001f * (float) i; });
}
} // namespace

TEST (SampleHit, StepFollowsPitchAndTheFileRate)
{
    struct Case
    {
        double fileRate, hostRate;
        float pitchRatio;
        double step;
    };

    for (const auto c : { Case { 44100.0, 48000.0, 1.0f, 0.91875 }, Case { 48000.0, 48000.0, 2.0f, 2.0 },
                          Case { 96000.0, 48000.0, 0.5f, 1.0 } })
    {
        SCOPED_TRACE (c.step);
        const auto sample = ramp (2000, c.fileRate);
        juce::Random random (21);
        auto voice = sampleVoice (*sample, c.pitchRatio, 0.0f, c.hostRate);
        EXPECT_DOUBLE_EQ (voice.sampleStep, c.step);

        // At spread 0.5 the left channel is 1.5 x the sample; the ramp shows the position.
        const auto out = render (voice, random, 500);
        for (int n = 10; n < 500; n += 37)
            EXPECT_NEAR (out.left[(size_t) n] / 1.5f, 0.25f + 0.001f * (float) (n * c.step), 2.0e-5f) << n;
    }
}

TEST (SampleHit, CatmullRomReproducesALinearRampExactly)
{
    // Between frames 1 and n - 2 all four neighbours lie on the ramp.
    const auto sample = makeSample (64, 48000.0, [] (int c, int i) { return c == 0 ? -0.5f + 0.02f * (float) i : 0.7f - 0.01f * (float) i; });
    juce::Random random (22);
    auto voice = sampleVoice (*sample, 0.37f, 0.0f, 48000.0);
    const auto out = render (voice, random, 10000);

    for (size_t n = 3; n < out.left.size(); ++n)
    {
        const double position = (double) n * voice.sampleStep;
        if (position < 1.0 || position > 61.0)
            continue;

        const double l = -0.5 + 0.02 * position, r = 0.7 - 0.01 * position;
        EXPECT_NEAR (out.left[n], 1.5 * l, 1.0e-5) << n;
        EXPECT_NEAR (out.right[n], 1.5 * r, 1.0e-5) << n;
    }
}

TEST (SampleHit, EndsWhenItsReadPositionReachesTheLastFrame)
{
    struct Case
    {
        int frames;
        double fileRate, hostRate;
        float pitchRatio;
        int soundingSamples;  // positions below n - 1
    };

    for (const auto c : { Case { 100, 48000.0, 48000.0, 1.0f, 99 },   // 0 .. 98
                          Case { 100, 48000.0, 48000.0, 2.0f, 50 },   // 0, 2 .. 98
                          Case { 101, 48000.0, 48000.0, 2.0f, 50 },   // 0 .. 98; 100 is the last frame
                          Case { 100, 44100.0, 48000.0, 1.0f, 108 },  // k x 0.91875 < 99
                          Case { 16, 48000.0, 48000.0, 1.0f, 15 } })
    {
        SCOPED_TRACE (testing::Message() << c.frames << " frames, step " << c.pitchRatio * c.fileRate / c.hostRate);
        const auto sample = ramp (c.frames, c.fileRate);
        juce::Random random (23);
        auto voice = sampleVoice (*sample, c.pitchRatio, 0.0f, c.hostRate);
        const auto out = render (voice, random, 1000);

        EXPECT_FALSE (voice.active);
        EXPECT_EQ (out.calls, c.soundingSamples + 1);  // the last call finds the end and adds nothing
        EXPECT_EQ (out.left.back(), 0.0f);
        EXPECT_GT (out.left[(size_t) c.soundingSamples - 1], 0.0f);
    }
}

TEST (SampleHit, FadeBelowEightyDecibelsEndsItEarly)
{
    const auto sample = makeSample (48000, 48000.0, [] (int, int) { return 1.0f; });
    juce::Random random (24);
    auto voice = commonVoice (0.0f, 0.05f);
    prepareSampleHit (voice, *sample, 1.0f, 0.0f, 48000.0);
    const auto out = render (voice, random, 48000);

    // A constant sample at spread 0 plays as 1.5 x the envelope.
    EXPECT_NEAR (out.calls, samplesToSilence (0.05) + 1.0, 2.0);
    EXPECT_NEAR (toDb (out.left[1200] / 1.5), -30.0, 0.1);  // half the decay time: 30 dB down
}

TEST (SampleHit, ColourFiltersOnlyOutsideTheDeadZone)
{
    // A sample of a sine at the colour filter's corner: -1 low-passes at 625 Hz and +1
    // high-passes at 2560 Hz (-3 dB there); within +-1 % the sample plays untouched.
    const auto levelDb = [] (float colour, double hz)
    {
        const auto sample = makeSample (48000, 48000.0, [hz] (int, int i) { return (float) std::sin (twoPi * hz * i / 48000.0); });
        juce::Random random (25);
        auto voice = sampleVoice (*sample, 1.0f, colour, 48000.0);
        const auto out = render (voice, random, 40000);
        return toDb (rms (out.left, 20000, 19000) / 1.5 / std::sqrt (0.5));
    };

    EXPECT_NEAR (levelDb (-1.0f, 625.0), -3.01, 0.1);
    EXPECT_NEAR (levelDb (1.0f, 2560.0), -3.01, 0.1);
    EXPECT_NEAR (levelDb (-1.0f, 2500.0), -24.0, 1.0);  // two octaves above the low-pass

    for (const float colour : { -0.01f, 0.0f, 0.01f })
    {
        const auto sample = makeSample (1000, 48000.0, [] (int, int i) { return (float) std::sin (0.3 * i); });
        juce::Random random (26);
        auto voice = sampleVoice (*sample, 1.0f, colour, 48000.0);
        const auto out = render (voice, random, 1000);

        for (size_t n = 0; n + 1 < out.left.size(); n += 41)
            EXPECT_NEAR (out.left[n], 1.5f * sample->buffer.getSample (0, (int) n), 1.0e-6f) << colour;
    }
}

TEST (SampleHit, SpreadWidensTheSample)
{
    // Left channel 1, right channel 0. At spread 0 the sample is mono (0.75 on both sides);
    // at 0.5 the channels come out unchanged at gain 1.5; at 1 the side is doubled.
    struct Case
    {
        float spread, left, right;
    };

    const auto sample = makeSample (100, 48000.0, [] (int c, int) { return c == 0 ? 1.0f : 0.0f; });

    for (const auto c : { Case { 0.0f, 0.75f, 0.75f }, Case { 0.5f, 1.5f, 0.0f }, Case { 1.0f, 2.25f, -0.75f } })
    {
        juce::Random random (27);
        auto voice = sampleVoice (*sample, 1.0f, 0.0f, 48000.0, c.spread);
        const auto out = render (voice, random, 10);
        EXPECT_FLOAT_EQ (out.left[5], c.left) << c.spread;
        EXPECT_FLOAT_EQ (out.right[5], c.right) << c.spread;
    }
}

TEST (SampleHit, SynthesisedSetUpForgetsTheSample)
{
    const auto sample = ramp (100, 48000.0);
    auto voice = sampleVoice (*sample, 1.0f, 0.0f, 48000.0);
    ASSERT_EQ (voice.sampleData, sample.get());

    prepareSynthHit (voice, type909, 1.0f, 0.2f, 0.5f, 0.0f, sr);
    EXPECT_EQ (voice.sampleData, nullptr);
}
