#pragma once

#include "HitVoice.h"

namespace juce { class Random; }

/** One row of the synthesised snare type table. Decay entries are fractions of the hit's
    decay time. */
struct SnareTypeParams
{
    float toneHz[2];
    float toneLevel[2];
    float toneDecay[2];
    float glideDepth;
    float noiseHighPassHz;
    float noiseLowPassHz;
    float noiseLevel;
    float noiseDecay;
    float clickLevel;
    float clapAmount;
};

/** The six synthesised types, indexed by the `snareType` choice 0 to 5. */
extern const SnareTypeParams snareTypeTable[6];

/** Sets up the synthesis fields of a voice whose common fields are already set. */
void prepareSynthHit (HitVoice& voice, const SnareTypeParams& type, float pitchRatio,
                      float decaySeconds, float snap, float colour, float sampleRate) noexcept;

/** Sets up a voice to play the loaded sample. */
void prepareSampleHit (HitVoice& voice, const KestroveSampleData& sample, float pitchRatio,
                       float colour, double hostSampleRate) noexcept;

/** Adds the next output sample of an active voice to left and right, advances it, and
    clears `active` when the voice ends. */
void renderVoice (HitVoice& voice, juce::Random& random, float& left, float& right) noexcept;
