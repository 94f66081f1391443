#include "SnareSynthesis.h"

#include "SampleData.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// Decay fractions are of the hit's decay time; frequencies in Hz.
const SnareTypeParams snareTypeTable[6] = {
    //  toneHz          toneLevel      toneDecay      glide  noiseHP  noiseLP   noise  noiseDecay click  clap
    { { 185.0f, 330.0f }, { 0.8f, 0.45f }, { 0.45f, 0.25f }, 0.6f,  1400.0f, 10000.0f, 1.0f,  1.0f, 0.6f,  0.0f },  // "909"
    { { 238.0f, 476.0f }, { 0.9f, 0.5f },  { 0.7f, 0.4f },   0.25f, 2000.0f, 9000.0f,  0.55f, 0.7f, 0.3f,  0.0f },  // "808"
    { { 200.0f, 350.0f }, { 0.12f, 0.05f }, { 0.2f, 0.1f },  0.5f,  2500.0f, 13000.0f, 1.15f, 0.8f, 0.35f, 0.0f },  // "Trance noise"
    { { 0.0f, 0.0f },     { 0.0f, 0.0f },  { 0.1f, 0.1f },   0.0f,  1000.0f, 10000.0f, 0.0f,  1.0f, 0.1f,  1.0f },  // "Clap"
    { { 455.0f, 1700.0f }, { 0.7f, 0.5f }, { 0.12f, 0.08f }, 0.1f,  3500.0f, 12000.0f, 0.5f,  0.3f, 1.0f,  0.0f },  // "Rim"
    { { 185.0f, 330.0f }, { 0.7f, 0.4f },  { 0.45f, 0.25f }, 0.6f,  1400.0f, 10000.0f, 0.8f,  1.0f, 0.5f,  0.7f },  // "Snare + clap"
};

namespace
{
/** Envelopes below this (-80 dB) count as finished. */
constexpr float silenceLevel = 0.0001f;

/** Shortest envelope time; keeps decayFactor() finite for any decay setting. */
constexpr float shortestDecaySeconds = 0.0005f;

constexpr float twoPi = 6.28318530717959f;

/** Body pitch glides down over this time. */
constexpr float glideSeconds = 0.045f;
/** The click of raw noise dies within this time. */
constexpr float clickSeconds = 0.01f;
/** Decay of each of the three clap bursts. */
constexpr float clapBurstSeconds = 0.03f;
/** Number of clap bursts before the tail. */
constexpr int32_t clapBursts = 3;
/** Centre of the clap band-pass before pitch and colour. */
constexpr float clapCentreHz = 1100.0f;
/** The noise high-pass stays below this whatever the pitch and colour. */
constexpr float highestNoiseHighPassHz = 12000.0f;

ExpDecay envelope (float start, float seconds, float sampleRate) noexcept
{
    return { start, decayFactor (std::max (seconds, shortestDecaySeconds), sampleRate) };
}

void setFilterPair (SvfFilter (&filters)[2], float cutoff, float damping, float sampleRate) noexcept
{
    for (auto& filter : filters)
    {
        filter.setCutoff (cutoff, damping, sampleRate);
        filter.reset();
    }
}

/** Four-point Catmull-Rom interpolation between p1 (t = 0) and p2 (t = 1). */
inline float catmullRom (float p0, float p1, float p2, float p3, float t) noexcept
{
    return (((0.5f * (p3 - p0) + 1.5f * (p1 - p2)) * t
             + (p0 + 2.0f * p2 - 2.5f * p1 - 0.5f * p3)) * t
            + 0.5f * (p2 - p0)) * t
         + p1;
}

inline float interpolateFrame (const float* channel, int32_t i, int32_t lastFrame, float t) noexcept
{
    const auto at = [channel, lastFrame] (int32_t index) noexcept
    {
        return channel[std::clamp (index, int32_t { 0 }, lastFrame)];
    };

    return catmullRom (at (i - 1), at (i), at (i + 1), at (i + 2), t);
}

/** Adds one output sample of a voice that plays the loaded sample; false when it ends. */
bool renderSampleVoice (HitVoice& voice, float gain, float& left, float& right) noexcept
{
    const auto& buffer = voice.sampleData->buffer;
    const int32_t lastFrame = buffer.getNumSamples() - 1;

    // The last frame is only ever an interpolation neighbour.
    if (voice.samplePos >= (double) lastFrame || voice.mainEnv.value < silenceLevel)
        return false;

    const auto i = (int32_t) voice.samplePos;
    const auto t = (float) (voice.samplePos - (double) i);
    float l = interpolateFrame (buffer.getReadPointer (0), i, lastFrame, t);
    float r = interpolateFrame (buffer.getReadPointer (1), i, lastFrame, t);
    voice.samplePos += voice.sampleStep;

    if (voice.sampleFilterMode < 0)
    {
        l = voice.noiseHighPass[0].process (l).low;
        r = voice.noiseHighPass[1].process (r).low;
    }
    else if (voice.sampleFilterMode > 0)
    {
        l = voice.noiseHighPass[0].process (l).high;
        r = voice.noiseHighPass[1].process (r).high;
    }

    const float mid = 0.75f * (l + r);
    const float side = 0.75f * (l - r) * 2.0f * voice.spread;
    const float e = voice.mainEnv.value;
    left += (mid + side) * e * gain;
    right += (mid - side) * e * gain;

    voice.mainEnv.advance();
    ++voice.age;
    return true;
}

/** Adds one output sample of a synthesised voice; false when it ends. */
bool renderSynthVoice (HitVoice& voice, juce::Random& random, float gain, float& left, float& right) noexcept
{
    const float glide = 1.0f + voice.glideDepth * voice.glideEnv.value;
    float tone = 0.0f;

    for (int i = 0; i < 2; ++i)
    {
        voice.phase[i] += (double) (glide * voice.phaseStep[i]);

        if (voice.phase[i] >= 1.0)
            voice.phase[i] -= 1.0;

        tone += voice.toneLevel[i] * voice.toneEnv[i].value * std::sin (twoPi * (float) voice.phase[i]);
    }

    // Two independent white-noise values: one for the mid signal, one for the side.
    const float w1 = 2.0f * random.nextFloat() - 1.0f;
    const float w2 = 2.0f * random.nextFloat() - 1.0f;

    const float b1 = voice.noiseLowPass[0].process (voice.noiseHighPass[0].process (w1).high).low;
    const float b2 = voice.noiseLowPass[1].process (voice.noiseHighPass[1].process (w2).high).low;

    const float noise = voice.noiseLevel * voice.mainEnv.value;
    const float click = voice.clickLevel * voice.clickEnv.value;

    float c1 = 0.0f, c2 = 0.0f;
    bool clapAlive = false;

    if (voice.clapLevel > 0.0f)
    {
        float e;

        if (voice.age < clapBursts * voice.clapSpacing)
        {
            e = (voice.age % voice.clapSpacing == 0) ? 1.0f : voice.clapBurst.value;
            voice.clapBurst.value = voice.clapBurst.factor * e;
            clapAlive = true;
        }
        else
        {
            e = voice.clapTail.value;
            voice.clapTail.advance();
            clapAlive = voice.clapTail.value > silenceLevel;
        }

        // k x band-pass has unit gain at the centre; 2.6 brings the clap up to the noise band.
        const float a = voice.clapLevel * 2.6f * e;
        c1 = a * SvfFilter::clapDamping * voice.clapBandPass[0].process (w1).band;
        c2 = a * SvfFilter::clapDamping * voice.clapBandPass[1].process (w2).band;
    }

    // The body and the click are mono; the second noise band and clap make the width.
    const float mid = b1 * noise + tone + w1 * click + c1;
    const float side = (b2 * noise + c2) * voice.spread;
    left += (mid + side) * gain;
    right += (mid - side) * gain;

    voice.glideEnv.advance();
    voice.toneEnv[0].advance();
    voice.toneEnv[1].advance();
    voice.mainEnv.advance();
    voice.clickEnv.advance();
    ++voice.age;

    // The second oscillator never outlasts the first, so only the first is watched.
    return voice.mainEnv.value >= silenceLevel || voice.toneEnv[0].value >= silenceLevel || clapAlive;
}
} // namespace

void prepareSynthHit (HitVoice& voice, const SnareTypeParams& type, float pitchRatio,
                      float decaySeconds, float snap, float colour, float sampleRate) noexcept
{
    // Colour moves every noise and clap filter by up to 1.5 octaves; the body keeps its pitch.
    const float colourRatio = std::pow (2.0f, 1.5f * colour);
    const float filterRatio = pitchRatio * colourRatio;

    voice.sampleData = nullptr;

    for (int i = 0; i < 2; ++i)
    {
        voice.phase[i] = 0.0;
        voice.phaseStep[i] = type.toneHz[i] * pitchRatio / sampleRate;
        voice.toneEnv[i] = envelope (1.0f, type.toneDecay[i] * decaySeconds, sampleRate);
        // Snap trades body for wires.
        voice.toneLevel[i] = (1.0f - 0.75f * snap) * type.toneLevel[i];
    }

    voice.glideDepth = type.glideDepth;
    voice.glideEnv = envelope (1.0f, glideSeconds, sampleRate);
    voice.mainEnv = envelope (1.0f, type.noiseDecay * decaySeconds, sampleRate);
    voice.clickEnv = envelope (1.0f, clickSeconds, sampleRate);

    voice.noiseLevel = (0.9f * snap + 0.25f) * type.noiseLevel;
    voice.clickLevel = type.clickLevel;
    voice.clapLevel = (0.6f * snap + 0.6f) * type.clapAmount;

    setFilterPair (voice.noiseHighPass, std::min (highestNoiseHighPassHz, type.noiseHighPassHz * filterRatio),
                   SvfFilter::butterworthDamping, sampleRate);
    setFilterPair (voice.noiseLowPass, type.noiseLowPassHz * filterRatio, SvfFilter::butterworthDamping, sampleRate);
    setFilterPair (voice.clapBandPass, clapCentreHz * filterRatio, SvfFilter::clapDamping, sampleRate);

    // 9.5 ms between bursts, worked out as sr x 95 / 10000, exact for whole-number rates (456 at
    // 48 kHz, 418 at 44.1 kHz) where the inexact 0.0095 could truncate one short; at least one
    // sample for absurdly low rates.
    voice.clapSpacing = std::max (int32_t { 1 }, (int32_t) ((double) sampleRate * 95.0 / 10000.0));
    voice.clapBurst = envelope (1.0f, clapBurstSeconds, sampleRate);
    voice.clapTail = envelope (0.7f, 0.8f * decaySeconds, sampleRate);
}

void prepareSampleHit (HitVoice& voice, const KestroveSampleData& sample, float pitchRatio,
                       float colour, double hostSampleRate) noexcept
{
    voice.sampleData = &sample;
    voice.samplePos = 0.0;
    // Following the file's own rate keeps the sample's pitch on any host rate.
    voice.sampleStep = (double) pitchRatio * (sample.sampleRate / hostSampleRate);

    // A dead zone of +-1 % around the centre plays the sample untouched.
    constexpr float deadZone = 0.01f;
    voice.sampleFilterMode = colour < -deadZone ? -1 : (colour > deadZone ? 1 : 0);

    // Low-pass from 20 kHz down to 625 Hz at colour -1; high-pass from 20 Hz up to 2560 Hz at +1.
    const float cutoff = colour < -deadZone ? 20000.0f * std::pow (2.0f, 5.0f * colour)
                                            : 20.0f * std::pow (2.0f, 7.0f * colour);
    setFilterPair (voice.noiseHighPass, cutoff, SvfFilter::butterworthDamping, (float) hostSampleRate);
    // mainEnv, the fade-out, is the hit's own decay as the caller set it.
}

void renderVoice (HitVoice& voice, juce::Random& random, float& left, float& right) noexcept
{
    const float gain = voice.level * voice.chokeGain;
    voice.chokeGain *= voice.chokeFactor;

    if (voice.chokeGain < silenceLevel)
    {
        voice.active = false;
        return;
    }

    const bool sounding = voice.sampleData != nullptr
                              ? renderSampleVoice (voice, gain, left, right)
                              : renderSynthVoice (voice, random, gain, left, right);

    if (! sounding)
        voice.active = false;
}
