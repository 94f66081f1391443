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
    minimumQueue.assign ((size_t) L, 0);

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

    // The ring starts full of ones; the newest of them (the slot written just before slot 0)
    // stands for them all, since an older equal value can never be the only minimum.
    queueHead = 0;
    queueSize = 0;
    if (! minimumQueue.empty())
    {
        minimumQueue[0] = L - 1;
        queueSize = 1;
    }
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
    // Called after newGain has been written to gainRing[writeIndex]. The slot just written held
    // the sample of L steps ago, which has left the window; as the oldest it can only be the front.
    if (queueSize > 0 && minimumQueue[(size_t) queueHead] == writeIndex)
    {
        queueHead = queueHead + 1 == L ? 0 : queueHead + 1;
        --queueSize;
    }

    // Older candidates no lower than the new gain can never be the minimum again.
    while (queueSize > 0)
    {
        int back = queueHead + queueSize - 1;
        if (back >= L)
            back -= L;
        if (gainRing[(size_t) minimumQueue[(size_t) back]] < newGain)
            break;
        --queueSize;
    }

    int tail = queueHead + queueSize;
    if (tail >= L)
        tail -= L;
    minimumQueue[(size_t) tail] = writeIndex;
    ++queueSize;

    return gainRing[(size_t) minimumQueue[(size_t) queueHead]];
}

float PeakLimiter::softKnee (float y) noexcept
{
    const float magnitude = std::abs (y);
    if (magnitude <= kneeStart)
        return y;

    const float shaped = kneeStart + kneeRange * std::tanh ((magnitude - kneeStart) / kneeRange);
    return y < 0.0f ? -shaped : shaped;
}

void PeakLimiter::process (float& left, float& right) noexcept
{
    const float peak = std::max (std::abs (left), std::abs (right));
    const float requested = peak > gainTarget ? gainTarget / peak : 1.0f;
    gainRing[(size_t) writeIndex] = requested;

    const float windowMinimum = std::min (useFullScan ? scanWindowMinimum()
                                                      : trackWindowMinimum (requested),
                                          1.0f);

    // In single precision the glide stalls a few dozen ulps short of its target, once a step
    // is smaller than half an ulp (about 0.9999 on the release at 48 kHz), and would never
    // recover to 1; a step that no longer moves the envelope lands it on the target instead.
    const float coef = windowMinimum < envelope ? attackCoef : releaseCoef;
    const float glided = (envelope - windowMinimum) * coef + windowMinimum;
    envelope = glided == envelope ? windowMinimum : glided;
    minGain = std::min (minGain, envelope);

    const float delayedLeft = delayLeft[(size_t) writeIndex] * envelope;
    const float delayedRight = delayRight[(size_t) writeIndex] * envelope;
    delayLeft[(size_t) writeIndex] = left;
    delayRight[(size_t) writeIndex] = right;
    writeIndex = writeIndex + 1 == L ? 0 : writeIndex + 1;

    const float kneedLeft = softKnee (delayedLeft);
    const float kneedRight = softKnee (delayedRight);

    prePeak = std::max (prePeak, std::max (std::abs (delayedLeft), std::abs (delayedRight)));
    postPeak = std::max (postPeak, std::max (std::abs (kneedLeft), std::abs (kneedRight)));

    left = kneedLeft;
    right = kneedRight;
}

void PeakLimiter::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        process (left[i], right[i]);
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
    // envelope at 1 and the statistics as they are.
    writeIndex = (int) ((writeIndex + (long long) numSamples) % L);

    // Among equal gains the queue keeps only the newest: the slot written last.
    if (! minimumQueue.empty())
    {
        minimumQueue[(size_t) queueHead] = writeIndex == 0 ? L - 1 : writeIndex - 1;
        queueSize = 1;
    }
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
