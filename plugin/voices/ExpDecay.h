#pragma once

#include <cmath>

/** An envelope that falls exponentially: `value` is multiplied by `factor` once per output
    sample, a running product rather than a function of time. */
struct ExpDecay
{
    float value = 0.0f;
    float factor = 0.0f;

    void advance() noexcept { value *= factor; }
};

/** The per-sample factor that lowers a value by 60 dB in `seconds` at `sampleRate`
    (-60 dB is a factor of e^-6.9), in single precision. */
inline float decayFactor (float seconds, float sampleRate) noexcept
{
    return std::exp (-6.9f / (seconds * sampleRate));
}
