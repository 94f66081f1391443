#include "BlockProcessingRig.h"
#include "KestroveProcessor.h"
#include "engine/Avx2Dispatch.h"
#include "engine/StereoReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// StereoReverb against juce::Reverb, run side by side on the same blocks: every output sample
// must be the same bits.

namespace
{
/** The three ways StereoReverb can compute a block. */
enum class Form
{
    straightforward,
    baseline,  ///< groups of four, the baseline instructions
    avx2       ///< groups of eight, where the processor has AVX2
};

const char* nameOf (Form form)
{
    switch (form)
    {
        case Form::straightforward: return "straightforward";
        case Form::baseline: return "baseline";
        case Form::avx2: return "AVX2";
    }
    return "?";
}

void useForm (StereoReverb& reverb, Form form)
{
    reverb.useStraightforwardForm = form == Form::straightforward;
    reverb.allowAvx2 = form == Form::avx2;
}

std::vector<Form> formsToTest()
{
    std::vector<Form> forms { Form::straightforward, Form::baseline };
    if (processorHasAvx2())
        forms.push_back (Form::avx2);
    else
        std::printf ("[ NOTE     ] this processor has no AVX2: the AVX2 form is not tested here\n");
    return forms;
}

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** The index of the first sample whose bits differ, or -1. */
int firstDifference (const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return i;
    return -1;
}

/** A stereo stream for the reverbs, at a sample rate, with what happens along it:
    - full-scale noise, then silence while the tail rings;
    - quiet noise (1e-6), whose tail JUCE's denormal guard rounds to a few steps of 2^-27;
    - input of denormal size under a wet level so small that the wet products are denormal;
    - reset() at one point, then loud noise again and its tail.
    Elsewhere the wet level changes on every block, as the swell has it. */
struct ReverbStream
{
    explicit ReverbStream (double rate) : sampleRate (rate)
    {
        const auto at = [rate] (double seconds) { return (int) (seconds * rate); };
        length = at (1.1);
        quietStart = at (0.45);
        tinyStart = at (0.75);
        resetAt = at (0.85);
        tinyEnd = resetAt;

        juce::Random random (7);
        for (auto& channel : input)
            channel.assign ((size_t) length, 0.0f);

        const auto fill = [&] (int from, int to, float level)
        {
            for (int i = from; i < to; ++i)
                for (auto& channel : input)
                    channel[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * level;
        };
        fill (0, at (0.2), 1.0f);
        fill (quietStart, at (0.5), 1.0e-6f);
        fill (tinyStart, tinyEnd, 1.0e-39f);  // below the smallest normal float, 1.18e-38
        fill (resetAt, at (0.95), 1.0f);
    }

    /** The output stage's settings for the block starting at sample `start`, the block being
        the `block`th. */
    StereoReverb::Parameters settingsFor (int start, int block) const
    {
        const float progress = (float) start / (float) length;
        auto settings = KestroveProcessor::reverbSettings (100.0f, progress);
        if (start >= tinyStart && start < tinyEnd)
            settings.wetLevel = 1.0e-36f;  // held, so that short blocks' ramps arrive there too
        else if (block % 3 == 2)
            settings.wetLevel = 0.3f * (float) ((block * 7919) % 101) / 100.0f;  // a jump
        return settings;
    }

    double sampleRate;
    int length = 0, quietStart = 0, tinyStart = 0, tinyEnd = 0, resetAt = 0;
    std::array<std::vector<float>, 2> input;
};

/** Runs the stream through juce::Reverb and through StereoReverb in every form, block by block,
    prepared as the processor prepares its reverb; fails at the first sample whose bits differ.
    Returns how many of JUCE's output samples were denormal. */
int expectSameBits (double sampleRate, int blockSize, bool denormalsOff)
{
    const ReverbStream stream (sampleRate);
    const auto forms = formsToTest();

    juce::Reverb reference;
    std::vector<std::unique_ptr<StereoReverb>> own;
    for (const auto form : forms)
    {
        own.push_back (std::make_unique<StereoReverb>());
        useForm (*own.back(), form);
    }

    const auto first = stream.settingsFor (0, 0);
    reference.setParameters (first);
    reference.setSampleRate (sampleRate);
    reference.reset();
    for (auto& reverb : own)
    {
        reverb->setParameters (first);
        reverb->setSampleRate (sampleRate);
        reverb->reset();
    }

    std::array<std::vector<float>, 2> expected, actual;
    for (auto& channel : expected)
        channel.resize ((size_t) blockSize);
    for (auto& channel : actual)
        channel.resize ((size_t) blockSize);

    int denormalOutputs = 0;
    bool resetDone = false;
    for (int start = 0, block = 0; start < stream.length; start += blockSize, ++block)
    {
        const int count = std::min (blockSize, stream.length - start);
        if (! resetDone && start >= stream.resetAt)
        {
            reference.reset();
            for (auto& reverb : own)
                reverb->reset();
            resetDone = true;
        }

        const auto settings = stream.settingsFor (start, block);
        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        if (denormalsOff)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();

        for (size_t c = 0; c < 2; ++c)
            std::copy_n (stream.input[c].data() + start, count, expected[c].data());
        reference.setParameters (settings);
        reference.processStereo (expected[0].data(), expected[1].data(), count);
        for (const auto& channel : expected)
            denormalOutputs += (int) std::count_if (channel.begin(), channel.begin() + count,
                                                    [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; });

        for (size_t f = 0; f < forms.size(); ++f)
        {
            for (size_t c = 0; c < 2; ++c)
                std::copy_n (stream.input[c].data() + start, count, actual[c].data());
            own[f]->setParameters (settings);
            own[f]->processStereo (actual[0].data(), actual[1].data(), count);

            for (size_t c = 0; c < 2; ++c)
            {
                const int i = firstDifference (expected[c].data(), actual[c].data(), count);
                EXPECT_EQ (i, -1) << nameOf (forms[f]) << " form at " << sampleRate << " Hz, blocks of " << blockSize
                                  << (denormalsOff ? ", denormals flushed" : ", denormals kept") << ": channel " << c
                                  << ", sample " << start + i << ": " << actual[c][(size_t) i] << " where JUCE gives "
                                  << expected[c][(size_t) i];
                if (i != -1)
                    return denormalOutputs;
            }
        }
    }
    return denormalOutputs;
}
} // namespace

TEST (StereoReverb, GivesJuceReverbsBitsAtEveryRateAndBlockSize)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const int blockSize : { 1, 7, 64, 512, 4096 })
        {
            expectSameBits (rate, blockSize, true);  // as processBlock runs it
            if (HasFailure())
                return;
        }
}

TEST (StereoReverb, GivesJuceReverbsBitsWithDenormalsOn)
{
    // Without flush-to-zero the denormal inputs and wet products are worked out in full, and
    // the stream does reach them.
    for (const double rate : { 22050.0, 48000.0, 192000.0 })
        for (const int blockSize : { 7, 512 })
        {
            EXPECT_GT (expectSameBits (rate, blockSize, false), 0) << rate << " Hz, blocks of " << blockSize;
            if (HasFailure())
                return;
        }
}

TEST (StereoReverb, GivesJuceReverbsBitsWhereItsLinesAreShort)
{
    // Below about 1.6 kHz a line is shorter than a group, and the straightforward form takes
    // the blocks; just above, the shortest line is barely longer than a stretch. Down to the
    // lowest rate the engine runs at.
    for (const double rate : { 1000.0, 1500.0, 1600.0, 3000.0, 8000.0 })
    {
        expectSameBits (rate, 512, true);
        if (HasFailure())
            return;
    }
}

TEST (StereoReverb, FollowsJuceReverbsRampsAndRateChanges)
{
    // Settings given after the rate ramp every gain and the damping over 10 ms, from JUCE's
    // defaults; a new rate resizes and clears the lines and ends the ramps; so does the same
    // rate again; and other settings (freeze, width, room and damping) take the same paths.
    const auto forms = formsToTest();
    juce::Reverb reference;
    std::vector<std::unique_ptr<StereoReverb>> own;
    for (const auto form : forms)
    {
        own.push_back (std::make_unique<StereoReverb>());
        useForm (*own.back(), form);
    }

    juce::Random random (11);
    std::array<std::vector<float>, 2> expected, actual;
    const juce::ScopedNoDenormals noDenormals;

    // The input is drawn once per step and handed to each reverb in turn.
    const auto step = [&] (int numSamples, float level, const std::string& stage)
    {
        std::array<std::vector<float>, 2> input;
        for (auto& channel : input)
        {
            channel.resize ((size_t) numSamples);
            for (auto& sample : channel)
                sample = (random.nextFloat() * 2.0f - 1.0f) * level;
        }

        expected = input;
        reference.processStereo (expected[0].data(), expected[1].data(), numSamples);
        for (size_t f = 0; f < forms.size(); ++f)
        {
            actual = input;
            own[f]->processStereo (actual[0].data(), actual[1].data(), numSamples);
            for (size_t c = 0; c < 2; ++c)
            {
                const int i = firstDifference (expected[c].data(), actual[c].data(), numSamples);
                ASSERT_EQ (i, -1) << nameOf (forms[f]) << " form, " << stage << ": channel " << c << ", sample " << i;
            }
        }
    };

    const auto both = [&] (auto&& change)
    {
        change (reference);
        for (auto& reverb : own)
            change (*reverb);
    };

    both ([] (auto& reverb) { reverb.setSampleRate (96000.0); });
    both ([] (auto& reverb) { reverb.setParameters (KestroveProcessor::reverbSettings (80.0f, 0.6f)); });
    step (300, 1.0f, "ramps from the defaults, part way");
    step (2000, 1.0f, "ramps from the defaults, to their end");

    both ([] (auto& reverb) { reverb.setSampleRate (44100.0); });
    step (1500, 0.5f, "after a new rate");
    both ([] (auto& reverb) { reverb.setParameters (KestroveProcessor::reverbSettings (30.0f, 0.9f)); });
    step (200, 0.5f, "a wet ramp begun");
    both ([] (auto& reverb) { reverb.setSampleRate (44100.0); });
    step (1500, 0.5f, "after the same rate again");

    auto other = KestroveProcessor::reverbSettings (100.0f, 1.0f);
    other.roomSize = 0.4f;
    other.damping = 0.9f;
    other.width = 0.3f;
    both ([&] (auto& reverb) { reverb.setParameters (other); });
    step (1000, 1.0f, "another room, damping and width");
    other.freezeMode = 1.0f;
    both ([&] (auto& reverb) { reverb.setParameters (other); });
    step (3000, 1.0f, "frozen");
    other.freezeMode = 0.0f;
    both ([&] (auto& reverb) { reverb.setParameters (other); });
    step (3000, 0.0f, "thawed, ringing out");
}

TEST (StereoReverb, TheOutputStageSoundsTheSameWithEveryForm)
{
    // A short build through processBlock, with the swell at full space, the pump and the drive
    // on and the tail ringing after it, in host blocks of irregular sizes: every form of the
    // output stage's reverb gives the same bits (the straightforward one is JUCE's, above).
    const auto render = [] (Form form)
    {
        blockrig::ProcessorRig rig;
        useForm (rig.processor.reverb, form);
        rig.set ("length", 0.0f);  // "1 bar"
        rig.set ("space", 100.0f);
        rig.set ("pumpDepth", 60.0f);
        rig.set ("limiter", 12.0f);
        const auto bar = (juce::int64) (4.0 * blockrig::samplesPerFallbackBeat);
        return rig.run (bar + 24000, { blockrig::noteOn (100), blockrig::noteOff (bar) }, { 512, 7, 1, 333, 4096, 64 });
    };

    const auto reference = render (Form::straightforward);
    EXPECT_GT (reference.peak(), 0.1f);
    for (const auto form : formsToTest())
    {
        const auto rendered = render (form);
        for (size_t c = 0; c < 2; ++c)
        {
            const auto& expected = c == 0 ? reference.left : reference.right;
            const auto& actual = c == 0 ? rendered.left : rendered.right;
            ASSERT_EQ (actual.size(), expected.size());
            EXPECT_EQ (firstDifference (expected.data(), actual.data(), (int) expected.size()), -1)
                << nameOf (form) << " form, channel " << c;
        }
    }
}
