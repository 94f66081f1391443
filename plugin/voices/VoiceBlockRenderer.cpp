#include "VoiceBlockRenderer.h"

#include "SampleVoiceRenderer.h"
#include "SnareSynthesis.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
 #define KESTROVE_LANES_X86 1
 #include <immintrin.h>
#else
 #define KESTROVE_LANES_X86 0
#endif

// The lane kernel's helpers return vectors of eight lanes. GCC and Clang warn that a function
// built without AVX would return them differently; none is ever called so: every helper has
// internal linkage and is inlined. (Arguments go by reference, for which GCC would add a note
// that no pragma silences. GCC reports templates at the end of the file, so the warning stays
// off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

#define KESTROVE_LANES_INLINE inline __attribute__ ((always_inline))

namespace
{
constexpr int lanes = 8;
constexpr int maxGroups = VoiceBlockRenderer::maxVoices / lanes;
static_assert (maxGroups * lanes == VoiceBlockRenderer::maxVoices, "the pool fills whole groups");

/** Samples per chunk: the passes over a chunk keep a group's state in registers and hand each
    other the chunk's oscillators, noise and noise bands. The longer the chunk, the less the
    loops' start and end and the per-chunk checks cost; at 64 the chunk's arrays (about 26 kB)
    still fit the level-1 cache, at 128 they no longer do. */
constexpr int chunkSamples = 64;

// As in renderVoice().
constexpr float silenceLevel = 0.0001f;
constexpr float twoPi = 6.28318530717959f;
constexpr std::int32_t clapBursts = 3;
constexpr float clapGain = 2.6f;

//==============================================================================
// juce::Random: seed = (seed x 0x5deece66d + 11) mod 2^48 on every draw; nextInt() is bits 16 to
// 47 of the new seed and nextFloat() that as an unsigned number over 2^32.
constexpr std::uint64_t generatorMultiplier = 0x5deece66dull;
constexpr std::uint64_t generatorIncrement = 11;
constexpr std::uint64_t seedMask = (std::uint64_t { 1 } << 48) - 1;

/** The generator's state after some number of draws: (multiplier x state + increment) mod 2^48. */
struct Jump
{
    std::uint64_t multiplier = 1;
    std::uint64_t increment = 0;
};

/** The jumps for 0 to 48 draws: every draw the pool makes on one sample. */
struct JumpTable
{
    Jump afterDraws[2 * VoiceBlockRenderer::maxVoices + 1];

    constexpr JumpTable() : afterDraws()
    {
        for (int n = 1; n <= 2 * VoiceBlockRenderer::maxVoices; ++n)
        {
            const auto& previous = afterDraws[n - 1];
            afterDraws[n].multiplier = (previous.multiplier * generatorMultiplier) & seedMask;
            afterDraws[n].increment = (previous.increment * generatorMultiplier + generatorIncrement) & seedMask;
        }
    }
};

constexpr JumpTable jumps;

//==============================================================================
/** One filter of eight voices: the fields of SvfFilter, a lane each. */
struct FilterLanes
{
    float k[lanes], a1[lanes], a2[lanes], a3[lanes], ic1eq[lanes], ic2eq[lanes];
};

struct EnvelopeLanes
{
    float value[lanes], factor[lanes];
};

/** One of the two draws of a sample for eight voices: each lane's jump from the generator's state
    at the start of the sample, split as the AVX2 multiply wants it. */
struct DrawLanes
{
    std::uint32_t multiplierLow[lanes];   ///< bits 0 to 31 of the jump's multiplier
    std::uint32_t crossMultiplier[lanes]; ///< its bits 32 to 47, and above them its bits 0 to 15
    std::uint64_t incrementEven[lanes / 2];  ///< the jump's increment, lanes 0, 2, 4, 6...
    std::uint64_t incrementOdd[lanes / 2];   ///< ...and lanes 1, 3, 5, 7
};

/** Eight voices side by side: the fields of HitVoice that synthesis reads and writes, one lane
    per voice, and what the run keeps for them. */
struct alignas (64) VoiceGroup
{
    double phase[2][lanes];
    float level[lanes], chokeGain[lanes], chokeFactor[lanes], spread[lanes];
    float phaseStep[2][lanes], glideDepth[lanes], toneLevel[2][lanes];
    float noiseLevel[lanes], clickLevel[lanes], clapLevel[lanes];
    EnvelopeLanes glideEnv, toneEnv[2], mainEnv, clickEnv, clapBurst, clapTail;
    std::int32_t age[lanes], clapSpacing[lanes];
    FilterLanes noiseHighPass[2], noiseLowPass[2], clapBandPass[2];

    // Kept by the run:
    std::int32_t clapPhase[lanes];  ///< age % clapSpacing, counted along rather than divided
    std::int32_t sounding[lanes];   ///< -1 where the lane's voice sounds, else 0
    DrawLanes draws[2];             ///< the lanes' two draws on every sample
    std::uint32_t soundingLanes;    ///< the same as `sounding`, a bit per lane
    bool anyClap;                   ///< a voice of the group has a clap
};

/** Every field of a synthesised voice that rendering may change or reads, paired with its lane
    (the clap's own fields apart). Copies in either direction, as `copy` does. */
template <typename Voice, typename Group, typename Copy>
void forEachLaneField (Voice& voice, Group& group, int lane, Copy copy)
{
    const auto filter = [&] (auto& svf, auto& filterLanes)
    {
        copy (svf.k, filterLanes.k[lane]);
        copy (svf.a1, filterLanes.a1[lane]);
        copy (svf.a2, filterLanes.a2[lane]);
        copy (svf.a3, filterLanes.a3[lane]);
        copy (svf.ic1eq, filterLanes.ic1eq[lane]);
        copy (svf.ic2eq, filterLanes.ic2eq[lane]);
    };
    const auto envelope = [&] (auto& decay, auto& envelopeLanes)
    {
        copy (decay.value, envelopeLanes.value[lane]);
        copy (decay.factor, envelopeLanes.factor[lane]);
    };

    copy (voice.age, group.age[lane]);
    copy (voice.level, group.level[lane]);
    copy (voice.spread, group.spread[lane]);
    copy (voice.chokeGain, group.chokeGain[lane]);
    copy (voice.chokeFactor, group.chokeFactor[lane]);
    copy (voice.glideDepth, group.glideDepth[lane]);
    copy (voice.noiseLevel, group.noiseLevel[lane]);
    copy (voice.clickLevel, group.clickLevel[lane]);
    copy (voice.clapLevel, group.clapLevel[lane]);
    copy (voice.clapSpacing, group.clapSpacing[lane]);
    envelope (voice.glideEnv, group.glideEnv);
    envelope (voice.mainEnv, group.mainEnv);
    envelope (voice.clickEnv, group.clickEnv);

    for (int i = 0; i < 2; ++i)
    {
        copy (voice.phase[i], group.phase[i][lane]);
        copy (voice.phaseStep[i], group.phaseStep[i][lane]);
        copy (voice.toneLevel[i], group.toneLevel[i][lane]);
        envelope (voice.toneEnv[i], group.toneEnv[i]);
        filter (voice.noiseHighPass[i], group.noiseHighPass[i]);
        filter (voice.noiseLowPass[i], group.noiseLowPass[i]);
    }
}

/** The clap's fields, which renderVoice() leaves alone in a voice without clap. */
template <typename Voice, typename Group, typename Copy>
void forEachClapField (Voice& voice, Group& group, int lane, Copy copy)
{
    copy (voice.clapBurst.value, group.clapBurst.value[lane]);
    copy (voice.clapBurst.factor, group.clapBurst.factor[lane]);
    copy (voice.clapTail.value, group.clapTail.value[lane]);
    copy (voice.clapTail.factor, group.clapTail.factor[lane]);

    for (int i = 0; i < 2; ++i)
    {
        auto& svf = voice.clapBandPass[i];
        auto& filterLanes = group.clapBandPass[i];
        copy (svf.k, filterLanes.k[lane]);
        copy (svf.a1, filterLanes.a1[lane]);
        copy (svf.a2, filterLanes.a2[lane]);
        copy (svf.a3, filterLanes.a3[lane]);
        copy (svf.ic1eq, filterLanes.ic1eq[lane]);
        copy (svf.ic2eq, filterLanes.ic2eq[lane]);
    }
}

void copyIntoLane (const HitVoice& voice, VoiceGroup& group, int lane) noexcept
{
    const auto toLane = [] (const auto& field, auto& laneField) { laneField = field; };
    forEachLaneField (voice, group, lane, toLane);
    forEachClapField (voice, group, lane, toLane);

    // A voice that was never set up has no spacing; it has no clap either.
    group.clapPhase[lane] = voice.clapSpacing > 0 ? voice.age % voice.clapSpacing : 0;
    group.sounding[lane] = -1;
    group.soundingLanes |= 1u << lane;
    group.anyClap = group.anyClap || voice.clapLevel > 0.0f;
}

void copyOutOfLane (HitVoice& voice, const VoiceGroup& group, int lane) noexcept
{
    const auto fromLane = [] (auto& field, const auto& laneField) { field = laneField; };
    forEachLaneField (voice, group, lane, fromLane);

    // The lane ran the clap anyway; a voice without one keeps its clap fields as they were.
    if (voice.clapLevel > 0.0f)
        forEachClapField (voice, group, lane, fromLane);
}

//==============================================================================
/** The synthesised voices of a run, in their lanes, and the generator's state. */
struct SynthRun
{
    VoiceGroup groups[maxGroups];
    int numGroups = 0;
    HitVoice* voices = nullptr;
    int numVoices = 0;
    std::uint64_t seed = 0;
    int drawsPerSample = 0;
    Jump afterSample;        ///< moves the generator past one sample's draws
    Jump afterTwoSamples;    ///< and past two samples' draws
    bool drawsChanged = false;

    /** Copies the sounding synthesised voices into their lanes; false when there are none. */
    bool takeVoices (HitVoice* pool, int poolSize, std::uint64_t generatorState) noexcept
    {
        voices = pool;
        numVoices = poolSize;
        seed = generatorState;
        numGroups = (poolSize + lanes - 1) / lanes;

        bool anySounding = false;
        for (int g = 0; g < numGroups; ++g)
        {
            auto& group = groups[g];
            bool cleared = false;

            for (int lane = 0; lane < lanes && g * lanes + lane < numVoices; ++lane)
            {
                const auto& voice = voices[g * lanes + lane];
                if (! voice.active || voice.sampleData != nullptr)
                    continue;

                // Idle lanes stay at zero: silent, and no trouble for the arithmetic.
                if (! cleared)
                {
                    std::memset (&group, 0, sizeof (group));
                    cleared = true;
                }

                copyIntoLane (voice, group, lane);
                anySounding = true;
            }

            if (! cleared)
                group.soundingLanes = 0;
        }

        if (anySounding)
            assignDraws();
        return anySounding;
    }

    /** Copies the lanes that still sound back into their voices. */
    void returnVoices() noexcept
    {
        for (int g = 0; g < numGroups; ++g)
            for (auto bits = groups[g].soundingLanes; bits != 0; bits &= bits - 1)
            {
                const int lane = __builtin_ctz (bits);
                copyOutOfLane (voices[g * lanes + lane], groups[g], lane);
            }
    }

    /** Ends the voices of some lanes of a group, on the sample where they end: they are copied
        back and made idle, and from now on add nothing and draw nothing. */
    __attribute__ ((noinline)) void endVoices (int g, std::uint32_t endingLanes) noexcept
    {
        auto& group = groups[g];
        drawsChanged = drawsChanged || endingLanes != 0;

        for (; endingLanes != 0; endingLanes &= endingLanes - 1)
        {
            const int lane = __builtin_ctz (endingLanes);
            auto& voice = voices[g * lanes + lane];
            copyOutOfLane (voice, group, lane);
            voice.active = false;
            group.sounding[lane] = 0;
            group.soundingLanes &= ~(1u << lane);
            group.level[lane] = 0.0f;  // the lane runs on, silent, until the run ends
        }
    }

    /** Gives every sounding lane its two draws of a sample, in voice order. */
    __attribute__ ((noinline)) void assignDraws() noexcept
    {
        int draws = 0;

        for (int g = 0; g < numGroups; ++g)
        {
            auto& group = groups[g];

            for (int lane = 0; lane < lanes; ++lane)
            {
                const bool drawing = (group.soundingLanes & (1u << lane)) != 0;

                for (int i = 0; i < 2; ++i)
                {
                    // A silent lane draws too, from a jump of none; nothing uses it.
                    const auto& jump = jumps.afterDraws[drawing ? draws + i + 1 : 0];
                    auto& draw = group.draws[i];
                    draw.multiplierLow[lane] = (std::uint32_t) jump.multiplier;
                    draw.crossMultiplier[lane] = (std::uint32_t) ((jump.multiplier >> 32) & 0xffffu)
                                               | (std::uint32_t) jump.multiplier << 16;
                    (lane % 2 == 0 ? draw.incrementEven : draw.incrementOdd)[lane / 2] = jump.increment;
                }

                draws += drawing ? 2 : 0;
            }
        }

        drawsPerSample = draws;
        afterSample = jumps.afterDraws[draws];
        afterTwoSamples = { (afterSample.multiplier * afterSample.multiplier) & seedMask,
                            (afterSample.multiplier * afterSample.increment + afterSample.increment) & seedMask };
        drawsChanged = false;
    }
};

//==============================================================================
// The lane kernel, once for the baseline instructions and once for AVX2.
namespace baseline
{
#define KESTROVE_LANES_AVX2 0
#include "VoiceLaneKernel.inc"
#undef KESTROVE_LANES_AVX2
} // namespace baseline

#if KESTROVE_LANES_X86
 // FMA comes with AVX2 on every processor that has it; the compiler must not fuse on its own.
 #if defined(__clang__)
  #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
  #pragma clang fp contract (off)
 #else
  #pragma GCC push_options
  #pragma GCC target ("avx2,fma")
  #pragma GCC optimize ("fp-contract=off")
 #endif

namespace avx2
{
#define KESTROVE_LANES_AVX2 1
#include "VoiceLaneKernel.inc"
#undef KESTROVE_LANES_AVX2
} // namespace avx2

 #if defined(__clang__)
  #pragma clang attribute pop
 #else
  #pragma GCC pop_options
 #endif
#endif

} // namespace

//==============================================================================
VoiceBlockRenderer::Instructions VoiceBlockRenderer::fastestSupported() noexcept
{
   #if KESTROVE_LANES_X86
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return Instructions::avx2;
   #endif
    return Instructions::baseline;
}

void VoiceBlockRenderer::render (HitVoice* voices, int numVoices, juce::Random& random, float* left, float* right,
                                 int numSamples, Instructions instructions) noexcept
{
    jassert (numVoices <= maxVoices);
    if (numSamples <= 0)
        return;

    SynthRun run;

    if (run.takeVoices (voices, juce::jmin (numVoices, maxVoices), (std::uint64_t) random.getSeed()))
    {
       #if KESTROVE_LANES_X86
        if (instructions == Instructions::avx2)
            avx2::renderSynth (run, left, right, numSamples);
        else
       #endif
            baseline::renderSynth (run, left, right, numSamples);

        run.returnVoices();
        random.setSeed ((juce::int64) run.seed);  // unchanged unless something drew
    }
    else
    {
        std::memset (left, 0, sizeof (float) * (size_t) numSamples);
        std::memset (right, 0, sizeof (float) * (size_t) numSamples);
    }

    SampleVoiceRenderer::add (voices, numVoices, left, right, numSamples, instructions == Instructions::avx2);
}

void VoiceBlockRenderer::sine (const float* angles, float* results, int count, Instructions instructions) noexcept
{
   #if KESTROVE_LANES_X86
    if (instructions == Instructions::avx2)
        return avx2::sine (angles, results, count);
   #endif
    juce::ignoreUnused (instructions);
    baseline::sine (angles, results, count);
}

void VoiceBlockRenderer::drawNoise (juce::Random& random, float* first, float* second, int count,
                                    Instructions instructions) noexcept
{
    // As the run does it: up to a pool's worth of voices draw on each "sample".
    SynthRun run;
    run.numGroups = maxGroups;
    run.seed = (std::uint64_t) random.getSeed();

    for (int done = 0; done < count;)
    {
        const int voicesNow = juce::jmin (maxVoices, count - done);
        for (int g = 0; g < maxGroups; ++g)
        {
            const int inGroup = juce::jlimit (0, lanes, voicesNow - g * lanes);
            run.groups[g].soundingLanes = inGroup == lanes ? 0xffu : (1u << inGroup) - 1u;
        }
        run.assignDraws();

        for (int g = 0; g * lanes < voicesNow; ++g)
        {
            float w1[lanes], w2[lanes];
           #if KESTROVE_LANES_X86
            if (instructions == Instructions::avx2)
                avx2::noise (run.groups[g], run.seed, w1, w2);
            else
           #endif
                baseline::noise (run.groups[g], run.seed, w1, w2);

            for (int lane = 0; lane < lanes && g * lanes + lane < voicesNow; ++lane)
            {
                first[done + g * lanes + lane] = w1[lane];
                second[done + g * lanes + lane] = w2[lane];
            }
        }

        run.seed = (run.afterSample.multiplier * run.seed + run.afterSample.increment) & seedMask;
        done += voicesNow;
    }

    juce::ignoreUnused (instructions);
    random.setSeed ((juce::int64) run.seed);
}

#undef KESTROVE_LANES_INLINE
#undef KESTROVE_LANES_X86
