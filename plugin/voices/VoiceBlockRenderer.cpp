#include "VoiceBlockRenderer.h"

#include "SnareSynthesis.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <limits>

// The helpers below return vectors of eight lanes. GCC and Clang warn that a function built
// without AVX would return them differently; none is ever called so: every helper has internal
// linkage and is inlined. (Arguments go by reference, for which GCC would add a note that no
// pragma silences. It reports templates at the end of the file, so the warning stays off.)
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__) || defined(__i386__)
 #define KESTROVE_VOICES_X86 1
#else
 #define KESTROVE_VOICES_X86 0
#endif

#define KESTROVE_VOICES_INLINE inline __attribute__ ((always_inline))

namespace
{
constexpr int lanes = 8;
constexpr int maxGroups = VoiceBlockRenderer::maxVoices / lanes;
static_assert (maxGroups * lanes == VoiceBlockRenderer::maxVoices, "the pool fills whole groups");

// Eight lanes of each kind. The compiler maps them onto the widest registers the function
// is built for: one AVX2 register or two SSE2 registers for eight floats.
using Floats = float __attribute__ ((vector_size (lanes * sizeof (float))));
using Ints = std::int32_t __attribute__ ((vector_size (lanes * sizeof (std::int32_t))));
using Bits = std::uint32_t __attribute__ ((vector_size (lanes * sizeof (std::uint32_t))));
// Doubles and 64-bit numbers go four lanes at a time: compilers handle vectors wider than the
// widest register poorly.
constexpr int halfLanes = lanes / 2;
using HalfFloats = float __attribute__ ((vector_size (halfLanes * sizeof (float))));
using HalfBits = std::uint32_t __attribute__ ((vector_size (halfLanes * sizeof (std::uint32_t))));
using HalfDoubles = double __attribute__ ((vector_size (halfLanes * sizeof (double))));
using HalfSeeds = std::uint64_t __attribute__ ((vector_size (halfLanes * sizeof (std::uint64_t))));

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
    std::uint64_t drawMultiplier[2][lanes], drawIncrement[2][lanes];  ///< the lane's two draws, from the sample's state
    std::uint32_t soundingLanes;    ///< the same as `sounding`, a bit per lane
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

        for (; endingLanes != 0; endingLanes &= endingLanes - 1)
        {
            const int lane = __builtin_ctz (endingLanes);
            auto& voice = voices[g * lanes + lane];
            copyOutOfLane (voice, group, lane);
            voice.active = false;
            group.sounding[lane] = 0;
            group.soundingLanes &= ~(1u << lane);
        }

        drawsChanged = true;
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
                    const auto& jump = jumps.afterDraws[drawing ? draws + i + 1 : 0];
                    group.drawMultiplier[i][lane] = drawing ? jump.multiplier : 0;
                    group.drawIncrement[i][lane] = drawing ? jump.increment : 0;
                }

                draws += drawing ? 2 : 0;
            }
        }

        drawsPerSample = draws;
        afterSample = jumps.afterDraws[draws];
        drawsChanged = false;
    }
};

//==============================================================================
// Lane arithmetic. Every operation is the one renderVoice() does, in the same order, lane by lane.

template <typename Vector, typename Element, std::size_t n>
KESTROVE_VOICES_INLINE Vector load (const Element (&values)[n]) noexcept
{
    static_assert (sizeof (Vector) == sizeof (values), "a whole lane array");
    Vector vector;
    std::memcpy (&vector, values, sizeof (vector));
    return vector;
}

template <typename Vector, typename Element, std::size_t n>
KESTROVE_VOICES_INLINE void store (Element (&values)[n], const Vector& vector) noexcept
{
    static_assert (sizeof (Vector) == sizeof (values), "a whole lane array");
    std::memcpy (values, &vector, sizeof (vector));
}

/** Lanes 0 to 3 or 4 to 7 of a lane array. */
template <typename Vector, typename Element>
KESTROVE_VOICES_INLINE Vector loadHalf (const Element (&values)[lanes], int half) noexcept
{
    static_assert (sizeof (Vector) * 2 == sizeof (values), "half a lane array");
    Vector vector;
    std::memcpy (&vector, values + half * halfLanes, sizeof (vector));
    return vector;
}

template <typename Vector, typename Element>
KESTROVE_VOICES_INLINE void storeHalf (Element (&values)[lanes], int half, const Vector& vector) noexcept
{
    static_assert (sizeof (Vector) * 2 == sizeof (values), "half a lane array");
    std::memcpy (values + half * halfLanes, &vector, sizeof (vector));
}

KESTROVE_VOICES_INLINE HalfFloats lowHalf (const Floats& v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
KESTROVE_VOICES_INLINE HalfFloats highHalf (const Floats& v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }

KESTROVE_VOICES_INLINE Floats joinHalves (const HalfFloats& low, const HalfFloats& high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

KESTROVE_VOICES_INLINE Bits joinHalves (const HalfBits& low, const HalfBits& high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

KESTROVE_VOICES_INLINE Floats loadFloats (const float (&values)[lanes]) noexcept { return load<Floats> (values); }
KESTROVE_VOICES_INLINE Ints loadInts (const std::int32_t (&values)[lanes]) noexcept { return load<Ints> (values); }

KESTROVE_VOICES_INLINE Floats splat (float value) noexcept { return Floats {} + value; }

KESTROVE_VOICES_INLINE bool anyLane (const Ints& mask) noexcept
{
    using Words = std::uint64_t __attribute__ ((vector_size (sizeof (Ints))));
    const auto words = (Words) mask;
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

KESTROVE_VOICES_INLINE std::uint32_t laneBits (const Ints& mask) noexcept
{
    std::uint32_t bits = 0;
    for (int lane = 0; lane < lanes; ++lane)
        bits |= mask[lane] != 0 ? 1u << lane : 0u;
    return bits;
}

/** The eight lanes added up, in a fixed order. */
KESTROVE_VOICES_INLINE float sumLanes (const Floats& v) noexcept
{
    return ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
}

/** sin (a) for 0 <= a <= 2 pi (or a little beyond). The angle is reduced to r, within pi/4 of
    the nearest multiple q of pi/2, with pi/2 in three parts of which the first two are short
    enough that q times them is exact; sin r or cos r then comes from the minimax polynomials of
    Cephes' sinf and cosf, and q's quadrant picks which and its sign. */
KESTROVE_VOICES_INLINE Floats laneSine (const Floats& a) noexcept
{
    constexpr float twoOverPi = 0.63661977236758134f;
    constexpr float halfPiHigh = 0x1.921fbp+0f;    // 21 bits
    constexpr float halfPiMiddle = 0x1.5110bp-22f; // 21 bits
    constexpr float halfPiLow = 0x1.184698p-44f;

    // a >= 0, so truncation rounds to the nearest.
    const Ints quadrant = __builtin_convertvector (a * twoOverPi + 0.5f, Ints);
    const Floats q = __builtin_convertvector (quadrant, Floats);
    const Floats r = ((a - q * halfPiHigh) - q * halfPiMiddle) - q * halfPiLow;
    const Floats z = r * r;

    const Floats sinR = r + ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r;
    const Floats cosR = (((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z
                         - 0.5f * z) + 1.0f;

    const Floats value = (quadrant & 1) != 0 ? cosR : sinR;
    const Bits negate = ((Bits) quadrant & 2u) << 30;
    return (Floats) ((Bits) value ^ negate);
}

/** 2 x nextFloat() - 1 for the draws that leave the generator at these states (nextInt() is
    bits 16 to 47 of each). */
KESTROVE_VOICES_INLINE Floats noiseOf (const HalfSeeds& lowStates, const HalfSeeds& highStates) noexcept
{
    const Bits drawn = joinHalves (__builtin_convertvector (lowStates >> 16, HalfBits),
                                   __builtin_convertvector (highStates >> 16, HalfBits));

    // The unsigned number to float, rounded once as the scalar conversion is: both halves
    // convert exactly, and so does the first product.
    const Floats high = __builtin_convertvector ((Ints) (drawn >> 16), Floats);
    const Floats low = __builtin_convertvector ((Ints) (drawn & 0xffffu), Floats);
    const Floats unit = (high * 65536.0f + low) * (1.0f / 4294967296.0f);

    // nextFloat() never returns 1.
    const Floats belowOne = unit == 1.0f ? splat (1.0f - std::numeric_limits<float>::epsilon()) : unit;
    return 2.0f * belowOne - 1.0f;
}

KESTROVE_VOICES_INLINE Floats laneNoise (const VoiceGroup& group, int which, std::uint64_t sampleState) noexcept
{
    const auto statesOf = [&] (int half)
    {
        return (loadHalf<HalfSeeds> (group.drawMultiplier[which], half) * sampleState
                + loadHalf<HalfSeeds> (group.drawIncrement[which], half)) & seedMask;
    };
    return noiseOf (statesOf (0), statesOf (1));
}

/** phase += increment, kept in [0, 1), in double as renderVoice() has it; returns the new phase
    in float. */
KESTROVE_VOICES_INLINE Floats advancePhase (double (&phase)[lanes], const Floats& increment) noexcept
{
    const auto advanceHalf = [&] (int half, const HalfFloats& step)
    {
        HalfDoubles next = loadHalf<HalfDoubles> (phase, half) + __builtin_convertvector (step, HalfDoubles);
        next = next >= 1.0 ? next - 1.0 : next;
        storeHalf (phase, half, next);
        return __builtin_convertvector (next, HalfFloats);
    };
    return joinHalves (advanceHalf (0, lowHalf (increment)), advanceHalf (1, highHalf (increment)));
}

struct FilterOutputs
{
    Floats low, band;
};

/** One step of SvfFilter::process() in every lane. */
KESTROVE_VOICES_INLINE FilterOutputs filter (FilterLanes& f, const Floats& x) noexcept
{
    const Floats ic1eq = loadFloats (f.ic1eq), ic2eq = loadFloats (f.ic2eq);
    const Floats a2 = loadFloats (f.a2);
    const Floats d = x - ic2eq;
    const Floats bp = loadFloats (f.a1) * ic1eq + a2 * d;
    const Floats lp = ic2eq + a2 * ic1eq + loadFloats (f.a3) * d;
    store (f.ic1eq, 2.0f * bp - ic1eq);
    store (f.ic2eq, 2.0f * lp - ic2eq);
    return { lp, bp };
}

KESTROVE_VOICES_INLINE Floats highPass (FilterLanes& f, const Floats& x) noexcept
{
    const auto out = filter (f, x);
    return x - loadFloats (f.k) * out.band - out.low;
}

KESTROVE_VOICES_INLINE Floats advance (EnvelopeLanes& envelope) noexcept
{
    const Floats next = loadFloats (envelope.value) * loadFloats (envelope.factor);
    store (envelope.value, next);
    return next;
}

/** The choke step of renderVoice(): the group's gains for this sample, and the lanes whose voice
    the choke ends on it. */
KESTROVE_VOICES_INLINE Floats chokeStep (VoiceGroup& group, Ints& chokedOut) noexcept
{
    const Floats chokeGain = loadFloats (group.chokeGain);
    const Floats gain = loadFloats (group.level) * chokeGain;
    const Floats nextChokeGain = chokeGain * loadFloats (group.chokeFactor);
    store (group.chokeGain, nextChokeGain);
    chokedOut = loadInts (group.sounding) & (nextChokeGain < silenceLevel);
    return gain;
}

/** One sample of renderSynthVoice() in every lane: adds the group's output to the sums and
    returns the lanes whose voice ends on this sample. */
KESTROVE_VOICES_INLINE Ints synthStep (VoiceGroup& group, const Floats& gain, std::uint64_t sampleState,
                                       Floats& sumLeft, Floats& sumRight) noexcept
{
    // The body: two oscillators gliding down to their pitch, phases in double.
    const Floats glide = 1.0f + loadFloats (group.glideDepth) * loadFloats (group.glideEnv.value);
    Floats oscillator[2];

    for (int i = 0; i < 2; ++i)
    {
        const Floats phase = advancePhase (group.phase[i], glide * loadFloats (group.phaseStep[i]));
        oscillator[i] = loadFloats (group.toneLevel[i]) * loadFloats (group.toneEnv[i].value) * laneSine (twoPi * phase);
    }

    const Floats tone = oscillator[0] + oscillator[1];

    // Two independent white-noise values per voice: one for the mid signal, one for the side.
    const Floats w1 = laneNoise (group, 0, sampleState);
    const Floats w2 = laneNoise (group, 1, sampleState);

    const Floats b1 = filter (group.noiseLowPass[0], highPass (group.noiseHighPass[0], w1)).low;
    const Floats b2 = filter (group.noiseLowPass[1], highPass (group.noiseHighPass[1], w2)).low;

    const Floats noise = loadFloats (group.noiseLevel) * loadFloats (group.mainEnv.value);
    const Floats click = loadFloats (group.clickLevel) * loadFloats (group.clickEnv.value);

    // The clap: three bursts clapSpacing apart, then the tail. Lanes without clap run it too and
    // lose it through their zero clapLevel.
    const Ints age = loadInts (group.age);
    const Ints spacing = loadInts (group.clapSpacing);
    const Ints clapPhase = loadInts (group.clapPhase);
    const Ints inBursts = age < clapBursts * spacing;

    const Floats burstValue = loadFloats (group.clapBurst.value);
    const Floats tailValue = loadFloats (group.clapTail.value);
    const Floats burst = clapPhase == 0 ? splat (1.0f) : burstValue;
    const Floats nextTail = inBursts ? tailValue : tailValue * loadFloats (group.clapTail.factor);
    store (group.clapBurst.value, inBursts ? loadFloats (group.clapBurst.factor) * burst : burstValue);
    store (group.clapTail.value, nextTail);
    store (group.clapPhase, clapPhase + 1 == spacing ? Ints {} : clapPhase + 1);

    const Floats clapLevel = loadFloats (group.clapLevel);
    const Ints clapAlive = (clapLevel > 0.0f) & (inBursts | (nextTail > silenceLevel));
    const Floats clap = clapLevel * clapGain * (inBursts ? burst : tailValue);
    const Floats c1 = clap * SvfFilter::clapDamping * filter (group.clapBandPass[0], w1).band;
    const Floats c2 = clap * SvfFilter::clapDamping * filter (group.clapBandPass[1], w2).band;

    // The body and the click are mono; the second noise band and clap make the width.
    const Floats mid = b1 * noise + tone + w1 * click + c1;
    const Floats side = (b2 * noise + c2) * loadFloats (group.spread);
    sumLeft += (mid + side) * gain;
    sumRight += (mid - side) * gain;

    advance (group.glideEnv);
    const Floats tone0 = advance (group.toneEnv[0]);
    advance (group.toneEnv[1]);
    const Floats main = advance (group.mainEnv);
    advance (group.clickEnv);
    store (group.age, age + 1);

    const Ints stillSounding = (main >= silenceLevel) | (tone0 >= silenceLevel) | clapAlive;
    return loadInts (group.sounding) & ~stillSounding;
}

/** The run, sample by sample, one group of eight voices after another. */
KESTROVE_VOICES_INLINE void renderSynth (SynthRun& run, float* left, float* right, int numSamples) noexcept
{
    for (int t = 0; t < numSamples; ++t)
    {
        // The choke comes first in renderVoice(): a voice that it ends on this sample neither
        // sounds nor draws, which moves the draws of the voices after it.
        Floats gains[maxGroups];

        for (int g = 0; g < run.numGroups; ++g)
        {
            auto& group = run.groups[g];
            if (group.soundingLanes == 0)
                continue;

            Ints chokedOut;
            const Floats gain = chokeStep (group, chokedOut);
            if (anyLane (chokedOut))
                run.endVoices (g, laneBits (chokedOut));

            gains[g] = (Floats) ((Ints) gain & loadInts (group.sounding));
        }

        if (run.drawsChanged)
            run.assignDraws();

        if (run.drawsPerSample == 0)
        {
            // Nothing sounds any more.
            std::memset (left + t, 0, sizeof (float) * (size_t) (numSamples - t));
            std::memset (right + t, 0, sizeof (float) * (size_t) (numSamples - t));
            return;
        }

        const std::uint64_t sampleState = run.seed;
        run.seed = (run.afterSample.multiplier * sampleState + run.afterSample.increment) & seedMask;

        Floats sumLeft {}, sumRight {};

        for (int g = 0; g < run.numGroups; ++g)
        {
            auto& group = run.groups[g];
            if (group.soundingLanes == 0)
                continue;

            const Ints ended = synthStep (group, gains[g], sampleState, sumLeft, sumRight);
            if (anyLane (ended))
                run.endVoices (g, laneBits (ended));
        }

        left[t] = sumLanes (sumLeft);
        right[t] = sumLanes (sumRight);
    }
}

void renderSynthBaseline (SynthRun& run, float* left, float* right, int numSamples) noexcept
{
    renderSynth (run, left, right, numSamples);
}

#if KESTROVE_VOICES_X86
__attribute__ ((target ("avx2")))
void renderSynthAvx2 (SynthRun& run, float* left, float* right, int numSamples) noexcept
{
    renderSynth (run, left, right, numSamples);
}
#endif

/** Adds the sample voices over the run, one voice at a time. */
void addSampleVoices (HitVoice* voices, int numVoices, juce::Random& random, float* left, float* right,
                      int numSamples) noexcept
{
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[v];
        if (voice.sampleData == nullptr)
            continue;

        for (int t = 0; t < numSamples && voice.active; ++t)
        {
            float l = 0.0f, r = 0.0f;
            renderVoice (voice, random, l, r);
            left[t] += l;
            right[t] += r;
        }
    }
}
} // namespace

//==============================================================================
VoiceBlockRenderer::Instructions VoiceBlockRenderer::fastestSupported() noexcept
{
   #if KESTROVE_VOICES_X86
    if (__builtin_cpu_supports ("avx2"))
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
       #if KESTROVE_VOICES_X86
        if (instructions == Instructions::avx2)
            renderSynthAvx2 (run, left, right, numSamples);
        else
       #endif
            renderSynthBaseline (run, left, right, numSamples);

        run.returnVoices();
        random.setSeed ((juce::int64) run.seed);  // unchanged unless something drew
    }
    else
    {
        std::memset (left, 0, sizeof (float) * (size_t) numSamples);
        std::memset (right, 0, sizeof (float) * (size_t) numSamples);
    }

    juce::ignoreUnused (instructions);
    addSampleVoices (voices, numVoices, random, left, right, numSamples);
}

void VoiceBlockRenderer::sine (const float* angles, float* results, int count) noexcept
{
    for (int i = 0; i < count; i += lanes)
    {
        const int n = juce::jmin (lanes, count - i);
        float in[lanes] {}, out[lanes];
        std::memcpy (in, angles + i, sizeof (float) * (size_t) n);
        store (out, laneSine (load<Floats> (in)));
        std::memcpy (results + i, out, sizeof (float) * (size_t) n);
    }
}

void VoiceBlockRenderer::drawNoise (juce::Random& random, float* first, float* second, int count) noexcept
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
            store (w1, laneNoise (run.groups[g], 0, run.seed));
            store (w2, laneNoise (run.groups[g], 1, run.seed));

            for (int lane = 0; lane < lanes && g * lanes + lane < voicesNow; ++lane)
            {
                first[done + g * lanes + lane] = w1[lane];
                second[done + g * lanes + lane] = w2[lane];
            }
        }

        run.seed = (run.afterSample.multiplier * run.seed + run.afterSample.increment) & seedMask;
        done += voicesNow;
    }

    random.setSeed ((juce::int64) run.seed);
}

#undef KESTROVE_VOICES_INLINE
#undef KESTROVE_VOICES_X86
