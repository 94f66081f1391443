#include "StereoReverb.h"

#include "Avx2Dispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

// Fused multiply-adds round once where JUCE's reverb rounds twice: the build must not make them.
#if defined(__FMA__)
 #error "StereoReverb must be built without FMA, or its output would no longer be juce::Reverb's"
#endif

namespace
{
/** JUCE_UNDENORMALISE, for a float or a vector of floats: JUCE has it on Intel processors only. */
template <typename Value>
[[gnu::always_inline]] inline void undenormalise (Value& x) noexcept
{
   #if JUCE_INTEL
    x += 0.1f;
    x -= 0.1f;
   #endif
}
} // namespace

//==============================================================================
// The straightforward form: JUCE's juce::Reverb, line for line.

StereoReverb::StereoReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void StereoReverb::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    const bool frozen = newParameters.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;  // Freeverb's fixed gain into the combs; a frozen room takes nothing in
    parameters = newParameters;
    updateDamping();
}

void StereoReverb::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void StereoReverb::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);

    // Freeverb's line lengths at 44.1 kHz, the right channel's longer by the stereo spread.
    static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    const int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    shortestLength = std::numeric_limits<int>::max();
    const auto size = [&] (auto& filter, int tuning)
    {
        filter.line.setLength ((intSampleRate * tuning) / 44100);
        shortestLength = std::min (shortestLength, filter.line.length);
    };

    for (int i = 0; i < combsPerChannel; ++i)
    {
        size (combs[0][(size_t) i], combTunings[i]);
        size (combs[1][(size_t) i], combTunings[i] + stereoSpread);
    }

    for (int i = 0; i < allPassesPerChannel; ++i)
    {
        size (allPasses[0][(size_t) i], allPassTunings[i]);
        size (allPasses[1][(size_t) i], allPassTunings[i] + stereoSpread);
    }

    reset();

    // A group reads its samples of a line before it writes them: no line may be shorter than
    // the widest group.
    linesTakeGroups = shortestLength >= widestGroup;

    const double smoothTime = 0.01;  // every ramp takes 10 ms
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void StereoReverb::reset() noexcept
{
    for (auto& channel : combs)
        for (auto& comb : channel)
        {
            comb.line.clear();
            comb.last = 0.0f;
        }

    for (auto& channel : allPasses)
        for (auto& allPass : channel)
            allPass.line.clear();
}

void StereoReverb::DelayLine::setLength (int newLength)
{
    length = std::max (newLength, 0);
    samples.assign ((size_t) (length + roomBehindEnd), 0.0f);
    position = 0;
}

void StereoReverb::DelayLine::clear() noexcept
{
    // The output does not depend on where a silent ring is read from; JUCE keeps its place.
    std::fill (samples.begin(), samples.end(), 0.0f);
}

float StereoReverb::CombFilter::process (float input, float damp, float feedbackLevel) noexcept
{
    const float output = line.read();
    last = (output * (1.0f - damp)) + (last * damp);
    undenormalise (last);

    float temp = input + (last * feedbackLevel);
    undenormalise (temp);
    line.write (temp);
    return output;
}

float StereoReverb::AllPassFilter::process (float input) noexcept
{
    const float buffered = line.read();
    float temp = input + (buffered * 0.5f);  // Freeverb's all-pass feedback
    undenormalise (temp);
    line.write (temp);
    return buffered - input;
}

void StereoReverb::processStraightforward (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        float outL = 0.0f, outR = 0.0f;

        const float damp = damping.getNextValue();
        const float feedbackLevel = feedback.getNextValue();

        // The combs in parallel, summed in order.
        for (int j = 0; j < combsPerChannel; ++j)
        {
            outL += combs[0][(size_t) j].process (input, damp, feedbackLevel);
            outR += combs[1][(size_t) j].process (input, damp, feedbackLevel);
        }

        // The all-passes in series.
        for (int j = 0; j < allPassesPerChannel; ++j)
        {
            outL = allPasses[0][(size_t) j].process (outL);
            outR = allPasses[1][(size_t) j].process (outR);
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();

        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}

//==============================================================================
// The fast form: groups of `lanes` samples (four for the baseline instructions, eight for
// AVX2), in GCC and Clang vector extensions.
//
// Layout. Every line is a ring with room behind its end. The block is taken in stretches of up
// to 128 samples (a whole number of groups, and no longer than the shortest line), so that each
// line's samples for a group are one run in memory, a vector load and a vector store, from
// where the line's position stood at the stretch's start on. Where a stretch passes a line's
// end, it reads on into a copy of the line's first samples behind the end, made before the
// stretch (those samples were written a lap ago, and are not written again before they are
// read in the stretch); what it writes there is copied to the start after the stretch.
//
// Why it is exact. Nothing is reassociated: every sample goes through the operations of the
// straightforward form, in the same order, lane by lane; only the order in which independent
// values are worked out changes. A stretch goes through three passes:
// 1. The combs' outputs for the whole stretch are in their lines already: each comb reads a
//    sample written a line's length ago, and no line is shorter than a stretch. They are loaded
//    a group's run per comb at a time, summed over time, comb after comb from 0 + the first, as
//    JUCE's loop sums them, and each set of `lanes` combs' runs is transposed into rows across
//    combs.
// 2. The combs' damping low-passes are serial in time but independent of each other: they step
//    through the stretch's samples on those rows, a set of combs in each vector, and leave in
//    each row what its combs write back. This is the one serial chain, in a loop of its own,
//    and the floor under the reverb's cost: four dependent operations a sample, two of them
//    JUCE's denormal guard. The ramps, JUCE's SmoothedValues, step once per sample beside it.
// 3. The inverse transposes write the rows back to the combs' runs; the all-passes, serial
//    across the four stages but each reading samples written a line's length ago, take a group
//    as a vector over time; the mix is JUCE's expression on vectors over time.
// The compiler fuses no multiply with an add: neither build enables FMA (see the check above and
// Avx2Dispatch.h), and in the baseline build there is no instruction to fuse with.

namespace
{
// GCC before 12 has no __builtin_shufflevector; its __builtin_shuffle takes the indices as a vector.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
 #define KESTROVE_REVERB_SHUFFLE(Indices, a, b, ...) __builtin_shufflevector (a, b, __VA_ARGS__)
#else
 #define KESTROVE_REVERB_SHUFFLE(Indices, a, b, ...) __builtin_shuffle (a, b, Indices { __VA_ARGS__ })
#endif

// The loops over lanes, sets and samples of a group are unrolled whole, so that every vector
// stays in a register (GCC would otherwise keep some of them in memory, a run at a time).
#define KESTROVE_REVERB_UNROLLED _Pragma ("GCC unroll 8")

template <int lanes>
struct ReverbLanes;

template <>
struct ReverbLanes<4>
{
    using Floats = float __attribute__ ((vector_size (16)));
    using Indices = std::int32_t __attribute__ ((vector_size (16)));

    /** columns[k][t] = rows[t][k]. */
    [[gnu::always_inline]] static void transpose (const Floats (&rows)[4], Floats (&columns)[4]) noexcept
    {
        const Floats low01 = KESTROVE_REVERB_SHUFFLE (Indices, rows[0], rows[1], 0, 4, 1, 5);
        const Floats low23 = KESTROVE_REVERB_SHUFFLE (Indices, rows[2], rows[3], 0, 4, 1, 5);
        const Floats high01 = KESTROVE_REVERB_SHUFFLE (Indices, rows[0], rows[1], 2, 6, 3, 7);
        const Floats high23 = KESTROVE_REVERB_SHUFFLE (Indices, rows[2], rows[3], 2, 6, 3, 7);
        columns[0] = KESTROVE_REVERB_SHUFFLE (Indices, low01, low23, 0, 1, 4, 5);
        columns[1] = KESTROVE_REVERB_SHUFFLE (Indices, low01, low23, 2, 3, 6, 7);
        columns[2] = KESTROVE_REVERB_SHUFFLE (Indices, high01, high23, 0, 1, 4, 5);
        columns[3] = KESTROVE_REVERB_SHUFFLE (Indices, high01, high23, 2, 3, 6, 7);
    }
};

template <>
struct ReverbLanes<8>
{
    using Floats = float __attribute__ ((vector_size (32)));
    using Indices = std::int32_t __attribute__ ((vector_size (32)));

    /** columns[k][t] = rows[t][k]: pairs interleaved within each half, then pairs of pairs, then
        the halves swapped across. */
    [[gnu::always_inline]] static void transpose (const Floats (&rows)[8], Floats (&columns)[8]) noexcept
    {
        Floats pairs[8], quads[8];
        KESTROVE_REVERB_UNROLLED
        for (int i = 0; i < 8; i += 2)
        {
            pairs[i] = KESTROVE_REVERB_SHUFFLE (Indices, rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            pairs[i + 1] = KESTROVE_REVERB_SHUFFLE (Indices, rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        KESTROVE_REVERB_UNROLLED
        for (int i = 0; i < 8; i += 4)
            KESTROVE_REVERB_UNROLLED
            for (int j = 0; j < 2; ++j)
            {
                quads[i + 2 * j] = KESTROVE_REVERB_SHUFFLE (Indices, pairs[i + j], pairs[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                quads[i + 2 * j + 1] = KESTROVE_REVERB_SHUFFLE (Indices, pairs[i + j], pairs[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            }
        KESTROVE_REVERB_UNROLLED
        for (int k = 0; k < 4; ++k)
        {
            columns[k] = KESTROVE_REVERB_SHUFFLE (Indices, quads[k], quads[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            columns[k + 4] = KESTROVE_REVERB_SHUFFLE (Indices, quads[k], quads[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
};

template <typename Floats>
[[gnu::always_inline]] inline Floats loadRun (const float* samples) noexcept
{
    Floats run;
    std::memcpy (&run, samples, sizeof (run));
    return run;
}

template <typename Floats>
[[gnu::always_inline]] inline void storeRun (float* samples, const Floats& run) noexcept
{
    std::memcpy (samples, &run, sizeof (run));
}

/** Before `count` reads and writes from the line's position on, in runs: where they pass the
    line's end, they read on into copies of the line's first samples behind it. */
void copyStartBehindEnd (StereoReverb::DelayLine& line, int count) noexcept
{
    const int passing = line.position + count - line.length;
    if (passing > 0)
        std::copy_n (line.samples.data(), passing, line.samples.data() + line.length);
}

/** After them: moves the position on past them, and what they wrote behind the end goes to the
    start, where it belongs. */
void moveOn (StereoReverb::DelayLine& line, int count) noexcept
{
    line.position += count;
    if (line.position >= line.length)
    {
        line.position -= line.length;
        std::copy_n (line.samples.data() + line.length, line.position, line.samples.data());
    }
}

} // namespace

template <int lanes>
[[gnu::always_inline]] inline void StereoReverb::processGroups (float* left, float* right, int numGroups) noexcept
{
    using Lanes = ReverbLanes<lanes>;
    using Floats = typename Lanes::Floats;

    // The combs go `lanes` at a time: set s holds combs s x lanes to s x lanes + lanes - 1 of
    // the first channel, then those of the second.
    constexpr int setsPerChannel = combsPerChannel / lanes;
    constexpr int combSets = 2 * setsPerChannel;
    constexpr int numCombs = 2 * combsPerChannel;
    constexpr int numLines = numCombs + 2 * allPassesPerChannel;
    // Array bounds.
    constexpr auto width = (std::size_t) lanes, sets = (std::size_t) combSets, room = (std::size_t) roomBehindEnd;

    // Every line: the combs' first, so that set s's lines are s x lanes to s x lanes + lanes - 1,
    // then the all-passes', channel by channel.
    std::array<DelayLine*, numLines> lines;
    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t j = 0; j < (size_t) combsPerChannel; ++j)
            lines[c * (size_t) combsPerChannel + j] = &combs[c][j].line;
        for (size_t j = 0; j < (size_t) allPassesPerChannel; ++j)
            lines[(size_t) numCombs + c * (size_t) allPassesPerChannel + j] = &allPasses[c][j].line;
    }
    const auto combOf = [this] (int set, int lane) -> CombFilter&
    {
        return combs[(size_t) (set / setsPerChannel)][(size_t) ((set % setsPerChannel) * lanes + lane)];
    };

    // The damping low-passes' states, a set in each vector, across combs.
    Floats lasts[sets];
    for (int set = 0; set < combSets; ++set)
        for (int lane = 0; lane < lanes; ++lane)
            lasts[set][lane] = combOf (set, lane).last;

    // A stretch's inputs, worked out before its passes, and its gains, stepped in the second.
    alignas (32) float inputs[room], drys[room], wets1[room], wets2[room];
    std::array<float*, numLines> runStarts;  // where each line's runs start in the stretch

    // The combs' outputs and, after the low-passes, what they write back: a row across each set
    // of combs for every sample of a stretch.
    Floats rows[room][sets];
    // Each channel's sum of its combs' outputs over a stretch.
    alignas (32) float combSums[2][room];

    // The stretch's samples in three passes, so that the low-passes, which are serial from
    // sample to sample, run in a loop of their own, undelayed by the work around them.
    const auto takeStretch = [&] (int numSamples) __attribute__ ((always_inline))
    {
        const auto run = [&] (int line, int offset) { return runStarts[(size_t) line] + offset; };

        // 1. The combs' outputs, a run of a group's samples from each: summed over time, comb
        //    after comb, and turned into rows across combs.
        for (int offset = 0; offset < numSamples; offset += lanes)
        {
            Floats sums[2] = {};
            KESTROVE_REVERB_UNROLLED
            for (int set = 0; set < combSets; ++set)
            {
                Floats runs[width], columns[width];
                KESTROVE_REVERB_UNROLLED
                for (int lane = 0; lane < lanes; ++lane)
                {
                    runs[lane] = loadRun<Floats> (run (set * lanes + lane, offset));
                    sums[set / setsPerChannel] += runs[lane];
                }
                Lanes::transpose (runs, columns);
                KESTROVE_REVERB_UNROLLED
                for (int t = 0; t < lanes; ++t)
                    rows[offset + t][set] = columns[t];
            }
            storeRun (combSums[0] + offset, sums[0]);
            storeRun (combSums[1] + offset, sums[1]);
        }

        // 2. The ramps and the low-passes, sample by sample, and what each comb writes back.
        //    The ramps step in copies that stay in registers; their additions, which wait on
        //    each other too, run beside the low-passes' at no cost.
        auto dampRamp = damping, feedbackRamp = feedback, dry = dryGain, wet1 = wetGain1, wet2 = wetGain2;
        for (int i = 0; i < numSamples; ++i)
        {
            const float damp = dampRamp.getNextValue(), keep = 1.0f - damp, feedbackLevel = feedbackRamp.getNextValue();
            drys[i] = dry.getNextValue();
            wets1[i] = wet1.getNextValue();
            wets2[i] = wet2.getNextValue();
            KESTROVE_REVERB_UNROLLED
            for (int set = 0; set < combSets; ++set)
            {
                lasts[set] = (rows[i][set] * keep) + (lasts[set] * damp);
                undenormalise (lasts[set]);
                Floats temp = inputs[i] + (lasts[set] * feedbackLevel);
                undenormalise (temp);
                rows[i][set] = temp;
            }
        }
        damping = dampRamp;
        feedback = feedbackRamp;
        dryGain = dry;
        wetGain1 = wet1;
        wetGain2 = wet2;

        // 3. The combs' writes, the all-passes in series, each over a whole group, and the mix.
        for (int offset = 0; offset < numSamples; offset += lanes)
        {
            KESTROVE_REVERB_UNROLLED
            for (int set = 0; set < combSets; ++set)
            {
                Floats columns[width], runs[width];
                KESTROVE_REVERB_UNROLLED
                for (int t = 0; t < lanes; ++t)
                    columns[t] = rows[offset + t][set];
                Lanes::transpose (columns, runs);
                KESTROVE_REVERB_UNROLLED
                for (int lane = 0; lane < lanes; ++lane)
                    storeRun (run (set * lanes + lane, offset), runs[lane]);
            }

            Floats outs[2] = { loadRun<Floats> (combSums[0] + offset), loadRun<Floats> (combSums[1] + offset) };
            KESTROVE_REVERB_UNROLLED
            for (int channel = 0; channel < 2; ++channel)
            {
                KESTROVE_REVERB_UNROLLED
                for (int stage = 0; stage < allPassesPerChannel; ++stage)
                {
                    float* const samples = run (numCombs + channel * allPassesPerChannel + stage, offset);
                    const Floats buffered = loadRun<Floats> (samples);
                    Floats temp = outs[channel] + (buffered * 0.5f);
                    undenormalise (temp);
                    storeRun (samples, temp);
                    outs[channel] = buffered - outs[channel];
                }
            }

            const Floats dryGains = loadRun<Floats> (drys + offset);
            const Floats wetGains1 = loadRun<Floats> (wets1 + offset), wetGains2 = loadRun<Floats> (wets2 + offset);
            const Floats dryLeft = loadRun<Floats> (left + offset), dryRight = loadRun<Floats> (right + offset);
            storeRun (left + offset, outs[0] * wetGains1 + outs[1] * wetGains2 + dryLeft * dryGains);
            storeRun (right + offset, outs[1] * wetGains1 + outs[0] * wetGains2 + dryRight * dryGains);
        }
    };

    // A stretch reads and writes no further past any line's end than the room there, and no
    // sample of a line twice.
    const int stretchGroups = std::min (roomBehindEnd, shortestLength) / lanes;

    while (numGroups > 0)
    {
        const int stretch = std::min (numGroups, stretchGroups);
        const int numSamples = stretch * lanes;

        for (auto* line : lines)
            copyStartBehindEnd (*line, numSamples);
        for (size_t i = 0; i < lines.size(); ++i)
            runStarts[i] = lines[i]->samples.data() + lines[i]->position;

        for (int i = 0; i < numSamples; ++i)
            inputs[i] = (left[i] + right[i]) * gain;

        takeStretch (numSamples);

        for (auto* line : lines)
            moveOn (*line, numSamples);
        left += numSamples;
        right += numSamples;
        numGroups -= stretch;
    }

    for (int set = 0; set < combSets; ++set)
        for (int lane = 0; lane < lanes; ++lane)
            combOf (set, lane).last = lasts[set][lane];
}

#if KESTROVE_HAVE_AVX2_BUILD
KESTROVE_AVX2_BEGIN
void StereoReverb::processGroupsAvx2 (float* left, float* right, int numGroups) noexcept
{
    processGroups<8> (left, right, numGroups);
}
KESTROVE_AVX2_END
#endif

void StereoReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);
    if (numSamples <= 0)
        return;

    int done = 0;
    if (! useStraightforwardForm && linesTakeGroups)
    {
       #if KESTROVE_HAVE_AVX2_BUILD
        if (allowAvx2 && processorHasAvx2())
        {
            processGroupsAvx2 (left, right, numSamples / 8);
            done = numSamples / 8 * 8;
        }
        else
       #endif
        {
            processGroups<4> (left, right, numSamples / 4);
            done = numSamples / 4 * 4;
        }
    }

    processStraightforward (left + done, right + done, numSamples - done);
}
