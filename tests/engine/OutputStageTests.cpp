/*
 * Tests the pump gain, the sweep filter and the output stage that joins them with reverb and
 * limiter. The first tests ask Pump for gains at given beats and find the filter's cutoff by
 * measuring sines. The later ones drive a ProcessorRig, either by passing a plain buffer to its
 * output stage or by running notes through it, and read the audio and the processor's own fields.
 * The stage's output lags its input by the limiter's look-ahead, so comparisons by position add
 * that delay.
 */
#include "BlockProcessingRig.h"
#include "engine/Pump.h"
#include "engine/StereoSweep.h"
#include "engine/SweepFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST (Pump, PeriodFollowsTheRateChoice)
{
    const double expected[] = { 2.0, 1.0, 0.5, 0.25 };  // "1/2", "1/4", "1/8", "1/16"
    for (int rate = 0; rate < 4; ++rate)
        EXPECT_DOUBLE_EQ (Pump::fromParameters (100.0f, 8.0f, rate).periodBeats, expected[rate]);
}

TEST (Pump, DipsAfterThePunchAndSwellsBackByHalfTheCycle)
{
    // With a period of one beat, positions in the cycle read directly as beats: the drop comes at
    // 0.08 and the swell ends at 0.5, so its midpoint is (0.08 + 0.5) / 2 = 0.29.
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
    // The floor is 1 minus the depth, so 40 % leaves 0.6.
    EXPECT_NEAR (Pump::fromParameters (40.0f, 8.0f, 1).targetGain (0.08), 0.6f, 1.0e-6f);
    EXPECT_NEAR (Pump::fromParameters (100.0f, 0.0f, 2).targetGain (0.0), 0.0f, 1.0e-6f);  // no punch: drops at once

    const auto flat = Pump::fromParameters (0.0f, 8.0f, 1);
    for (double beat = 0.0; beat < 2.0; beat += 0.01)
        ASSERT_EQ (flat.targetGain (beat), 1.0f) << beat;
}

TEST (Pump, SmoothingHasATwoMillisecondTimeConstant)
{
    // The coefficient depends on the sample rate: 2 ms at 48 kHz is 96 samples, after which a step
    // from 1 to 0 must have 1/e, about 0.368, left.
    const float coef = Pump::smoothingCoefficient (48000.0);
    float gain = 1.0f;
    for (int i = 0; i < 96; ++i)  // 2 ms
        gain = Pump::smooth (gain, 0.0f, coef);
    EXPECT_NEAR (gain, std::exp (-1.0f), 1.0e-4f);
}

//==============================================================================
namespace
{
/** The gain in dB of a filter (copied, its state cleared) for a unit sine at frequency hz. */
double measuredGainDb (SvfFilter filter, const SweepFilter& sweep, double hz, double sampleRate)
{
    filter.reset();
    // The number of samples in one period. At 20 Hz and 48 kHz it is 2400, so the filter settles
    // for 24000 samples and is measured over 96000; at 1 kHz it is 48, and the fixed 0.1 s and 0.2
    // s win instead.
    const double periods = sampleRate / hz;
    const int settle = (int) std::max (0.1 * sampleRate, 10.0 * periods);
    const int window = (int) std::max (0.2 * sampleRate, 40.0 * periods);
    const double step = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;

    double sumOfSquares = 0.0;
    for (int i = 0; i < settle + window; ++i)
    {
        const float y = sweep.process (filter, (float) std::sin (step * i));
        if (i >= settle)
            sumOfSquares += (double) y * y;
    }
    // A unit sine has a mean square of one half, so the factor 2 makes a gain of 1 read as 0 dB.
    // The window need not hold whole periods; with 40 or more of them a partial one hardly counts.
    return 20.0 * std::log10 (std::sqrt (2.0 * sumOfSquares / window));
}

/** The frequency at which the filter is 3 dB down, found by bisection on measured sines. */
double measuredCutoffHz (const SvfFilter& filter, const SweepFilter& sweep, double sampleRate)
{
    // The range must enclose every cutoff under test. The highest is 0.45 of the sample rate, so
    // the upper end lies just above that and still below Nyquist.
    double low = 5.0, high = 0.48 * sampleRate;
    for (int i = 0; i < 24; ++i)
    {
        // The geometric mean halves the interval in octaves, which gives low and high cutoffs the
        // same relative precision. At 48 kHz the first probe is sqrt (5 * 23040), about 339 Hz.
        const double middle = std::sqrt (low * high);
        const bool aboveHalfPower = measuredGainDb (filter, sweep, middle, sampleRate) > -3.0103;
        // A high-pass passes above its cutoff, a low-pass below it.
        if (aboveHalfPower == (sweep.type == SweepFilter::highPass))
            high = middle;
        else
            low = middle;
    }
    return std::sqrt (low * high);
}
} // namespace

TEST (SweepFilter, CutoffFollowsTheRiseAndTheProgress)
{
    struct Case
    {
        int type;
        // A positive rise moves the cutoff away from its open end (20 Hz for the high-pass, 20 kHz
        // for the low-pass) as the progress grows; a negative one starts away from it and comes
        // back.
        float risePercent;
        float progress;
        double sampleRate;
        double expectedHz;
    };
    // The sweep is geometric, over a ratio of 150 for the high-pass and 100 for the low-pass. Rise
    // 30 % at half progress gives the exponent 0.3 * 0.5 = 0.15 and about 42 Hz; rise -50 % gives
    // 0.5 * (1 - 0.5) = 0.25 and about 6325 Hz.
    const Case cases[] = {
        { SweepFilter::highPass, 100.0f, 0.0f, 48000.0, 20.0 },
        { SweepFilter::highPass, 100.0f, 1.0f, 48000.0, 3000.0 },
        { SweepFilter::highPass, -100.0f, 0.0f, 48000.0, 3000.0 },
        { SweepFilter::highPass, -100.0f, 1.0f, 48000.0, 20.0 },
        { SweepFilter::highPass, 30.0f, 0.5f, 48000.0, 20.0 * std::pow (150.0, 0.15) },
        { SweepFilter::lowPass, 100.0f, 0.0f, 48000.0, 20000.0 },
        { SweepFilter::lowPass, 100.0f, 1.0f, 48000.0, 200.0 },
        { SweepFilter::lowPass, -100.0f, 0.0f, 48000.0, 200.0 },
        { SweepFilter::lowPass, -100.0f, 1.0f, 48000.0, 20000.0 },
        { SweepFilter::lowPass, -50.0f, 0.5f, 48000.0, 20000.0 / std::pow (100.0, 0.25) },
        { SweepFilter::lowPass, 0.0f, 1.0f, 44100.0, 0.45 * 44100.0 },  // held below Nyquist
        { SweepFilter::highPass, 0.0f, 1.0f, 44100.0, 20.0 },
    };

    for (const auto& c : cases)
    {
        const auto sweep = SweepFilter::fromParameters (c.risePercent, c.type);
        SvfFilter filter;
        sweep.setCoefficients (filter, c.progress, c.sampleRate);

        const double measured = measuredCutoffHz (filter, sweep, c.sampleRate);
        EXPECT_NEAR (measured / c.expectedHz, 1.0, 0.03)
            << (c.type == SweepFilter::highPass ? "high-pass " : "low-pass ") << c.risePercent << " % at progress "
            << c.progress << ": " << measured << " Hz";
    }
}

TEST (SweepFilter, NewCoefficientsKeepTheFilterState)
{
    const auto sweep = SweepFilter::fromParameters (100.0f, SweepFilter::lowPass);
    SvfFilter filter;
    sweep.setCoefficients (filter, 0.0f, 48000.0);
    for (int i = 0; i < 100; ++i)
        sweep.process (filter, 1.0f);

    const float low = filter.ic2eq;
    // A state of zero would let the check below pass even if setCoefficients() cleared it.
    ASSERT_NE (low, 0.0f);
    sweep.setCoefficients (filter, 0.7f, 48000.0);
    EXPECT_EQ (filter.ic2eq, low);
}

//==============================================================================
// The output stage as the processor runs it.

namespace
{
using blockrig::ProcessorRig;

// 140 BPM at 48 kHz, or about 20571 samples to a beat. The tests that run the rig expect its beat
// clock to advance at this same rate.
constexpr double fallbackBeatsPerSample = 140.0 / 60.0 / 48000.0;

/** Runs a stereo signal through the processor's output stage in 512-sample blocks. */
std::vector<float> throughOutputStage (ProcessorRig& rig, std::vector<float> signal, float spacePercent, const Pump& pump,
                                       std::vector<float>* rightOut = nullptr)
{
    std::vector<float> right = signal;
    for (size_t start = 0; start < signal.size(); start += 512)
    {
        const int n = (int) std::min<size_t> (512, signal.size() - start);
        rig.processor.processOutputStage (signal.data() + start, right.data() + start, n, fallbackBeatsPerSample, spacePercent, pump);
    }
    if (rightOut != nullptr)
        *rightOut = right;
    return signal;
}

// The limiter's look-ahead is the delay of the whole stage: input sample n comes out at n + L.
// Read it once the rig is prepared, since L depends on the sample rate.
int latencyOf (const ProcessorRig& rig) { return rig.processor.limiter.L; }
} // namespace

TEST (OutputStage, PumpDipsAfterEachBeatAndIsBackByHalfABeat)
{
    ProcessorRig rig;
    const auto pump = Pump::fromParameters (100.0f, 8.0f, 1);  // full depth, 8 % punch, "1/4"
    const double samplesPerBeat = 1.0 / fallbackBeatsPerSample;

    // A steady 0.5 (under the limiter's knee) shows the pump gain directly, one look-ahead late.
    const auto out = throughOutputStage (rig, std::vector<float> ((size_t) (2.2 * samplesPerBeat), 0.5f), 0.0f, pump);
    const int delay = latencyOf (rig);
    const auto gainAt = [&] (double beat) { return out[(size_t) (beat * samplesPerBeat) + (size_t) delay] / 0.5f; };

    // Full level through the punch, on the first beat and once recovered on the later ones.
    for (const double beatStart : { 0.0, 1.0, 2.0 })
    {
        // Exact equality on the second and third beats also asks the smoothed gain to have come
        // all the way back to 1, not merely close.
        EXPECT_EQ (gainAt (beatStart + 0.01), 1.0f) << beatStart;
        EXPECT_EQ (gainAt (beatStart + 0.079), 1.0f) << beatStart;
    }

    // The drop at 0.08 beat, softened by the 2 ms smoothing (0.005 beat at 140 BPM).
    float lowest = 1.0f;
    double lowestBeat = 0.0;
    // The smoothed gain goes on falling until the rising target meets it, so the lowest point lies
    // after the drop at 0.08 beat and a little above zero.
    for (double beat = 0.0; beat < 0.5; beat += 0.001)
        if (gainAt (beat) < lowest)
        {
            lowest = gainAt (beat);
            lowestBeat = beat;
        }
    EXPECT_LT (lowest, 0.02f);
    EXPECT_GT (lowestBeat, 0.08);
    EXPECT_LT (lowestBeat, 0.12);
    EXPECT_NEAR (gainAt (0.29), 0.5f, 0.03f);  // half way up the S-curve
    EXPECT_GT (gainAt (0.5), 0.995f);
    EXPECT_GT (gainAt (0.6), 0.9999f);
    EXPECT_LT (gainAt (1.1), 0.1f);  // and again on the next beat
}

TEST (OutputStage, PumpCountsFromTheBuildStart)
{
    ProcessorRig rig;
    rig.set ("pumpDepth", 100.0f);
    rig.run (7000, { blockrig::noteOn (0) });
    EXPECT_NEAR (rig.processor.beatClock, 7000.0 * fallbackBeatsPerSample, 1.0e-9);

    // Event times count from the rig's first sample, so this note falls 300 samples into the
    // second run. It restarts the clock, and only the 700 samples after it count, about 0.034
    // beat.
    rig.run (1000, { blockrig::noteOn (rig.position + 300) });
    EXPECT_NEAR (rig.processor.beatClock, (1000.0 - 300.0) * fallbackBeatsPerSample, 1.0e-9);
}

TEST (OutputStage, PumpCycleStartsOnTheNoteWhateverTheBlockSize)
{
    const auto render = [] (int blockSize)
    {
        ProcessorRig rig;
        rig.useCleanHits();
        rig.set ("pumpDepth", 100.0f);
        rig.set ("pumpRate", 3.0f);  // "1/16": a dip every quarter beat, across the hits
        return rig.run (40000, { blockrig::noteOn (700), blockrig::noteOn (21000, 62) }, { blockSize });
    };

    // In blocks of one sample each note falls on a block start. In 512-sample blocks the two notes
    // land 188 and 8 samples into their blocks, and the output must still be bit-identical.
    const auto reference = render (1);
    for (const int blockSize : { 512, 4096 })
    {
        const auto out = render (blockSize);
        EXPECT_TRUE (out.left == reference.left && out.right == reference.right) << blockSize;
    }
}

TEST (SweepFilter, BothChannelsAtOnceGiveTheBitsOfOneAtATime)
{
    // Each channel its own cutoff and a state carried in, over a noisy signal with a loud
    // stretch and a quiet one: the same samples and the same states left, bit for bit.
    juce::Random random (1234);
    for (const int type : { SweepFilter::highPass, SweepFilter::lowPass })
        for (const float progress : { 0.0f, 0.37f, 1.0f })
        {
            const auto sweep = SweepFilter::fromParameters (80.0f, type);
            SvfFilter left, right;
            sweep.setCoefficients (left, progress, 48000.0);
            // Mirrored progress gives the channels different cutoffs at every step, and the states
            // below differ too, so swapped or shared channels would show up.
            sweep.setCoefficients (right, 1.0f - progress, 48000.0);
            left.ic1eq = 0.25f;
            right.ic2eq = -0.5f;

            std::vector<float> leftSamples (300), rightSamples (300);
            for (size_t i = 0; i < leftSamples.size(); ++i)
            {
                const float scale = i < 100 ? 4.0f : 1.0e-3f;
                leftSamples[i] = scale * (2.0f * random.nextFloat() - 1.0f);
                rightSamples[i] = scale * (2.0f * random.nextFloat() - 1.0f);
            }

            auto leftOneAtATime = left, rightOneAtATime = right;
            auto expectedLeft = leftSamples, expectedRight = rightSamples;
            for (size_t i = 0; i < expectedLeft.size(); ++i)
            {
                expectedLeft[i] = sweep.process (leftOneAtATime, expectedLeft[i]);
                expectedRight[i] = sweep.process (rightOneAtATime, expectedRight[i]);
            }

            StereoSweep::process (sweep, left, right, leftSamples.data(), rightSamples.data(), (int) leftSamples.size());

            for (size_t i = 0; i < leftSamples.size(); ++i)
            {
                ASSERT_EQ (leftSamples[i], expectedLeft[i]) << "type " << type << ", progress " << progress << ", sample " << i;
                ASSERT_EQ (rightSamples[i], expectedRight[i]) << "type " << type << ", progress " << progress << ", sample " << i;
            }
            // The states carry into the next block, so a difference here would be heard later even
            // where these samples agree.
            EXPECT_EQ (left.ic1eq, leftOneAtATime.ic1eq);
            EXPECT_EQ (left.ic2eq, leftOneAtATime.ic2eq);
            EXPECT_EQ (right.ic1eq, rightOneAtATime.ic1eq);
            EXPECT_EQ (right.ic2eq, rightOneAtATime.ic2eq);
        }
}

TEST (OutputStage, ZeroDepthLeavesTheLevelAlone)
{
    ProcessorRig rig;
    const auto out = throughOutputStage (rig, std::vector<float> (30000, 0.5f), 0.0f, Pump::fromParameters (0.0f, 8.0f, 3));
    for (size_t i = (size_t) latencyOf (rig); i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.5f) << i;
}

TEST (OutputStage, FullScaleWithTwentyFourDecibelsOfDriveStaysUnderTheCeiling)
{
    ProcessorRig rig;
    rig.set ("limiter", 24.0f);
    rig.prepare();

    std::vector<float> sine (48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f);
    // Sample 30000 is 625 whole cycles in, where the sine is near zero, so the spike stands alone.
    sine[30000] = -1.0f;  // and a full-scale spike of the other sign

    std::vector<float> right;
    const auto out = throughOutputStage (rig, sine, 0.0f, Pump::fromParameters (0.0f, 8.0f, 1), &right);
    float loudest = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        loudest = std::max ({ loudest, std::abs (out[i]), std::abs (right[i]) });
    EXPECT_LE (loudest, 0.966f);
    EXPECT_GT (loudest, 0.9f);
    // 24 dB of drive makes the peak about 15.85. Bringing that to the gain target of 1.932 takes
    // 18.3 dB and the knee adds about 6 more, so some 24 dB is expected.
    EXPECT_LT (rig.processor.limiter.takeGainReductionDb(), -20.0f);
}

TEST (OutputStage, LoudBuildStaysUnderTheCeilingAndTheMeterRecoversToZero)
{
    ProcessorRig rig;
    rig.set ("snareType", 5.0f);
    rig.set ("output", 24.0f);
    rig.set ("limiter", 24.0f);
    rig.set ("space", 0.0f);
    rig.set ("startRate", 4.0f);
    rig.prepare();

    const auto loud = rig.run (48000, { blockrig::noteOn (0, 60, 127) });
    EXPECT_LE (loud.peak(), 0.966f);
    EXPECT_GT (loud.peak(), 0.9f);
    EXPECT_LT (rig.processor.gainReductionDb.load(), -10.0f);

    // Stop, let the hits and the 50 ms release run out: a block of silence reads 0 dB.
    rig.run (2 * 48000, { blockrig::controller (rig.position, 120) });
    const auto silent = rig.run (512);
    EXPECT_LT (silent.peak(), 1.0e-6f);
    EXPECT_EQ (rig.processor.limiter.envelope, 1.0f);
    EXPECT_EQ (rig.processor.gainReductionDb.load(), 0.0f);
}

TEST (OutputStage, ReverbWetLevelSwellsWithProgressAndSpaceZeroIsDry)
{
    // An impulse through the output stage with the build's progress held: what follows the
    // delayed impulse is the reverb's wet signal alone.
    const auto tail = [] (float spacePercent, float progress)
    {
        ProcessorRig rig;
        rig.set ("space", spacePercent);
        // No note is played, so the progress is set by hand. It must survive prepare(), or the
        // full tail would come out as zero.
        rig.processor.sweepProgress = progress;
        rig.prepare();

        std::vector<float> impulse (24000, 0.0f);
        impulse[0] = 0.5f;
        const auto out = throughOutputStage (rig, impulse, spacePercent, Pump::fromParameters (0.0f, 8.0f, 1));
        const size_t delay = (size_t) latencyOf (rig);
        EXPECT_EQ (out[delay], 0.5f);

        double energy = 0.0;
        for (size_t i = delay + 1; i < out.size(); ++i)
            energy += (double) out[i] * out[i];
        // The root of the energy scales in line with the wet level, so ratios of tails are ratios
        // of levels.
        return std::sqrt (energy);
    };

    EXPECT_EQ (tail (0.0f, 1.0f), 0.0);
    EXPECT_EQ (tail (100.0f, 0.0f), 0.0);

    const double full = tail (100.0f, 1.0f);
    EXPECT_GT (full, 0.01);
    EXPECT_NEAR (tail (100.0f, 0.25f) / full, std::pow (0.25, 1.5), 0.002);  // wet level x p^1.5
    EXPECT_NEAR (tail (50.0f, 1.0f) / full, 0.5, 0.002);                      // and x space
}

TEST (OutputStage, SweepFilterFollowsTheRunningBuild)
{
    struct Case
    {
        int type;
        float risePercent;
        double atStartHz;
        double atEndHz;
    };
    const Case cases[] = {
        { SweepFilter::lowPass, 100.0f, 20000.0, 200.0 },
        { SweepFilter::lowPass, -100.0f, 200.0, 20000.0 },
        { SweepFilter::highPass, 100.0f, 20.0, 3000.0 },
        { SweepFilter::highPass, -100.0f, 3000.0, 20.0 },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.set ("filterType", (float) c.type);
        rig.set ("filterRise", c.risePercent);
        rig.set ("length", 0.0f);
        rig.set ("trigger", 1.0f);
        // Serves only the measurement: it tells which output to take and which way to bisect. The
        // coefficients are those the processor has set.
        const auto sweep = SweepFilter::fromParameters (c.risePercent, c.type);

        rig.run (64, { blockrig::noteOn (0) });
        EXPECT_NEAR (measuredCutoffHz (rig.processor.sweepFilters[0], sweep, 48000.0) / c.atStartHz, 1.0, 0.03);

        // A one-shot bar later the build has ended; the filters stay where it left them.
        rig.run (4 * 48000);
        // At 140 BPM a bar of four beats takes about 82286 samples, so the 192000 above outlast
        // it. The end cutoffs mean nothing while a build still runs.
        ASSERT_FALSE (rig.processor.buildActive);
        for (const auto& filter : rig.processor.sweepFilters)
            EXPECT_NEAR (measuredCutoffHz (filter, sweep, 48000.0) / c.atEndHz, 1.0, 0.03) << c.risePercent;
    }
}
