#pragma once

#include <vector>

/** The look-ahead peak limiter of the output stage, with a soft knee that never exceeds
    0.966 (-0.3 dBFS). Sized on the message or audio thread in prepare() only; process()
    never allocates.
*/
struct PeakLimiter
{
    std::vector<float> delayLeft;
    std::vector<float> delayRight;
    std::vector<float> gainRing;
    int L = 1;               ///< look-ahead in samples
    int writeIndex = 0;
    float envelope = 1.0f;   ///< the gain in force
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float minGain = 1.0f;    ///< lowest envelope of the block
    float prePeak = 0.0f;    ///< largest magnitude after the gain, before the knee
    float postPeak = 0.0f;   ///< largest magnitude after the knee
};
