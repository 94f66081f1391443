#include "voices/VoiceBlockRenderer.h"

#include "VoiceTestSupport.h"
#include "engine/BlockProcessingRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace voicetest;

namespace
{
using Instructions = VoiceBlockRenderer::Instructions;

/** Every instruction set this machine runs, the baseline first. */
std::vector<Instructions> supportedInstructions()
{
    std::vector<Instructions> sets { Instructions::baseline };
    if (VoiceBlockRenderer::fastestSupported() == Instructions::avx2)
        sets.push_back (Instructions::avx2);
    return sets;
}

const char* nameOf (Instructions instructions)
{
    return instructions == Instructions::avx2 ? "AVX2" : "baseline";
}

/** How many floats lie between two floats of the same sign (0 for equal ones). */
std::int64_t ulpDistance (float a, float b)
{
    const auto ordered = [] (float f)
    {
        std::int32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits < 0 ? -(std::int64_t) (bits & 0x7fffffff) : (std::int64_t) bits;
    };
    return std::abs (ordered (a) - ordered (b));
}

//==============================================================================
TEST (VoiceBlockRenderer, SineIsWithinTwoUlpsOfStdSinOverTheOscillatorsAngles)
{
    // The oscillators take the sine of 2 pi x a phase in [0, 1], in float: a fine grid of such
    // angles, every float around each multiple of pi/2 (where the reduction loses most), and
    // the tiny angles of phases just past 0.
    constexpr float twoPi = 6.28318530717959f;
    std::vector<float> angles;

    constexpr int gridSteps = 1 << 20;
    for (int i = 0; i <= gridSteps; ++i)
        angles.push_back (twoPi * ((float) i / (float) gridSteps));

    for (int quarter = 1; quarter <= 4; ++quarter)
    {
        float below = (float) (quarter * juce::MathConstants<double>::halfPi);
        float above = below;
        for (int i = 0; i < 4096; ++i)
        {
            angles.push_back (below);
            angles.push_back (above);
            below = std::nextafter (below, 0.0f);
            above = std::nextafter (above, 10.0f);
        }
    }

    for (float tiny = 1.0e-30f; tiny < 0.01f; tiny *= 1.37f)
        angles.push_back (tiny);

    for (const auto instructions : supportedInstructions())
    {
        std::vector<float> fast (angles.size());
        VoiceBlockRenderer::sine (angles.data(), fast.data(), (int) angles.size(), instructions);

        std::int64_t worst = 0;
        float worstAngle = 0.0f;
        for (size_t i = 0; i < angles.size(); ++i)
        {
            const auto distance = ulpDistance (fast[i], std::sin (angles[i]));
            if (distance > worst)
            {
                worst = distance;
                worstAngle = angles[i];
            }
        }

        EXPECT_LE (worst, 2) << nameOf (instructions) << ", at angle " << worstAngle;
        EXPECT_EQ (fast[0], 0.0f) << nameOf (instructions);
    }
}

//==============================================================================
TEST (VoiceBlockRenderer, NoiseIsTheGeneratorsOwnSequence)
{
    // The voices' noise comes from the generator's state by jumps; it must be exactly the numbers
    // that nextFloat() gives, pair by pair in voice order, and leave the generator where they would.
    const juce::int64 seeds[] = { 42, 0, -5, 0x123456789abcdefLL, std::numeric_limits<juce::int64>::max() };
    const int counts[] = { 1, 7, 8, 9, 24, 25, 49, 300 };

    for (const auto instructions : supportedInstructions())
        for (const auto seed : seeds)
            for (const int count : counts)
            {
                SCOPED_TRACE (std::string (nameOf (instructions)) + ", seed " + std::to_string (seed)
                              + ", " + std::to_string (count) + " pairs");
                juce::Random reference (seed), fast (seed);
                std::vector<float> first ((size_t) count), second ((size_t) count);
                VoiceBlockRenderer::drawNoise (fast, first.data(), second.data(), count, instructions);

                for (size_t i = 0; i < (size_t) count; ++i)
                {
                    ASSERT_EQ (first[i], 2.0f * reference.nextFloat() - 1.0f) << "pair " << i;
                    ASSERT_EQ (second[i], 2.0f * reference.nextFloat() - 1.0f) << "pair " << i;
                }

                EXPECT_EQ (fast.getSeed(), reference.getSeed());
            }
}

TEST (VoiceBlockRenderer, NoiseStopsShortOfOneAsNextFloatDoes)
{
    // The seed whose next state is all ones gives the largest draw, which rounds to 1 in float
    // and comes out one epsilon below it.
    constexpr std::uint64_t multiplier = 0x5deece66dull, mask = (std::uint64_t { 1 } << 48) - 1;
    std::uint64_t inverse = multiplier;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - multiplier * inverse;  // Newton's step doubles the correct low bits
    const auto seed = (juce::int64) (((mask - 11) * inverse) & mask);

    for (const auto instructions : supportedInstructions())
    {
        juce::Random reference (seed), fast (seed);
        const float largest = reference.nextFloat();
        ASSERT_EQ (largest, 1.0f - std::numeric_limits<float>::epsilon());

        float first, second;
        VoiceBlockRenderer::drawNoise (fast, &first, &second, 1, instructions);
        EXPECT_EQ (first, 2.0f * largest - 1.0f) << nameOf (instructions);
        EXPECT_EQ (second, 2.0f * reference.nextFloat() - 1.0f) << nameOf (instructions);
    }
}

//==============================================================================
/** Every field of a voice the same, bit for bit where it is a number. */
void expectSameVoice (const HitVoice& fast, const HitVoice& reference, const std::string& where)
{
    const auto same = [&] (auto a, auto b, const char* field) { EXPECT_EQ (a, b) << where << ": " << field; };
    const auto sameFilter = [&] (const SvfFilter& a, const SvfFilter& b, const char* field)
    {
        same (a.k, b.k, field), same (a.a1, b.a1, field), same (a.a2, b.a2, field), same (a.a3, b.a3, field);
        same (a.ic1eq, b.ic1eq, field), same (a.ic2eq, b.ic2eq, field);
    };
    const auto sameEnvelope = [&] (const ExpDecay& a, const ExpDecay& b, const char* field)
    {
        same (a.value, b.value, field), same (a.factor, b.factor, field);
    };

    same (fast.active, reference.active, "active");
    same (fast.age, reference.age, "age");
    same (fast.level, reference.level, "level");
    same (fast.spread, reference.spread, "spread");
    same (fast.chokeGain, reference.chokeGain, "chokeGain");
    same (fast.chokeFactor, reference.chokeFactor, "chokeFactor");
    same (fast.glideDepth, reference.glideDepth, "glideDepth");
    same (fast.noiseLevel, reference.noiseLevel, "noiseLevel");
    same (fast.clickLevel, reference.clickLevel, "clickLevel");
    same (fast.clapLevel, reference.clapLevel, "clapLevel");
    same (fast.clapSpacing, reference.clapSpacing, "clapSpacing");
    sameEnvelope (fast.glideEnv, reference.glideEnv, "glideEnv");
    sameEnvelope (fast.mainEnv, reference.mainEnv, "mainEnv");
    sameEnvelope (fast.clickEnv, reference.clickEnv, "clickEnv");
    sameEnvelope (fast.clapBurst, reference.clapBurst, "clapBurst");
    sameEnvelope (fast.clapTail, reference.clapTail, "clapTail");
    same (fast.sampleData, reference.sampleData, "sampleData");
    same (fast.samplePos, reference.samplePos, "samplePos");

    for (int i = 0; i < 2; ++i)
    {
        same (fast.phase[i], reference.phase[i], "phase");
        same (fast.phaseStep[i], reference.phaseStep[i], "phaseStep");
        same (fast.toneLevel[i], reference.toneLevel[i], "toneLevel");
        sameEnvelope (fast.toneEnv[i], reference.toneEnv[i], "toneEnv");
        sameFilter (fast.noiseHighPass[i], reference.noiseHighPass[i], "noiseHighPass");
        sameFilter (fast.noiseLowPass[i], reference.noiseLowPass[i], "noiseLowPass");
        sameFilter (fast.clapBandPass[i], reference.clapBandPass[i], "clapBandPass");
    }
}

/** A pool and its hits, as the processor starts them. */
struct PoolCase
{
    const char* name;
    std::vector<float> snareTypes;  ///< taken by the hits in turn
    float decayMs;
    bool mono;
    int hitSpacing;                 ///< samples from one hit to the next
    int numHits;
    float keyOffset = 0.0f;         ///< semitones of key tracking; 0 leaves it off
};

/** Two processors started alike, whose pools the block renderer and renderVoices() render. */
class PoolPair
{
public:
    explicit PoolPair (const PoolCase& poolCase) : settings (poolCase)
    {
        sample = makeSample (30000, 44100.0, [] (int channel, int i)
                             { return std::sin (0.01f * (float) (i * (channel + 1))) * std::exp (-(float) i / 9000.0f); });

        for (auto* processor : { &fast, &reference })
        {
            processor->setRandomSeed (2024);
            processor->currentSampleRate = 48000.0;
            processor->publishSample (sample);
            processor->adoptPublishedSample();
            processor->timeline.shape.lengthBeats = 32.0;
            setParameter (*processor, "decay", poolCase.decayMs);
            setParameter (*processor, "mono", poolCase.mono ? 1.0f : 0.0f);
            setParameter (*processor, "width", 100.0f);
            setParameter (*processor, "humanise", 60.0f);
            setParameter (*processor, "colour", 30.0f);

            if (poolCase.keyOffset != 0.0f)
            {
                setParameter (*processor, "keyTrack", 1.0f);
                setParameter (*processor, "tune", 12.0f);
                processor->keyOffset = poolCase.keyOffset;
            }
        }
    }

    /** Starts hit number `index` on both. */
    void trigger (int index)
    {
        const auto type = settings.snareTypes[(size_t) index % settings.snareTypes.size()];
        for (auto* processor : { &fast, &reference })
        {
            setParameter (*processor, "snareType", type);
            processor->timeline.position = 32.0 * index / settings.numHits;  // the build rises
            processor->triggerHit (1.0f - 0.02f * (float) (index % 7));
        }
    }

    /** Renders `count` samples on both, the block renderer in one run. */
    void render (int count, Instructions instructions)
    {
        std::vector<float> left ((size_t) count), right ((size_t) count);
        VoiceBlockRenderer::render (fast.voices.data(), KestroveProcessor::numVoices, fast.random,
                                    left.data(), right.data(), count, instructions);

        for (size_t i = 0; i < (size_t) count; ++i)
        {
            float l, r;
            reference.renderVoices (l, r);
            ASSERT_NEAR (left[i], l, 1.0e-5f) << "sample " << rendered + (juce::int64) i;
            ASSERT_NEAR (right[i], r, 1.0e-5f) << "sample " << rendered + (juce::int64) i;
            loudest = std::max (loudest, std::abs (l));
        }

        rendered += count;
    }

    void expectSameState()
    {
        EXPECT_EQ (fast.random.getSeed(), reference.random.getSeed()) << "after " << rendered << " samples";
        for (size_t v = 0; v < fast.voices.size(); ++v)
            expectSameVoice (fast.voices[v], reference.voices[v],
                             "voice " + std::to_string (v) + " after " + std::to_string (rendered) + " samples");
    }

    int activeVoices() const
    {
        int count = 0;
        for (const auto& voice : fast.voices)
            count += voice.active ? 1 : 0;
        return count;
    }

    PoolCase settings;
    std::shared_ptr<KestroveSampleData> sample;
    KestroveProcessor fast, reference;
    juce::int64 rendered = 0;
    float loudest = 0.0f;
};

const PoolCase poolCases[] = {
    { "909", { 0.0f }, 300.0f, false, 700, 40 },
    { "808", { 1.0f }, 300.0f, false, 700, 40 },
    { "Trance noise", { 2.0f }, 300.0f, false, 700, 40 },
    { "Clap", { 3.0f }, 300.0f, false, 700, 40 },
    { "Rim", { 4.0f }, 300.0f, false, 700, 40 },
    { "Snare + clap", { 5.0f }, 300.0f, false, 700, 40 },
    // All 24 voices busy: every hit steals the oldest.
    { "stealing", { 5.0f, 0.0f, 3.0f }, 800.0f, false, 300, 60 },
    // Every hit chokes the voices before it, which end within runs.
    { "mono choke", { 5.0f, 2.0f }, 400.0f, true, 900, 30 },
    // Short hits that end within runs; the quiet tails of "Clap" outlive them.
    { "short hits", { 0.0f, 3.0f, 4.0f }, 40.0f, false, 2500, 16 },
    // Sample voices among synthesised ones.
    { "sample and synthesis", { 6.0f, 5.0f, 6.0f, 1.0f }, 300.0f, false, 600, 40 },
    { "sample, mono", { 6.0f, 0.0f }, 300.0f, true, 1100, 20 },
    // Note 127 with key tracking and tune +12: the oscillators run above the sample rate and
    // their phases leave [0, 1), as renderVoice() lets them.
    { "above the sample rate", { 4.0f, 1.0f }, 200.0f, false, 900, 12, 67.0f },
};

TEST (VoiceBlockRenderer, RendersEveryKindOfPoolAsTheSampleBySampleLoopDoes)
{
    for (const auto instructions : supportedInstructions())
        for (const auto& poolCase : poolCases)
        {
            SCOPED_TRACE (std::string (poolCase.name) + ", " + nameOf (instructions));
            PoolPair pools (poolCase);
            int mostVoices = 0;

            for (int hit = 0; hit < poolCase.numHits; ++hit)
            {
                pools.trigger (hit);
                mostVoices = std::max (mostVoices, pools.activeVoices());

                // Runs of odd lengths between hits, as MIDI and block ends cut them.
                pools.render (1, instructions);
                pools.render (37, instructions);
                pools.render (poolCase.hitSpacing - 38, instructions);
                if (testing::Test::HasFatalFailure())
                    return;
            }

            pools.expectSameState();

            // Ring out until every voice has ended.
            for (int run = 0; run < 40 && pools.activeVoices() > 0; ++run)
                pools.render (4000, instructions);

            EXPECT_EQ (pools.activeVoices(), 0);
            pools.expectSameState();
            EXPECT_GT (pools.loudest, 0.05f);

            if (std::string (poolCase.name) == "stealing")
            {
                EXPECT_EQ (mostVoices, KestroveProcessor::numVoices);
            }
        }
}

TEST (VoiceBlockRenderer, AnIdlePoolRendersSilenceAndDrawsNothing)
{
    std::array<HitVoice, KestroveProcessor::numVoices> voices {};
    juce::Random random (9);
    std::vector<float> left (64, 1.0f), right (64, 1.0f);

    VoiceBlockRenderer::render (voices.data(), (int) voices.size(), random, left.data(), right.data(), 64);

    EXPECT_EQ (random.getSeed(), 9);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << i;
}

//==============================================================================
/** Builds through the whole processor, once with the block renderer and once with the per-sample
    loop: the same hits, the same generator afterwards, the same audio to within 1e-5. */
TEST (VoiceBlockRenderer, BuildsSoundTheSameThroughEitherVoiceLoop)
{
    struct BuildCase
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    };

    const BuildCase cases[] = {
        { "default program", {} },
        { "fast roll, every type in turn", { { "startRate", 4.0f }, { "endRate", 3.0f }, { "decay", 600.0f },
                                             { "space", 100.0f }, { "limiter", 24.0f }, { "pumpDepth", 100.0f } } },
        { "clap, low-pass sweep", { { "snareType", 3.0f }, { "filterType", 1.0f }, { "filterRise", 100.0f } } },
        { "mono 808", { { "snareType", 1.0f }, { "mono", 1.0f }, { "startRate", 3.0f }, { "decay", 700.0f } } },
        { "sample", { { "snareType", 6.0f }, { "colour", -60.0f }, { "startRate", 4.0f } } },
    };

    const auto sample = makeSample (20000, 48000.0, [] (int channel, int i)
                                    { return (channel == 0 ? 0.8f : -0.6f) * std::exp (-(float) i / 3000.0f); });

    for (const auto& buildCase : cases)
    {
        SCOPED_TRACE (buildCase.name);
        blockrig::ProcessorRig fast, reference;
        reference.processor.useReferenceVoiceLoop = true;

        for (auto* rig : { &fast, &reference })
        {
            rig->processor.publishSample (sample);
            rig->set ("length", 0.0f);  // "1 bar"
            for (const auto& [id, value] : buildCase.settings)
                rig->set (id, value);
        }

        // Odd block sizes, a note held past the build's end, and a type change between blocks.
        const std::vector<blockrig::Event> events { blockrig::noteOn (1234), blockrig::noteOff (1234 + 110000) };
        const std::vector<int> blockSizes { 512, 97, 1024, 13 };
        const auto changeType = [] (blockrig::ProcessorRig& rig)
        {
            return [&rig] (juce::int64 start)
            {
                if (start > 60000 && start < 61000 && rig.processor.readParameter ("snareType") < 5.5f)
                    rig.set ("snareType", 5.0f);
            };
        };

        const auto fastOut = fast.run (150000, events, blockSizes, changeType (fast));
        const auto referenceOut = reference.run (150000, events, blockSizes, changeType (reference));

        ASSERT_GT (reference.processor.hitsTriggered, 10);
        EXPECT_EQ (fast.processor.hitsTriggered, reference.processor.hitsTriggered);
        EXPECT_EQ (fast.processor.random.getSeed(), reference.processor.random.getSeed());
        EXPECT_GT (referenceOut.peak(), 0.05f);

        for (size_t i = 0; i < referenceOut.left.size(); ++i)
        {
            ASSERT_NEAR (fastOut.left[i], referenceOut.left[i], 1.0e-5f) << "sample " << i;
            ASSERT_NEAR (fastOut.right[i], referenceOut.right[i], 1.0e-5f) << "sample " << i;
        }
    }
}
} // namespace
