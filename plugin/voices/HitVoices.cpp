#include "../KestroveProcessor.h"

#include "SnareSynthesis.h"
#include "VoiceBlockRenderer.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Snare type index that plays the loaded sample. */
constexpr int sampleTypeIndex = 6;

/** A choked voice falls 60 dB in this time. */
constexpr float chokeSeconds = 0.01f;

/** However fast the roll, a hit rings at least this long. */
constexpr float shortestHitDecaySeconds = 0.02f;

/** Decay follow may at most double the decay of a build that slows down. */
constexpr double longestDecayRatio = 2.0;

/** At full humanise the pitch wanders over +-0.15 semitones... */
constexpr float humanisePitchSpan = 0.3f;
/** ...and a hit loses up to 40 % of its level, never gains. */
constexpr float humaniseLevelSpan = 0.4f;

/** The voice a new hit takes: the first idle one, else the oldest (lowest index on a tie). */
HitVoice& chooseVoice (std::array<HitVoice, KestroveProcessor::numVoices>& voices) noexcept
{
    for (auto& voice : voices)
        if (! voice.active)
            return voice;

    auto* oldest = &voices[0];

    for (auto& voice : voices)
        if (voice.age > oldest->age)
            oldest = &voice;

    return *oldest;
}
} // namespace

void KestroveProcessor::triggerHit (float hitLevel) noexcept
{
    const auto sampleRate = (float) currentSampleRate;

    // 1. Progress through the build; a NaN from a zero length counts as the start.
    double progressBeats = timeline.position / timeline.shape.lengthBeats;
    if (! (progressBeats > 0.0))
        progressBeats = 0.0;
    const auto progress = (float) std::min (progressBeats, 1.0);

    // 2. Mono: every hit cuts off the ones before it; reverb tails still ring.
    if (readParameter ("mono") > 0.5f)
    {
        const float chokeFactor = decayFactor (chokeSeconds, sampleRate);

        for (auto& voice : voices)
            if (voice.active)
                voice.chokeFactor = chokeFactor;
    }

    // 3. The voice is restarted at once, without a fade.
    auto& voice = chooseVoice (voices);

    // 4. Pitch. Both humanise numbers are drawn on every hit, so the noise that follows does
    //    not depend on the humanise setting.
    const float humanise = readParameter ("humanise") / 100.0f;
    const float pitchDraw = random.nextFloat();
    float semitones = readParameter ("tune") + readParameter ("pitchRise") * progress
                    + humanisePitchSpan * humanise * (pitchDraw - 0.5f);

    if (readParameter ("keyTrack") > 0.5f)
        semitones += keyOffset;  // note 60 plays the snare at its own pitch

    const float pitchRatio = std::pow (2.0f, semitones / 12.0f);

    // 5. Decay follows the roll: at 100 % it halves each time the rate doubles.
    const double interval = timeline.currentInterval();
    double intervalRatio = interval / timeline.shape.startBeats;
    if (! (intervalRatio < longestDecayRatio))
        intervalRatio = longestDecayRatio;  // also a NaN ratio
    else if (intervalRatio < 0.0)
        intervalRatio = 0.0;

    const auto follow = (float) std::pow (intervalRatio, (double) readParameter ("decayFollow") / 100.0);
    const float decaySeconds = std::max (readParameter ("decay") / 1000.0f * follow, shortestHitDecaySeconds);

    // 6. Common fields. The stereo spread opens from a quarter of the width to all of it.
    voice.active = true;
    voice.age = 0;
    voice.chokeGain = 1.0f;
    voice.chokeFactor = 1.0f;
    voice.spread = (0.75f * progress + 0.25f) * (readParameter ("width") / 100.0f);
    voice.mainEnv = { 1.0f, decayFactor (std::max (decaySeconds, 0.0005f), sampleRate) };

    // 7. The sound. "Sample" without a loaded sample, and any unknown index, plays the "909".
    const int type = (int) readParameter ("snareType");
    const float colour = readParameter ("colour") / 100.0f;

    if (type == sampleTypeIndex && audioSample != nullptr)
        prepareSampleHit (voice, *audioSample, pitchRatio, colour, currentSampleRate);
    else
        prepareSynthHit (voice, snareTypeTable[type >= 1 && type <= 5 ? type : 0], pitchRatio,
                         decaySeconds, readParameter ("snap") / 100.0f, colour, sampleRate);

    // 8. Level. The start level rises in dB to full at the build's end; hits faster than a
    //    sixteenth note are a little softer, so that a fast roll does not swell.
    const float startLevelGain = juce::Decibels::decibelsToGain ((1.0f - progress) * readParameter ("startLevel"));
    float rateBase = 4.0f * (float) interval;  // a quarter beat or longer plays at full level
    if (! (rateBase < 1.0f))
        rateBase = 1.0f;
    else if (rateBase < 0.0f)
        rateBase = 0.0f;
    const float rateGain = std::pow (rateBase, 0.25f);
    const float humaniseGain = 1.0f - humaniseLevelSpan * humanise * random.nextFloat();

    voice.level = hitLevel * rateGain * startLevelGain * velocityLevel * humaniseGain;
}

void KestroveProcessor::renderVoices (float& left, float& right) noexcept
{
    left = 0.0f;
    right = 0.0f;

    for (auto& voice : voices)
        if (voice.active)
            renderVoice (voice, random, left, right);
}

void KestroveProcessor::renderVoiceRun (float* left, float* right, int numSamples) noexcept
{
    static_assert (numVoices <= VoiceBlockRenderer::maxVoices, "the block renderer holds the whole pool");

    if (useReferenceVoiceLoop)
    {
        for (int i = 0; i < numSamples; ++i)
            renderVoices (left[i], right[i]);
        return;
    }

    VoiceBlockRenderer::render (voices.data(), numVoices, random, left, right, numSamples);
}
