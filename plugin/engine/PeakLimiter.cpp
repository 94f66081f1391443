#include "PeakLimiter.h"

#include "Silence.h"

#include <algorithm>
#include <cmath>

int PeakLimiter::lookAheadSamples (double sampleRate) noexcept
{
    // 1.5 ms: 66 samples at 44.1 kHz, 72 at 48 kHz.
    const int samples = (int) std::floor (0.0015 * sampleRate);
    return samples < 2 ? 1 : samples;
}

void PeakLimiter::prepare (double sampleRate)
{
    L = lookAheadSamples (sampleRate);
    delayLeft.assign ((size_t) L, 0.0f);
    delayRight.assign ((size_t) L, 0.0f);
    gainRing.assign ((size_t) L, 1.0f);
    tailMinima.assign ((size_t) L, 1.0f);

    // The attack glides over the look-ahead (a fifth of it per time constant), so the gain
    // has all but arrived when the loud sample leaves the delay; the release takes 50 ms.
    attackCoef = (float) std::exp (-1.0 / (0.2 * L));
    releaseCoef = (float) std::exp (-1.0 / (0.05 * sampleRate));

    reset();
}

void PeakLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (gainRing.begin(), gainRing.end(), 1.0f);
    writeIndex = 0;
    envelope = 1.0f;
    minGain = 1.0f;
    prePeak = 0.0f;
    postPeak = 0.0f;

    // The ring starts as a round of ones.
    std::fill (tailMinima.begin(), tailMinima.end(), 1.0f);
    headMinimum = 1.0f;
}

float PeakLimiter::scanWindowMinimum() const noexcept
{
    float lowest = 1.0f;
    for (const float gain : gainRing)
        lowest = std::min (lowest, gain);
    return lowest;
}

float PeakLimiter::trackWindowMinimum (float newGain) noexcept
{
    // Called after newGain has been written to gainRing[writeIndex]. The window is this
    // round's slots 0 to writeIndex and the last round's slots after it, which the ring still holds.
    headMinimum = writeIndex == 0 ? newGain : std::min (headMinimum, newGain);
    const float lastRound = writeIndex + 1 < L ? tailMinima[(size_t) writeIndex + 1] : 1.0f;
    const float windowMinimum = std::min (lastRound, headMinimum);

    // A round is complete: its tails are what the next round's windows keep of it.
    if (writeIndex + 1 == L)
    {
        float tail = 1.0f;
        for (int j = L - 1; j >= 0; --j)
            tailMinima[(size_t) j] = tail = std::min (tail, gainRing[(size_t) j]);
    }

    return windowMinimum;
}

float PeakLimiter::softKnee (float y) noexcept
{
    const float magnitude = std::abs (y);
    if (magnitude <= kneeStart)
        return y;

    const float shaped = kneeStart + kneeRange * std::tanh ((magnitude - kneeStart) / kneeRange);
    return y < 0.0f ? -shaped : shaped;
}

namespace
{
/** The gain stage of one stereo sample: asks for the sample's gain, lets the envelope glide
    to the lowest gain of the window, and swaps the sample for the one of L samples ago, under
    the envelope. */
inline void delayUnderTheEnvelope (PeakLimiter& limiter, float& left, float& right) noexcept
{
    const float peak = std::max (std::abs (left), std::abs (right));
    const float requested = peak > PeakLimiter::gainTarget ? PeakLimiter::gainTarget / peak : 1.0f;
    const auto writeIndex = (size_t) limiter.writeIndex;
    limiter.gainRing[writeIndex] = requested;

    const float windowMinimum = std::min (limiter.useFullScan ? limiter.scanWindowMinimum()
                                                              : limiter.trackWindowMinimum (requested),
                                          1.0f);

    // In single precision the glide stalls a few dozen ulps short of its target, once a step
    // is smaller than half an ulp (about 0.9999 on the release at 48 kHz), and would never
    // recover to 1; a step that no longer moves the envelope lands it on the target instead.
    const float envelope = limiter.envelope;
    const float coef = windowMinimum < envelope ? limiter.attackCoef : limiter.releaseCoef;
    const float glided = (envelope - windowMinimum) * coef + windowMinimum;
    limiter.envelope = glided == envelope ? windowMinimum : glided;
    limiter.minGain = std::min (limiter.minGain, limiter.envelope);

    const float delayedLeft = limiter.delayLeft[writeIndex] * limiter.envelope;
    const float delayedRight = limiter.delayRight[writeIndex] * limiter.envelope;
    limiter.delayLeft[writeIndex] = left;
    limiter.delayRight[writeIndex] = right;
    limiter.writeIndex = limiter.writeIndex + 1 == limiter.L ? 0 : limiter.writeIndex + 1;

    left = delayedLeft;
    right = delayedRight;
}
} // namespace

void PeakLimiter::process (float& left, float& right) noexcept
{
    delayUnderTheEnvelope (*this, left, right);

    const float kneedLeft = softKnee (left);
    const float kneedRight = softKnee (right);

    prePeak = std::max (prePeak, std::max (std::abs (left), std::abs (right)));
    postPeak = std::max (postPeak, std::max (std::abs (kneedLeft), std::abs (kneedRight)));

    left = kneedLeft;
    right = kneedRight;
}

void PeakLimiter::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        delayUnderTheEnvelope (*this, left[i], right[i]);

    // The knee keeps no state, so it can follow over the block; where nothing reaches it, it
    // changes nothing and the block's peak is the same before and after it.
    float loudest = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        loudest = std::max (loudest, std::max (std::abs (left[i]), std::abs (right[i])));

    prePeak = std::max (prePeak, loudest);

    if (loudest <= kneeStart)
    {
        postPeak = std::max (postPeak, loudest);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = softKnee (left[i]);
        right[i] = softKnee (right[i]);
        postPeak = std::max (postPeak, std::max (std::abs (left[i]), std::abs (right[i])));
    }
}

bool PeakLimiter::isAtRest() const noexcept
{
    return envelope == 1.0f && scanWindowMinimum() == 1.0f
           && isSilent (delayLeft.data(), (int) delayLeft.size()) && isSilent (delayRight.data(), (int) delayRight.size());
}

void PeakLimiter::skipSilence (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Silence asks for a gain of 1, which the ring already holds everywhere, and leaves the
    // envelope at 1 and the statistics as they are. Every round it completes is one of ones.
    if (writeIndex + (long long) numSamples >= L)
        std::fill (tailMinima.begin(), tailMinima.end(), 1.0f);

    headMinimum = 1.0f;
    writeIndex = (int) ((writeIndex + (long long) numSamples) % L);
}

float PeakLimiter::takeGainReductionDb() noexcept
{
    const auto toDb = [] (float gain)
    {
        return gain > 0.0f ? std::max (meterFloorDb, 20.0f * std::log10 (gain)) : meterFloorDb;
    };

    // The envelope's reduction, plus what the knee took off the loudest sample.
    float reductionDb = toDb (minGain);
    if (prePeak > kneeStart && postPeak > 0.0f)
        reductionDb += toDb (postPeak / prePeak);

    minGain = 1.0f;
    prePeak = 0.0f;
    postPeak = 0.0f;
    return reductionDb;
}
