/*
 * Checks the fast sample voice code against the plain loop that renders one sample at a time, at
 * three levels: a single voice, a pool of voices, and whole builds through the processor. Each
 * test sets up two identical sides, lets one render in blocks and the other sample by sample, then
 * compares audio and voice state. A single voice must match exactly; mixed output may differ by
 * 1e-5, but the state left in the voices and the random generator may not differ at all. Both
 * sides must therefore receive the same seed, settings, sample and hits in the same order.
 */
#include "voices/SampleVoiceRenderer.h"
#include "voices/SnareSynthesis.h"
#include "voices/VoiceBlockRenderer.h"

#include "VoiceTestSupport.h"
#include "engine/BlockProcessingRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace voicetest;

namespace
{
/** With AVX2 where this processor has it, and with the baseline instructions. */
const bool instructionChoices[] = { false, true };

// For trace messages only. True merely permits AVX2, so the label does not claim that it ran.
const char* nameOf (bool allowAvx2) { return allowAvx2 ? "AVX2 if present" : "baseline"; }

// The channels differ in pitch, 0.026 and 0.039 radians per frame, and in offset, so swapping or
// mixing them up would show. The offsets do not decay: by frame 28000 the tone is down to about
// 0.018 of its start, and the constant is most of what is left.
std::shared_ptr<KestroveSampleData> decayingStereo (int frames, double sampleRate)
{
    return makeSample (frames, sampleRate, [] (int channel, int i)
                       { return std::sin (0.013f * (float) i * (float) (channel + 2)) * std::exp (-(float) i / 7000.0f)
                              + (channel == 0 ? 0.1f : -0.2f); });
}

/** The fields of a sample voice that rendering reads or changes, bit for bit. */
void expectSameSampleVoice (const HitVoice& fast, const HitVoice& reference, const std::string& where)
{
    // Exact comparisons throughout, even for the floats: a tiny difference in state would carry
    // over into all later samples.
    EXPECT_EQ (fast.active, reference.active) << where;
    EXPECT_EQ (fast.age, reference.age) << where;
    EXPECT_EQ (fast.chokeGain, reference.chokeGain) << where;
    EXPECT_EQ (fast.mainEnv.value, reference.mainEnv.value) << where;
    EXPECT_EQ (fast.samplePos, reference.samplePos) << where;
    // Compares addresses, so both sides must play the same record object and not two equal ones.
    EXPECT_EQ (fast.sampleData, reference.sampleData) << where;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (fast.noiseHighPass[c].ic1eq, reference.noiseHighPass[c].ic1eq) << where << ", channel " << c;
        EXPECT_EQ (fast.noiseHighPass[c].ic2eq, reference.noiseHighPass[c].ic2eq) << where << ", channel " << c;
    }
}

/** One sample voice set up by hand, as prepareSampleHit() and the hit's common fields leave it. */
HitVoice sampleVoice (const KestroveSampleData& sample, float pitchRatio, float colour, float decaySeconds,
                      float level = 0.8f, float spread = 0.6f)
{
    // The voice refers to the sample without owning it, so the caller has to keep the record alive
    // for as long as the voice renders. 48000 is the output rate for both the decay and the
    // playback step.
    HitVoice voice;
    voice.active = true;
    voice.level = level;
    voice.spread = spread;
    voice.mainEnv = { 1.0f, decayFactor (decaySeconds, 48000.0f) };
    prepareSampleHit (voice, sample, pitchRatio, colour, 48000.0);
    return voice;
}

//==============================================================================
/** One voice alone adds exactly what renderVoice() gives, sample for sample, whatever its colour,
    pitch, sample rate and end (the fade, the sample's last frame or the choke). */
TEST (SampleVoiceRenderer, OneVoiceRendersExactlyAsRenderVoiceDoes)
{
    struct Case
    {
        const char* name;
        int frames;
        double rate;
        float pitchRatio, colour, decaySeconds;
        // A factor of 1 leaves the choke gain where it is; only the last case lets it decay.
        float chokeFactor = 1.0f;
    };

    // The frames read per output sample are the file's rate over 48000, times the pitch ratio:
    // 44100 / 48000 * 0.7 is about 0.64, while 96000 / 48000 * 2.5 is 5, so 3000 frames last some
    // 600 samples. The case at exactly 2 always lands on whole frames. Colours 0.01 and -0.0101
    // lie on either side of the dead zone's edge.
    const Case cases[] = {
        { "unfiltered, own rate", 3000, 48000.0, 1.0f, 0.0f, 2.0f },
        { "low-pass, resampled", 3000, 44100.0, 0.7f, -1.0f, 2.0f },
        { "high-pass, pitched up", 3000, 96000.0, 2.5f, 1.0f, 2.0f },
        { "dead zone edges", 3000, 22050.0, 1.3f, 0.01f, 2.0f },
        { "just past the dead zone", 3000, 44100.0, 1.0f, -0.0101f, 2.0f },
        { "fades out first", 40000, 48000.0, 1.0f, 0.3f, 0.05f },
        { "shortest sample", 16, 48000.0, 0.37f, 0.5f, 2.0f },
        { "whole frames per sample", 200, 48000.0, 2.0f, -0.4f, 2.0f },
        { "choked", 40000, 48000.0, 1.1f, 0.2f, 2.0f, decayFactor (0.01f, 48000.0f) },
    };

    for (const bool allowAvx2 : instructionChoices)
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (std::string (testCase.name) + ", " + nameOf (allowAvx2));
            const auto sample = decayingStereo (testCase.frames, testCase.rate);
            HitVoice fast = sampleVoice (*sample, testCase.pitchRatio, testCase.colour, testCase.decaySeconds);
            fast.chokeFactor = testCase.chokeFactor;
            // Copied after the choke factor is set, so the two voices start out identical in every
            // field.
            HitVoice reference = fast;
            // renderVoice() asks for a generator, but a sample voice should draw nothing from it.
            // The check after the loop that the seed is still 1 proves this.
            juce::Random unused (1);

            // Runs of odd lengths, until the voice has ended.
            const int runs[] = { 1, 37, 511, 2, 4096 };
            // AVX2 handles eight floats at a time, so 37 = 4 * 8 + 5 and 511 = 63 * 8 + 7 both
            // leave a remainder, and runs of 1 and 2 never fill a group.
            int runIndex = 0;
            // Continues while either voice is active, so one that ends later than the other is
            // still caught.
            for (int done = 0; reference.active || fast.active; ++runIndex)
            {
                // Fails the test instead of looping forever if a voice never ends.
                ASSERT_LT (done, 200000);
                const int count = runs[runIndex % 5];
                std::vector<float> left ((size_t) count), right ((size_t) count);
                // The renderer adds to what the buffers hold, so they start at zero to leave the
                // voice's output alone.
                SampleVoiceRenderer::add (&fast, 1, left.data(), right.data(), count, allowAvx2);

                for (int i = 0; i < count; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    // Once the reference has ended, l and r stay zero, and the fast voice must
                    // have left the rest of its buffer untouched.
                    if (reference.active)
                        renderVoice (reference, unused, l, r);
                    ASSERT_EQ (left[(size_t) i], l) << "sample " << done + i;
                    ASSERT_EQ (right[(size_t) i], r) << "sample " << done + i;
                }

                done += count;
                expectSameSampleVoice (fast, reference, "after " + std::to_string (done) + " samples");
            }

            EXPECT_EQ (unused.getSeed(), 1);
        }
}

/** A pool of sample voices of two different samples, with synthesised voices among them: the
    block renderer agrees with renderVoices() to 1e-5 on every sample and leaves every voice
    exactly as it does. Hits at every colour and pitch, stealing, and the mono choke. */
TEST (SampleVoiceRenderer, PoolsOfSampleVoicesRenderAsTheSampleBySampleLoopDoes)
{
    struct PoolCase
    {
        const char* name;
        bool mono;
        float decayMs;
        int hitSpacing;
        int numHits;
        bool withSynthesis;
    };

    // For stealing, 80 hits come 150 samples apart, all within 12000 samples or a quarter of a
    // second, while each has a decay of two seconds. Hits pile up faster than they fade, and the
    // pool fills.
    const PoolCase poolCases[] = {
        { "sample voices only", false, 600.0f, 500, 40, false },
        { "stealing", false, 2000.0f, 150, 80, false },
        { "mono choke", true, 600.0f, 700, 30, false },
        { "short fades", false, 30.0f, 900, 30, false },
        { "among synthesised voices", false, 500.0f, 400, 50, true },
        { "mono among synthesised voices", true, 500.0f, 400, 30, true },
    };

    // The lists have seven and five entries, which share no factor, so hit % 7 and hit % 5 run
    // through all 35 pairs in 35 hits. The case with 40 sample hits covers every one. Colours of
    // -1 and 1 percent are the edges of the dead zone.
    const float colours[] = { -100.0f, -60.0f, -1.0f, 0.0f, 1.0f, 30.0f, 100.0f };
    const float tunes[] = { -12.0f, -3.0f, 0.0f, 7.0f, 12.0f };

    // These two references last for the whole test. The processors' own reference is switched
    // between the samples while voices still play the other one, so without them a voice could
    // read a freed record.
    const auto sampleA = decayingStereo (30000, 44100.0);
    const auto sampleB = decayingStereo (5000, 96000.0);  // ends by its last frame

    for (const bool allowAvx2 : instructionChoices)
        for (const auto& poolCase : poolCases)
        {
            SCOPED_TRACE (std::string (poolCase.name) + ", " + nameOf (allowAvx2));
            KestroveProcessor fast, reference;

            for (auto* processor : { &fast, &reference })
            {
                // Hits with humanise draw random numbers, so both generators must start alike and
                // stay in step.
                processor->setRandomSeed (77);
                processor->currentSampleRate = 48000.0;
                processor->timeline.shape.lengthBeats = 32.0;
                setParameter (*processor, "decay", poolCase.decayMs);
                setParameter (*processor, "mono", poolCase.mono ? 1.0f : 0.0f);
                setParameter (*processor, "width", 100.0f);
                setParameter (*processor, "humanise", 80.0f);
                setParameter (*processor, "pitchRise", 12.0f);
                setParameter (*processor, "keyTrack", 1.0f);
                setParameter (*processor, "startLevel", -20.0f);
                setParameter (*processor, "decayFollow", 50.0f);
                processor->keyOffset = 2.0f;
            }

            // fastestSupported() may itself come down to the baseline on a processor without AVX2.
            const auto instructions = allowAvx2 ? VoiceBlockRenderer::fastestSupported() : VoiceBlockRenderer::Instructions::baseline;
            juce::int64 rendered = 0;
            float loudest = 0.0f;
            int mostVoices = 0;

            // Advances both sides by the same count, one in a single block and the other sample by
            // sample. A failed ASSERT in here leaves only this lambda, not the test.
            const auto render = [&] (int count)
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
            };

            const auto expectSameState = [&]
            {
                // Equal seeds mean that the block renderer drew as many random numbers as the loop
                // did, including those for synthesised voices.
                EXPECT_EQ (fast.random.getSeed(), reference.random.getSeed());
                for (size_t v = 0; v < fast.voices.size(); ++v)
                    expectSameSampleVoice (fast.voices[v], reference.voices[v],
                                           "voice " + std::to_string (v) + " after " + std::to_string (rendered));
            };

            for (int hit = 0; hit < poolCase.numHits; ++hit)
            {
                const bool synthesised = poolCase.withSynthesis && hit % 3 == 1;
                for (auto* processor : { &fast, &reference })
                {
                    // Two samples in the pool at once: the audio thread's reference moves
                    // between them without the hand-over, which would stop the voices.
                    processor->audioSample = hit % 4 == 3 ? sampleB : sampleA;
                    setParameter (*processor, "snareType", synthesised ? 5.0f : 6.0f);
                    setParameter (*processor, "colour", colours[hit % 7]);
                    setParameter (*processor, "tune", tunes[hit % 5]);
                    // Spreads the hits over the 32 beats of the build: hit 10 of 40 falls on beat
                    // 8. The settings that change along the build thus give each hit different
                    // values.
                    processor->timeline.position = 32.0 * hit / poolCase.numHits;
                    processor->triggerHit (1.0f - 0.02f * (float) (hit % 7));
                }

                int active = 0;
                for (const auto& voice : fast.voices)
                    active += voice.active ? 1 : 0;
                // Counted right after the trigger, before rendering can end a voice.
                mostVoices = std::max (mostVoices, active);

                // The three runs add up to the hit spacing, 1 + 37 + (spacing - 38), so every
                // spacing in the table has to be larger than 38.
                render (1);
                render (37);
                render (poolCase.hitSpacing - 38);
                // Needed because the ASSERTs inside the lambda cannot end the test themselves.
                if (testing::Test::HasFatalFailure())
                    return;
            }

            // Compared here, straight after the last hit's spacing, and again once the tails have
            // had 60 * 3000 samples, or 3.75 seconds, to run out.
            expectSameState();

            for (int run = 0; run < 60; ++run)
                render (3000);

            expectSameState();
            // Two silent sides would agree as well, so the test also demands real output.
            EXPECT_GT (loudest, 0.05f);
            if (std::string (poolCase.name) == "stealing")
            {
                // Proves that this case really fills the pool; otherwise it would pass without any
                // stealing.
                EXPECT_EQ (mostVoices, KestroveProcessor::numVoices);
            }
        }
}

//==============================================================================
/** Whole builds that play a sample, through the processor, once with the block renderer and once
    with the per-sample loop: the same hits, the same generator afterwards, and the same audio
    within 1e-5 on every sample, for every setting that reaches the sample path. */
TEST (SampleVoiceRenderer, SampleBuildsSoundTheSameThroughEitherVoiceLoop)
{
    struct BuildCase
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        // The rate of the sample's own data, which decides how far it is resampled, and not the
        // rate at which the processor runs.
        double sampleRate = 44100.0;
    };

    const BuildCase cases[] = {
        { "default sample build", {} },
        { "low-pass colour, pitched down", { { "colour", -80.0f }, { "tune", -7.0f }, { "pitchRise", 24.0f } } },
        { "high-pass colour, key tracked", { { "colour", 90.0f }, { "keyTrack", 1.0f }, { "tune", 5.0f } }, 96000.0 },
        { "stealing, the worst case", { { "startRate", 4.0f }, { "endRate", 3.0f }, { "decay", 1500.0f }, { "curve", -100.0f },
                                        { "width", 100.0f }, { "humanise", 100.0f }, { "startLevel", -36.0f } } },
        { "mono choke", { { "mono", 1.0f }, { "startRate", 3.0f }, { "decay", 900.0f }, { "colour", 20.0f } }, 22050.0 },
        { "follow and width", { { "decayFollow", 100.0f }, { "width", 0.0f }, { "colour", -1.0f }, { "limiter", 12.0f } } },
    };

    for (const auto& buildCase : cases)
    {
        SCOPED_TRACE (buildCase.name);
        const auto sample = decayingStereo (24000, buildCase.sampleRate);
        blockrig::ProcessorRig fast, reference;
        reference.processor.useReferenceVoiceLoop = true;

        for (auto* rig : { &fast, &reference })
        {
            // Both rigs get the same record, which the comparison of sample addresses at the end
            // relies on.
            rig->processor.publishSample (sample);
            rig->set ("snareType", 6.0f);
            rig->set ("length", 0.0f);  // "1 bar"
            // Applied last, so a case can override the settings common to all.
            for (const auto& [id, value] : buildCase.settings)
                rig->set (id, value);
        }

        // A note held past the build's end, a second note that restarts it, odd block sizes.
        const std::vector<blockrig::Event> events { blockrig::noteOn (700), blockrig::noteOn (60000, 72),
                                                    blockrig::noteOff (150000, 72) };
        const std::vector<int> blockSizes { 512, 97, 1024, 13, 2048 };

        const auto fastOut = fast.run (200000, events, blockSizes);
        const auto referenceOut = reference.run (200000, events, blockSizes);

        // Guards against an empty comparison: without hits, both outputs would be silent and
        // equal.
        ASSERT_GT (reference.processor.hitsTriggered, 10);
        EXPECT_EQ (fast.processor.hitsTriggered, reference.processor.hitsTriggered);
        EXPECT_EQ (fast.processor.random.getSeed(), reference.processor.random.getSeed());
        EXPECT_GT (referenceOut.peak(), 0.05f);

        for (size_t i = 0; i < referenceOut.left.size(); ++i)
        {
            ASSERT_NEAR (fastOut.left[i], referenceOut.left[i], 1.0e-5f) << "sample " << i;
            ASSERT_NEAR (fastOut.right[i], referenceOut.right[i], 1.0e-5f) << "sample " << i;
        }

        for (size_t v = 0; v < fast.processor.voices.size(); ++v)
            expectSameSampleVoice (fast.processor.voices[v], reference.processor.voices[v], "voice " + std::to_string (v));
    }
}
} // namespace
