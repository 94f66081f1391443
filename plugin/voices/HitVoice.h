#pragma once

#include "ExpDecay.h"
#include "SvfFilter.h"

#include <cstdint>

struct KestroveSampleData;

/** One voice of the 24-voice pool: a synthesised snare hit or a hit of the loaded sample. */
struct HitVoice
{
    bool active = false;
    int32_t age = 0;             ///< output samples rendered since the hit started
    float level = 0.0f;          ///< linear gain of the hit
    float spread = 0.0f;         ///< stereo spread, 0 to 1
    float chokeGain = 1.0f;      ///< gain that the mono choke fades out
    float chokeFactor = 1.0f;    ///< per-sample factor on chokeGain; 1 until choked
    double phase[2] {};          ///< body oscillator phases, in cycles, kept in [0, 1)
    float phaseStep[2] {};       ///< base phase increments, cycles per sample
    float glideDepth = 0.0f;     ///< oscillators start at (1 + glideDepth) x their base frequency
    float toneLevel[2] {};
    float noiseLevel = 0.0f;
    float clickLevel = 0.0f;
    float clapLevel = 0.0f;      ///< 0 disables the clap path
    ExpDecay glideEnv;
    ExpDecay toneEnv[2];
    ExpDecay mainEnv;            ///< noise band envelope; the fade-out on a sample hit
    ExpDecay clickEnv;
    int32_t clapSpacing = 0;     ///< samples from one clap burst to the next
    ExpDecay clapBurst;
    ExpDecay clapTail;
    SvfFilter noiseHighPass[2];  ///< on a sample hit: the two channels' colour filters
    SvfFilter noiseLowPass[2];
    SvfFilter clapBandPass[2];
    const KestroveSampleData* sampleData = nullptr;  ///< the sample played; not owned
    double samplePos = 0.0;      ///< read position in frames
    double sampleStep = 0.0;     ///< frames advanced per output sample
    int32_t sampleFilterMode = 0;  ///< -1 low-pass, 0 off, +1 high-pass
};
