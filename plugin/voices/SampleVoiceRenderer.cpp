#include "SampleVoiceRenderer.h"

#include "../engine/Avx2Dispatch.h"
#include "SampleData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The layout is described in the header. Every lane does renderVoice()'s sample-voice steps in
// its order and with its operations (the choke, the end test, the Catmull-Rom cubic with the
// same association, the position's double addition, the filter step, the mix), so each lane's
// numbers are the reference's. The lane types are GCC and Clang vector extensions: four lanes
// for the baseline build (one SSE2 register of floats), eight for AVX2, where the helpers below
// are inlined into the one function built for it. Neither build enables FMA, so no operation
// fuses.

namespace
{
constexpr int groupLanes = 8;  // one AVX2 register of floats
constexpr int maxGroups = SampleVoiceRenderer::maxVoices / groupLanes;
static_assert (maxGroups * groupLanes == SampleVoiceRenderer::maxVoices, "the pool fills whole groups");

/** As in renderVoice(): a voice whose choke or fade falls below this (-80 dB) ends. */
constexpr float silenceLevel = 0.0001f;

/** Idle lanes read these four frames, so that the four-frame load of a lane stays inside. */
alignas (16) constexpr float silentFrames[4] {};
constexpr std::int32_t silentLastFrame = 3;

/** The colour filters of a group's sounding lanes: all in one mode, or not. */
enum class Colours
{
    off,       ///< every lane plays unfiltered
    lowPass,   ///< every lane takes its filter's low-pass output
    highPass,  ///< every lane takes its high-pass output
    mixed
};

/** Up to eight sample voices side by side: what rendering reads and writes, a lane each. */
struct alignas (64) SampleGroup
{
    double position[groupLanes], step[groupLanes];
    double lastFrameAsDouble[groupLanes];  ///< the end test compares the position in double
    float level[groupLanes], chokeGain[groupLanes], chokeFactor[groupLanes], spread[groupLanes];
    float envelope[groupLanes], envelopeFactor[groupLanes];
    // The colour filters of the two channels (HitVoice::noiseHighPass).
    float k[2][groupLanes], a1[2][groupLanes], a2[2][groupLanes], a3[2][groupLanes];
    float ic1eq[2][groupLanes], ic2eq[2][groupLanes];
    std::int32_t filterMode[groupLanes], age[groupLanes], lastFrame[groupLanes];
    std::int32_t sounding[groupLanes];  ///< -1 where the lane's voice sounds, else 0
    const float* channel[2][groupLanes];
    std::uintptr_t channelAddress[2][groupLanes];  ///< the same as numbers, for the lanes' address arithmetic
    bool oneSample;  ///< every lane reads the same channel pointers
    Colours colours; ///< the sounding lanes' colour filters
    HitVoice* voice[groupLanes];
};

/** A lane that sounds nothing: silent, still, and reading the first frames of whatever sample
    it reads (they are there, and nothing uses them). */
void makeIdle (SampleGroup& group, int lane) noexcept
{
    group.position[lane] = 1.0;  // where the four-frame load starts at frame 0
    group.step[lane] = 0.0;
    group.level[lane] = group.chokeGain[lane] = group.chokeFactor[lane] = group.spread[lane] = 0.0f;
    group.envelope[lane] = group.envelopeFactor[lane] = 0.0f;
    group.sounding[lane] = 0;
    group.voice[lane] = nullptr;

    for (int c = 0; c < 2; ++c)
        group.k[c][lane] = group.a1[c][lane] = group.a2[c][lane] = group.a3[c][lane]
            = group.ic1eq[c][lane] = group.ic2eq[c][lane] = 0.0f;
    group.filterMode[lane] = group.age[lane] = 0;
}

void readsSample (SampleGroup& group, int lane, const float* left, const float* right, std::int32_t lastFrame) noexcept
{
    group.channel[0][lane] = left;
    group.channel[1][lane] = right;
    for (int c = 0; c < 2; ++c)
        group.channelAddress[c][lane] = reinterpret_cast<std::uintptr_t> (group.channel[c][lane]);
    group.lastFrame[lane] = lastFrame;
    group.lastFrameAsDouble[lane] = (double) lastFrame;
}

/** A group of idle lanes, reading the silent frames. */
void clearGroup (SampleGroup& group) noexcept
{
    for (int lane = 0; lane < groupLanes; ++lane)
    {
        readsSample (group, lane, silentFrames, silentFrames, silentLastFrame);
        makeIdle (group, lane);
    }
}

/** Once the voices are in: the idle lanes read lane 0's sample, so that where every voice plays
    the same sample (as they do but for a block in which it changes), the lanes read through one
    pair of channel pointers; and whether the sounding lanes' colour filters share a mode (as
    they do but for a build whose colour changes), so that the lanes take one output. Lanes
    only end within a run, so both hold to its end. */
void shareTheFirstLanesSample (SampleGroup& group) noexcept
{
    for (int lane = 1; lane < groupLanes; ++lane)
        if (group.voice[lane] == nullptr)
            readsSample (group, lane, group.channel[0][0], group.channel[1][0], group.lastFrame[0]);

    bool off = true, lowPass = true, highPass = true;
    for (int lane = 0; lane < groupLanes; ++lane)
        if (group.sounding[lane] != 0)
        {
            off = off && group.filterMode[lane] == 0;
            lowPass = lowPass && group.filterMode[lane] < 0;
            highPass = highPass && group.filterMode[lane] > 0;
        }
    group.colours = off ? Colours::off : (lowPass ? Colours::lowPass : (highPass ? Colours::highPass : Colours::mixed));

    group.oneSample = true;
    for (int lane = 1; lane < groupLanes; ++lane)
        group.oneSample = group.oneSample && group.channel[0][lane] == group.channel[0][0]
                          && group.channel[1][lane] == group.channel[1][0];
}

void copyIntoLane (HitVoice& voice, SampleGroup& group, int lane) noexcept
{
    const auto& buffer = voice.sampleData->buffer;
    readsSample (group, lane, buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getNumSamples() - 1);

    group.position[lane] = voice.samplePos;
    group.step[lane] = voice.sampleStep;
    group.level[lane] = voice.level;
    group.chokeGain[lane] = voice.chokeGain;
    group.chokeFactor[lane] = voice.chokeFactor;
    group.spread[lane] = voice.spread;
    group.envelope[lane] = voice.mainEnv.value;
    group.envelopeFactor[lane] = voice.mainEnv.factor;
    group.filterMode[lane] = voice.sampleFilterMode;
    group.age[lane] = voice.age;
    group.sounding[lane] = -1;
    group.voice[lane] = &voice;

    for (int c = 0; c < 2; ++c)
    {
        const auto& filter = voice.noiseHighPass[c];
        group.k[c][lane] = filter.k;
        group.a1[c][lane] = filter.a1;
        group.a2[c][lane] = filter.a2;
        group.a3[c][lane] = filter.a3;
        group.ic1eq[c][lane] = filter.ic1eq;
        group.ic2eq[c][lane] = filter.ic2eq;
    }
}

/** The fields rendering changes. */
void copyOutOfLane (const SampleGroup& group, int lane) noexcept
{
    auto& voice = *group.voice[lane];
    voice.samplePos = group.position[lane];
    voice.chokeGain = group.chokeGain[lane];
    voice.mainEnv.value = group.envelope[lane];
    voice.age = group.age[lane];

    for (int c = 0; c < 2; ++c)
    {
        voice.noiseHighPass[c].ic1eq = group.ic1eq[c][lane];
        voice.noiseHighPass[c].ic2eq = group.ic2eq[c][lane];
    }
}

/** Ends the voices of the lanes in `endingLanes` (a bit per lane) on the sample where they end:
    copied back, made idle, and from then on silent in their lanes. */
__attribute__ ((noinline)) void endVoices (SampleGroup& group, std::uint32_t endingLanes) noexcept
{
    for (int lane = 0; lane < groupLanes; ++lane)
        if ((endingLanes & (1u << lane)) != 0)
        {
            copyOutOfLane (group, lane);
            group.voice[lane]->active = false;
            makeIdle (group, lane);
        }
}

//==============================================================================
using FourFloats = float __attribute__ ((vector_size (16)));
using FourInts = std::int32_t __attribute__ ((vector_size (16)));
using EightFloats = float __attribute__ ((vector_size (32)));
using EightInts = std::int32_t __attribute__ ((vector_size (32)));
using TwoFloats = float __attribute__ ((vector_size (8)));
using TwoInts = std::int32_t __attribute__ ((vector_size (8)));
using TwoDoubles = double __attribute__ ((vector_size (16)));
using TwoLongs = std::int64_t __attribute__ ((vector_size (16)));
using FourDoubles = double __attribute__ ((vector_size (32)));
using FourLongs = std::int64_t __attribute__ ((vector_size (32)));
using TwoAddresses = std::uintptr_t __attribute__ ((vector_size (2 * sizeof (std::uintptr_t))));
using FourAddresses = std::uintptr_t __attribute__ ((vector_size (4 * sizeof (std::uintptr_t))));

/** The lane types of a kernel of four or eight lanes. Doubles go in two halves, each of which
    fills a register. */
template <int lanes>
struct SampleLanes;

template <>
struct SampleLanes<4>
{
    using Floats = FourFloats;
    using Ints = FourInts;
    using HalfFloats = TwoFloats;
    using HalfInts = TwoInts;
    using HalfDoubles = TwoDoubles;
    using HalfAddresses = TwoAddresses;

    [[gnu::always_inline]] static Floats join (HalfFloats a, HalfFloats b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3); }
    [[gnu::always_inline]] static Ints join (HalfInts a, HalfInts b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3); }
    [[gnu::always_inline]] static HalfInts halfOf (Ints v, int h) noexcept
    {
        return h == 0 ? __builtin_shufflevector (v, v, 0, 1) : __builtin_shufflevector (v, v, 2, 3);
    }

    /** Four rows of four frames (a row per lane) into four vectors of one frame per lane. */
    [[gnu::always_inline]] static void transpose (const FourFloats (&rows)[4], Floats (&columns)[4]) noexcept
    {
        const FourFloats low01 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
        const FourFloats low23 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
        const FourFloats high01 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
        const FourFloats high23 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
        columns[0] = __builtin_shufflevector (low01, low23, 0, 1, 4, 5);
        columns[1] = __builtin_shufflevector (low01, low23, 2, 3, 6, 7);
        columns[2] = __builtin_shufflevector (high01, high23, 0, 1, 4, 5);
        columns[3] = __builtin_shufflevector (high01, high23, 2, 3, 6, 7);
    }
};

template <>
struct SampleLanes<8>
{
    using Floats = EightFloats;
    using Ints = EightInts;
    using HalfFloats = FourFloats;
    using HalfInts = FourInts;
    using HalfDoubles = FourDoubles;
    using HalfAddresses = FourAddresses;

    [[gnu::always_inline]] static Floats join (HalfFloats a, HalfFloats b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7); }
    [[gnu::always_inline]] static Ints join (HalfInts a, HalfInts b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7); }
    [[gnu::always_inline]] static HalfInts halfOf (Ints v, int h) noexcept
    {
        return h == 0 ? __builtin_shufflevector (v, v, 0, 1, 2, 3) : __builtin_shufflevector (v, v, 4, 5, 6, 7);
    }

    /** Eight rows of four frames into four vectors of one frame per lane: rows k and k + 4
        share a register, whose two halves the in-half shuffles then transpose side by side. */
    [[gnu::always_inline]] static void transpose (const FourFloats (&rows)[8], Floats (&columns)[4]) noexcept
    {
        Floats paired[4];
        for (int k = 0; k < 4; ++k)
            paired[k] = join (rows[k], rows[k + 4]);

        const Floats low01 = __builtin_shufflevector (paired[0], paired[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const Floats low23 = __builtin_shufflevector (paired[2], paired[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const Floats high01 = __builtin_shufflevector (paired[0], paired[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const Floats high23 = __builtin_shufflevector (paired[2], paired[3], 2, 10, 3, 11, 6, 14, 7, 15);
        columns[0] = __builtin_shufflevector (low01, low23, 0, 1, 8, 9, 4, 5, 12, 13);
        columns[1] = __builtin_shufflevector (low01, low23, 2, 3, 10, 11, 6, 7, 14, 15);
        columns[2] = __builtin_shufflevector (high01, high23, 0, 1, 8, 9, 4, 5, 12, 13);
        columns[3] = __builtin_shufflevector (high01, high23, 2, 3, 10, 11, 6, 7, 14, 15);
    }
};

template <typename Vector, typename Element>
[[gnu::always_inline]] inline Vector loadLanes (const Element* values) noexcept
{
    Vector vector;
    std::memcpy (&vector, values, sizeof (vector));
    return vector;
}

template <typename Vector, typename Element>
[[gnu::always_inline]] inline void storeLanes (Element* values, const Vector& vector) noexcept
{
    std::memcpy (values, &vector, sizeof (vector));
}

/** A bit per lane whose mask is set. */
template <typename Ints>
[[gnu::always_inline]] inline std::uint32_t laneBits (const Ints& mask) noexcept
{
    std::uint32_t bits = 0;
    for (int lane = 0; lane < (int) (sizeof (Ints) / sizeof (std::int32_t)); ++lane)
        bits |= (mask[lane] != 0 ? 1u : 0u) << lane;
    return bits;
}

/** Whether any lane's mask is set, looked at 64 bits at a time. */
template <typename Ints>
[[gnu::always_inline]] inline bool anyLane (const Ints& mask) noexcept
{
    std::uint64_t words[sizeof (Ints) / sizeof (std::uint64_t)];
    std::memcpy (words, &mask, sizeof (words));
    std::uint64_t either = 0;
    for (const auto word : words)
        either |= word;
    return either != 0;
}

/** renderVoice()'s Catmull-Rom cubic, with its association, on lanes. */
template <typename Floats>
[[gnu::always_inline]] inline Floats catmullRom (const Floats& p0, const Floats& p1, const Floats& p2, const Floats& p3, const Floats& t) noexcept
{
    return (((0.5f * (p3 - p0) + 1.5f * (p1 - p2)) * t
             + (p0 + 2.0f * p2 - 2.5f * p1 - 0.5f * p3)) * t
            + 0.5f * (p2 - p0)) * t
         + p1;
}

/** Samples per chunk: the first pass over a chunk hands the second its frames in arrays
    (about 10 kB for eight lanes), which stay in the level-1 cache. */
constexpr int chunkSamples = 64;

/** What the first pass over a chunk of `lanes` lanes hands the second, sample by sample. */
template <int lanes>
struct ChunkFrames
{
    using L = SampleLanes<lanes>;

    typename L::Floats sample[2][chunkSamples];          ///< each channel, interpolated, before the filter
    typename L::HalfDoubles position[chunkSamples][2];   ///< the read position, before the sample's step
    typename L::Ints pastTheEnd[chunkSamples];           ///< the position has reached the last frame
};

/** The four interpolation points of every lane on both channels: frames i - 1 to i + 2 of the
    lane's sample, each index clamped to [0, lastFrame] as renderVoice() clamps it. Without
    `nearAnEnd` every lane's i lies within [1, lastFrame - 2], so that no index needs clamping. */
template <int lanes, bool nearAnEnd, bool oneSample>
[[gnu::always_inline]] inline void interpolationPoints (const SampleGroup& group, int first,
                                                       const typename SampleLanes<lanes>::Ints& index,
                                                       const typename SampleLanes<lanes>::Ints& lastFrame,
                                                       typename SampleLanes<lanes>::Floats (&points)[2][4]) noexcept
{
    using L = SampleLanes<lanes>;
    using Floats = typename L::Floats;
    using Ints = typename L::Ints;
    using HalfAddresses = typename L::HalfAddresses;
    constexpr int half = lanes / 2;

    // One load of four frames per lane and channel, from i - 1 where all four lie inside. Only
    // two other cases arise in a sounding lane (its position is below the last frame, and a
    // sample has at least 16 frames): at i = 0 the load starts at frame 0, one late, and the
    // clamped points are the loaded ones moved up a place (frame 0 twice); at i = lastFrame - 1
    // it starts at lastFrame - 3, one early, and they move down a place (the last frame twice).
    // The addresses are worked out in vector registers, from each lane's channel addresses.
    Ints start = index - 1;
    if (nearAnEnd)
    {
        start = start < 0 ? Ints {} : start;
        start = start > lastFrame - 3 ? lastFrame - 3 : start;
    }

    // Lanes that all read one sample index its two channels by frame; otherwise each lane's
    // addresses are its own channels' moved by the frames.
    std::int32_t starts[(std::size_t) lanes];
    std::uintptr_t addresses[2][(std::size_t) lanes];
    if (oneSample)
    {
        storeLanes (starts, start);
    }
    else
    {
        for (int h = 0; h < 2; ++h)
        {
            const HalfAddresses offset = __builtin_convertvector (L::halfOf (start, h), HalfAddresses) * sizeof (float);
            for (int c = 0; c < 2; ++c)
                storeLanes (addresses[c] + h * half, loadLanes<HalfAddresses> (group.channelAddress[c] + first + h * half) + offset);
        }
    }

    const Ints atStart = nearAnEnd ? index < 1 : Ints {};
    const Ints atEnd = nearAnEnd ? index > lastFrame - 2 : Ints {};

    for (int c = 0; c < 2; ++c)
    {
        FourFloats rows[(std::size_t) lanes];
        for (int lane = 0; lane < lanes; ++lane)
            rows[lane] = loadLanes<FourFloats> (oneSample ? group.channel[c][first] + (std::uint32_t) starts[lane]
                                                          : reinterpret_cast<const float*> (addresses[c][lane]));

        Floats loaded[4];
        L::transpose (rows, loaded);
        if (! nearAnEnd)
        {
            for (int j = 0; j < 4; ++j)
                points[c][j] = loaded[j];
            continue;
        }

        points[c][0] = atEnd ? loaded[1] : loaded[0];
        points[c][1] = atStart ? loaded[0] : (atEnd ? loaded[2] : loaded[1]);
        points[c][2] = atStart ? loaded[1] : (atEnd ? loaded[3] : loaded[2]);
        points[c][3] = atStart ? loaded[2] : loaded[3];
    }
}

/** Asks for the frames that the lanes will read in the chunk after this one: two dozen voices
    read as many places in the sample, more than the processor follows on its own. Only a hint;
    it reads nothing. */
inline void prefetchNextChunk (const SampleGroup& group, int first, int lanes) noexcept
{
    constexpr int lineBytes = 64;            // a cache line
    constexpr int mostLinesPerChannel = 8;   // enough for steps up to about 2 frames per sample

    for (int lane = first; lane < first + lanes; ++lane)
    {
        if (group.sounding[lane] == 0)
            continue;

        const double from = group.position[lane] + chunkSamples * group.step[lane] - 1.0;
        const double to = from + chunkSamples * group.step[lane] + 4.0;
        const auto lastFrame = (double) group.lastFrame[lane];
        const int firstFrame = (int) std::clamp (from, 0.0, lastFrame);
        const int lines = std::min (mostLinesPerChannel,
                                    (int) ((std::clamp (to, 0.0, lastFrame) - firstFrame) * sizeof (float)) / lineBytes + 1);

        for (int c = 0; c < 2; ++c)
            for (int line = 0; line < lines; ++line)
                __builtin_prefetch (reinterpret_cast<const char*> (group.channel[c][lane] + firstFrame) + line * lineBytes);
    }
}

/** Whether every lane's read position stays within [1, lastFrame - 1) over the next `count`
    samples, with a margin far above the rounding of the position's additions, so that the
    chunk needs neither the clamping near the ends of a sample nor the test for its last frame.
    Idle lanes sit at 1 and do not move. */
inline bool inTheMiddle (const SampleGroup& group, int first, int lanes, int count) noexcept
{
    constexpr double roundingMargin = 0.5;  // frames

    for (int lane = first; lane < first + lanes; ++lane)
    {
        const double position = group.position[lane];
        const double furthest = position + (count + 1) * group.step[lane] + roundingMargin;
        if (! (position >= 1.0 && furthest < group.lastFrameAsDouble[lane] - 1.0))
            return false;
    }

    return true;
}

/** The first pass over a chunk: the read positions and the interpolated frames. Only the
    position runs from sample to sample, so the loop's iterations overlap. Without `nearAnEnd`
    (the chunk lies inside every lane's sample) the end tests are left out. */
template <int lanes, bool nearAnEnd, bool oneSample>
[[gnu::always_inline]] inline void readFrames (SampleGroup& group, int first, int count, ChunkFrames<lanes>& chunk) noexcept
{
    using L = SampleLanes<lanes>;
    using Floats = typename L::Floats;
    using Ints = typename L::Ints;
    using HalfDoubles = typename L::HalfDoubles;
    using HalfFloats = typename L::HalfFloats;
    using HalfInts = typename L::HalfInts;
    constexpr int half = lanes / 2;

    HalfDoubles position[2], step[2], lastFrameAsDouble[2];
    for (int h = 0; h < 2; ++h)
    {
        position[h] = loadLanes<HalfDoubles> (group.position + first + h * half);
        step[h] = loadLanes<HalfDoubles> (group.step + first + h * half);
        lastFrameAsDouble[h] = loadLanes<HalfDoubles> (group.lastFrameAsDouble + first + h * half);
    }
    const Ints lastFrame = loadLanes<Ints> (group.lastFrame + first);
    prefetchNextChunk (group, first, lanes);

    for (int t = 0; t < count; ++t)
    {
        chunk.position[t][0] = position[0];
        chunk.position[t][1] = position[1];
        if (nearAnEnd)
            chunk.pastTheEnd[t] = L::join (__builtin_convertvector (position[0] >= lastFrameAsDouble[0], HalfInts),
                                           __builtin_convertvector (position[1] >= lastFrameAsDouble[1], HalfInts));

        // The read position's whole frames, and t = position - i as float.
        const HalfInts whole[2] { __builtin_convertvector (position[0], HalfInts), __builtin_convertvector (position[1], HalfInts) };
        const Ints index = L::join (whole[0], whole[1]);
        const Floats fraction = L::join (__builtin_convertvector (position[0] - __builtin_convertvector (whole[0], HalfDoubles), HalfFloats),
                                         __builtin_convertvector (position[1] - __builtin_convertvector (whole[1], HalfDoubles), HalfFloats));

        Floats points[2][4];
        interpolationPoints<lanes, nearAnEnd, oneSample> (group, first, index, lastFrame, points);
        for (int c = 0; c < 2; ++c)
            chunk.sample[c][t] = catmullRom (points[c][0], points[c][1], points[c][2], points[c][3], fraction);

        position[0] += step[0];
        position[1] += step[1];
    }

    for (int h = 0; h < 2; ++h)
        storeLanes (group.position + first + h * half, position[h]);
}

/** The colour filter's step on lanes (SvfFilter::process()): the output that the lane's mode
    takes, and the new state where the mode runs the filter. Where all lanes share a mode, the
    idle ones run it too, on their zero coefficients and states, which stay zero. */
template <Colours colours, typename Floats, typename Ints>
[[gnu::always_inline]] inline Floats colourFilter (const Floats& x, const Ints& mode, const Floats& k, const Floats& a1,
                                                  const Floats& a2, const Floats& a3, Floats& ic1eq, Floats& ic2eq) noexcept
{
    if constexpr (colours == Colours::off)
    {
        return x;
    }
    else
    {
        const Floats d = x - ic2eq;
        const Floats bp = a1 * ic1eq + a2 * d;
        const Floats lp = ic2eq + a2 * ic1eq + a3 * d;
        const Floats high = x - k * bp - lp;

        if constexpr (colours == Colours::mixed)
        {
            const Ints filtered = mode != 0;
            ic1eq = filtered ? 2.0f * bp - ic1eq : ic1eq;
            ic2eq = filtered ? 2.0f * lp - ic2eq : ic2eq;
            return mode < 0 ? lp : (mode > 0 ? high : x);
        }
        else
        {
            ic1eq = 2.0f * bp - ic1eq;
            ic2eq = 2.0f * lp - ic2eq;
            return colours == Colours::lowPass ? lp : high;
        }
    }
}

/** The running values of the second pass, in registers. */
template <int lanes>
struct MixState
{
    using Floats = typename SampleLanes<lanes>::Floats;
    using Ints = typename SampleLanes<lanes>::Ints;

    Floats level, chokeGain, chokeFactor, spread, envelope, envelopeFactor;
    Floats k[2], a1[2], a2[2], a3[2], ic1eq[2], ic2eq[2];
    Ints filterMode, age, sounding;

    [[gnu::always_inline]] void load (const SampleGroup& group, int first) noexcept
    {
        level = loadLanes<Floats> (group.level + first);
        chokeGain = loadLanes<Floats> (group.chokeGain + first);
        chokeFactor = loadLanes<Floats> (group.chokeFactor + first);
        spread = loadLanes<Floats> (group.spread + first);
        envelope = loadLanes<Floats> (group.envelope + first);
        envelopeFactor = loadLanes<Floats> (group.envelopeFactor + first);

        for (int c = 0; c < 2; ++c)
        {
            k[c] = loadLanes<Floats> (group.k[c] + first);
            a1[c] = loadLanes<Floats> (group.a1[c] + first);
            a2[c] = loadLanes<Floats> (group.a2[c] + first);
            a3[c] = loadLanes<Floats> (group.a3[c] + first);
            ic1eq[c] = loadLanes<Floats> (group.ic1eq[c] + first);
            ic2eq[c] = loadLanes<Floats> (group.ic2eq[c] + first);
        }

        filterMode = loadLanes<Ints> (group.filterMode + first);
        age = loadLanes<Ints> (group.age + first);
        sounding = loadLanes<Ints> (group.sounding + first);
    }

    /** What the pass changes. */
    [[gnu::always_inline]] void store (SampleGroup& group, int first) const noexcept
    {
        storeLanes (group.chokeGain + first, chokeGain);
        storeLanes (group.envelope + first, envelope);
        for (int c = 0; c < 2; ++c)
        {
            storeLanes (group.ic1eq[c] + first, ic1eq[c]);
            storeLanes (group.ic2eq[c] + first, ic2eq[c]);
        }
        storeLanes (group.age + first, age);
    }
};

/** Which ends a chunk's second pass must look for. */
enum class EndTests
{
    none,              ///< no voice can end within the chunk
    fadeAndChoke,      ///< the fade or the choke may fall below the silence level
    all                ///< and a read position may reach the last frame
};

/** Whether a lane's fade or choke may fall below the silence level within a chunk. Both only
    fall, by their factors on every sample, so a bound on the whole chunk settles it: the factor
    to the chunk's length (in double, by squaring), with a margin far above the rounding of the
    float products (64 roundings of half an ulp: under 4e-6 relative). */
inline bool mayFadeOrChokeOut (const SampleGroup& group, int first, int lanes) noexcept
{
    static_assert (chunkSamples == 64, "six squarings");
    constexpr double margin = 1.01;

    const auto fallsBelowSilence = [] (float value, float factor)
    {
        double power = factor;
        for (int squaring = 0; squaring < 6; ++squaring)
            power *= power;
        return ! (value * power > silenceLevel * margin);
    };

    for (int lane = first; lane < first + lanes; ++lane)
        if (group.sounding[lane] != 0
            && (fallsBelowSilence (group.envelope[lane], group.envelopeFactor[lane])
                || (group.chokeFactor[lane] != 1.0f && fallsBelowSilence (group.chokeGain[lane], group.chokeFactor[lane]))))
            return true;

    return false;
}

/** The second pass over a chunk: the choke and the end test, the colour filter, the mix and the
    fade, added into the chunk's sums. A voice that ends is copied back as it stands on that
    sample (its position as the first pass had it there) and adds nothing from then on. `tests`
    leaves out the end tests that cannot succeed within the chunk. */
template <int lanes, EndTests tests, Colours colours>
[[gnu::always_inline]] inline void filterAndMix (SampleGroup& group, int first, int count, const ChunkFrames<lanes>& chunk,
                                                typename SampleLanes<lanes>::Floats* sumLeft,
                                                typename SampleLanes<lanes>::Floats* sumRight) noexcept
{
    using Floats = typename SampleLanes<lanes>::Floats;
    using Ints = typename SampleLanes<lanes>::Ints;
    constexpr int half = lanes / 2;

    MixState<lanes> s;
    s.load (group, first);

    for (int t = 0; t < count; ++t)
    {
        const Floats gain = s.level * s.chokeGain;
        s.chokeGain = s.chokeGain * s.chokeFactor;

        const Ints pastTheEnd = tests == EndTests::all ? chunk.pastTheEnd[t] : Ints {};
        const Ints ending = s.sounding & ((s.chokeGain < silenceLevel) | pastTheEnd | (s.envelope < silenceLevel));
        if (tests != EndTests::none && anyLane (ending))
        {
            s.store (group, first);
            const auto endingLanes = laneBits (ending);
            for (int lane = 0; lane < lanes; ++lane)
                if ((endingLanes & (1u << lane)) != 0)
                    group.position[first + lane] = chunk.position[t][lane / half][lane % half];
            endVoices (group, endingLanes << first);
            s.load (group, first);
        }

        Floats sample[2];
        for (int c = 0; c < 2; ++c)
            sample[c] = colourFilter<colours> (chunk.sample[c][t], s.filterMode, s.k[c], s.a1[c], s.a2[c], s.a3[c], s.ic1eq[c], s.ic2eq[c]);

        // renderVoice()'s mix: mid and side at 0.75, the side widened by twice the spread.
        const Floats mid = 0.75f * (sample[0] + sample[1]);
        const Floats side = 0.75f * (sample[0] - sample[1]) * 2.0f * s.spread;
        const Floats outLeft = (mid + side) * s.envelope * gain;
        const Floats outRight = (mid - side) * s.envelope * gain;
        sumLeft[t] += s.sounding != 0 ? outLeft : Floats {};
        sumRight[t] += s.sounding != 0 ? outRight : Floats {};

        s.envelope = s.envelope * s.envelopeFactor;
        s.age = s.age + 1;
    }

    s.store (group, first);
}

/** filterAndMix() for the group's colours. */
template <int lanes, EndTests tests>
[[gnu::always_inline]] inline void filterAndMixFor (SampleGroup& group, int first, int count, const ChunkFrames<lanes>& chunk,
                                                   typename SampleLanes<lanes>::Floats* sumLeft,
                                                   typename SampleLanes<lanes>::Floats* sumRight) noexcept
{
    switch (group.colours)
    {
        case Colours::off: filterAndMix<lanes, tests, Colours::off> (group, first, count, chunk, sumLeft, sumRight); break;
        case Colours::lowPass: filterAndMix<lanes, tests, Colours::lowPass> (group, first, count, chunk, sumLeft, sumRight); break;
        case Colours::highPass: filterAndMix<lanes, tests, Colours::highPass> (group, first, count, chunk, sumLeft, sumRight); break;
        case Colours::mixed: filterAndMix<lanes, tests, Colours::mixed> (group, first, count, chunk, sumLeft, sumRight); break;
    }
}

/** Lanes first to first + lanes - 1 of a group over a chunk of `count` samples, added into the
    chunk's sums, each pass built without the tests that the chunk cannot need. */
template <int lanes>
[[gnu::always_inline]] inline void renderChunk (SampleGroup& group, int first, int count,
                                               typename SampleLanes<lanes>::Floats* sumLeft,
                                               typename SampleLanes<lanes>::Floats* sumRight) noexcept
{
    ChunkFrames<lanes> chunk;

    if (! inTheMiddle (group, first, lanes, count))
    {
        if (group.oneSample)
            readFrames<lanes, true, true> (group, first, count, chunk);
        else
            readFrames<lanes, true, false> (group, first, count, chunk);
        filterAndMixFor<lanes, EndTests::all> (group, first, count, chunk, sumLeft, sumRight);
        return;
    }

    if (group.oneSample)
        readFrames<lanes, false, true> (group, first, count, chunk);
    else
        readFrames<lanes, false, false> (group, first, count, chunk);

    if (mayFadeOrChokeOut (group, first, lanes))
        filterAndMixFor<lanes, EndTests::fadeAndChoke> (group, first, count, chunk, sumLeft, sumRight);
    else
        filterAndMixFor<lanes, EndTests::none> (group, first, count, chunk, sumLeft, sumRight);
}

[[gnu::always_inline]] inline float sumOfLanes (const FourFloats& v) noexcept
{
    return (v[0] + v[2]) + (v[1] + v[3]);
}

[[gnu::always_inline]] inline float sumOfLanes (const EightFloats& v) noexcept
{
    return sumOfLanes (__builtin_shufflevector (v, v, 0, 1, 2, 3) + __builtin_shufflevector (v, v, 4, 5, 6, 7));
}

/** Renders the groups over the run, chunk by chunk, `lanes` lanes at a time, into the sums. */
template <int lanes>
[[gnu::always_inline]] inline void renderGroups (SampleGroup* groups, int numGroups, float* left, float* right, int numSamples) noexcept
{
    using Floats = typename SampleLanes<lanes>::Floats;
    using Ints = typename SampleLanes<lanes>::Ints;

    for (int start = 0; start < numSamples; start += chunkSamples)
    {
        const int count = std::min (chunkSamples, numSamples - start);
        Floats sumLeft[chunkSamples], sumRight[chunkSamples];
        for (int t = 0; t < count; ++t)
            sumLeft[t] = sumRight[t] = Floats {};

        for (int g = 0; g < numGroups; ++g)
            for (int first = 0; first < groupLanes; first += lanes)
                if (anyLane (loadLanes<Ints> (groups[g].sounding + first)))
                    renderChunk<lanes> (groups[g], first, count, sumLeft, sumRight);

        for (int t = 0; t < count; ++t)
        {
            left[start + t] += sumOfLanes (sumLeft[t]);
            right[start + t] += sumOfLanes (sumRight[t]);
        }
    }
}

void renderGroupsBaseline (SampleGroup* groups, int numGroups, float* left, float* right, int numSamples) noexcept
{
    renderGroups<4> (groups, numGroups, left, right, numSamples);
}

#if KESTROVE_HAVE_AVX2_BUILD
KESTROVE_AVX2_BEGIN
void renderGroupsAvx2 (SampleGroup* groups, int numGroups, float* left, float* right, int numSamples) noexcept
{
    renderGroups<8> (groups, numGroups, left, right, numSamples);
}
KESTROVE_AVX2_END
#endif
} // namespace

void SampleVoiceRenderer::add (HitVoice* voices, int numVoices, float* left, float* right, int numSamples,
                               bool allowAvx2) noexcept
{
    if (numSamples <= 0)
        return;

    SampleGroup groups[maxGroups];
    int taken = 0;

    for (int v = 0; v < numVoices && taken < maxVoices; ++v)
    {
        auto& voice = voices[v];
        if (! voice.active || voice.sampleData == nullptr)
            continue;

        auto& group = groups[taken / groupLanes];
        if (taken % groupLanes == 0)
            clearGroup (group);

        copyIntoLane (voice, group, taken % groupLanes);
        ++taken;
    }

    if (taken == 0)
        return;

    const int numGroups = (taken + groupLanes - 1) / groupLanes;
    for (int g = 0; g < numGroups; ++g)
        shareTheFirstLanesSample (groups[g]);
   #if KESTROVE_HAVE_AVX2_BUILD
    if (allowAvx2 && processorHasAvx2())
        renderGroupsAvx2 (groups, numGroups, left, right, numSamples);
    else
   #endif
        renderGroupsBaseline (groups, numGroups, left, right, numSamples);

    (void) allowAvx2;

    for (int g = 0; g * groupLanes < taken; ++g)
        for (int lane = 0; lane < groupLanes; ++lane)
            if (groups[g].sounding[lane] != 0)
                copyOutOfLane (groups[g], lane);
}
