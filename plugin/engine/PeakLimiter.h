#pragma once

#include <vector>

/** The look-ahead peak limiter of the output stage, with a soft knee that never exceeds
    0.966 (-0.3 dBFS).

    Each stereo sample asks for the gain that would bring its peak down to 1.932 (twice the
    ceiling, where the knee gives about 0.9653); the gain in force glides towards the lowest
    request of the last L samples, and the audio is delayed by L samples so that the gain has
    come down by the time the loud sample leaves. The delay is reported to the host as latency.

    The lowest request of the window is tracked in blocks of L samples (van Herk and
    Gil-Werman): when the ring has been filled once more, the minima of each of its tails are
    kept, and the window ending at slot w of the next round is the tail of the last round after
    w together with this round's slots up to w, whose minimum runs along. That is exactly the
    value a full scan of the ring would give, for a constant cost per sample and without
    branches that depend on the signal; the full scan is kept as a reference (`useFullScan`)
    for tests and the benchmark.

    Sized in prepare() only; process() never allocates.
*/
struct PeakLimiter
{
    std::vector<float> delayLeft;
    std::vector<float> delayRight;
    std::vector<float> gainRing;  ///< the gain each of the last L samples asked for
    int L = 1;                    ///< look-ahead in samples
    int writeIndex = 0;
    float envelope = 1.0f;        ///< the gain in force
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float minGain = 1.0f;         ///< lowest envelope of the block
    float prePeak = 0.0f;         ///< largest magnitude after the gain, before the knee
    float postPeak = 0.0f;        ///< largest magnitude after the knee

    /** tailMinima[j]: the lowest gain of ring slots j to L - 1 as the last round left them. */
    std::vector<float> tailMinima;
    /** The lowest gain written in this round, slots 0 to writeIndex. */
    float headMinimum = 1.0f;

    /** Finds the window minimum by scanning the whole ring on every sample (the slow reference). */
    bool useFullScan = false;
    /** False keeps the block's gain stage and knee to the baseline instructions where the
        processor has AVX2 (both give the same bits; for tests). */
    bool allowAvx2 = true;

    /** Peaks above this ask for gain reduction: twice the ceiling, where the knee gives ~0.9653. */
    static constexpr float gainTarget = 1.932f;
    /** Samples below this pass the knee unchanged: 0.6 x the 0.966 ceiling. */
    static constexpr float kneeStart = 0.5796f;
    /** Height of the knee's tanh curve above kneeStart: 0.4 x the ceiling. */
    static constexpr float kneeRange = 0.3864f;
    /** Nothing leaves the knee louder than this (-0.3 dBFS). */
    static constexpr float ceiling = 0.966f;
    /** The meter's floor, for each of its two terms. */
    static constexpr float meterFloorDb = -60.0f;

    /** The look-ahead for a sample rate: 1.5 ms, or 1 sample when that is less than 2. */
    static int lookAheadSamples (double sampleRate) noexcept;

    /** Sizes the buffers for the sample rate and clears everything (allocates). */
    void prepare (double sampleRate);

    /** Empties the delay line and returns the gain to 1, without resizing. */
    void reset() noexcept;

    /** Limits one stereo sample in place; the result is the input of L samples ago. */
    void process (float& left, float& right) noexcept;

    /** The same for each sample of a block, in place. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** True when silence in gives silence out and leaves the limiter as it is: the gain in force
        and every gain of the window are 1, and the delay line holds silence. */
    bool isAtRest() const noexcept;

    /** What numSamples calls of process (0, 0) do to a limiter at rest (their output is silence):
        only the position in the ring moves on. */
    void skipSilence (int numSamples) noexcept;

    /** The lowest gain requested within the window, by a full scan of the ring. */
    float scanWindowMinimum() const noexcept;

    /** The block's gain reduction in dB (0 or below), then starts the next block's statistics. */
    float takeGainReductionDb() noexcept;

    /** The gain stage of a block in which nothing asks for less than unity, while the envelope
        and the window are at unity: only the delay, with the state left as the full gain
        stage would leave it. */
    void delayAtUnity (float* left, float* right, int numSamples) noexcept;

    /** The knee alone, for one sample. */
    static float softKnee (float y) noexcept;

    /** tanh (x) for x >= 0, as the knee takes it: worked out in double and rounded to float,
        so within an ulp of std::tanh, and without a library call, so that the knee's loop over
        a block runs in vector registers (a limiter pushed hard puts every sample through it). */
    static float kneeTanh (float x) noexcept;

    /** The tracker's step: call after newGain has been written to gainRing[writeIndex] and
        before writeIndex moves on; returns the lowest gain of the window. process() calls it; it
        is public so that the benchmark can time it against the full scan. */
    float trackWindowMinimum (float newGain) noexcept;
};
