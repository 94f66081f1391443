#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The output stage's reverb: JUCE's Freeverb-style `juce::Reverb`, sample for sample and bit
    for bit, at a fraction of its cost.

    Each channel runs eight comb filters side by side, summed, then four all-passes in series;
    the lines' lengths, the parameter ramps (JUCE's own `SmoothedValue`s, stepped as JUCE steps
    them), `reset()` and `setSampleRate()` behave as JUCE's do, and every sample goes through the
    same operations in the same order, so the output is the same bits for every input, setting,
    sample rate and block size. JUCE's `+ 0.1 - 0.1` guard against denormals is kept as JUCE
    has it (on Intel processors): it rounds every value the lines hold to a step of 2^-27, so
    that none is ever denormal.

    Two forms compute it. The straightforward one is JUCE's loop, a sample at a time, with the
    lines' positions moved on without a division (JUCE's `%` on every line and sample is most
    of its cost). The fast one takes groups of four samples (eight with AVX2) and works on them
    across combs and across time at once (StereoReverb.cpp says how, and why the bits stay the
    same); it takes every whole group, the straightforward form the rest (and whole blocks
    below about 1.6 kHz, where a line is shorter than a group).

    The constructor and setSampleRate() allocate, the latter only where a line must grow;
    nothing else does.
*/
class StereoReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    /** As JUCE's: its default parameters, prepared for 44.1 kHz (allocates). */
    StereoReverb();

    const Parameters& getParameters() const noexcept { return parameters; }

    /** New targets for the ramps, as juce::Reverb::setParameters() sets them. */
    void setParameters (const Parameters& newParameters) noexcept;

    /** Sizes the lines for the rate and clears them; the ramps jump to their targets. */
    void setSampleRate (double sampleRate);

    /** Clears the lines; the ramps go on as they were. */
    void reset() noexcept;

    /** The reverb over a stereo block, in place. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

    /** Runs every sample through the straightforward form (the reference, for tests and the
        benchmark). */
    bool useStraightforwardForm = false;
    /** False keeps the fast form to the baseline instructions where the processor has AVX2
        (both give the same bits; for tests). */
    bool allowAvx2 = true;

    static constexpr int combsPerChannel = 8;
    static constexpr int allPassesPerChannel = 4;
    /** The fast form's widest group of samples (AVX2's). */
    static constexpr int widestGroup = 8;
    /** Room behind each line's end, into which the fast form's runs of reads and writes may go
        on: the longest stretch it takes at once. */
    static constexpr int roomBehindEnd = 128;

    /** A ring of samples and the position at which it is read and then written. */
    struct DelayLine
    {
        std::vector<float> samples;  ///< length samples, then roomBehindEnd more
        int length = 0;
        int position = 0;

        float read() const noexcept { return samples[(size_t) position]; }

        /** Overwrites the sample just read and moves on to the next. */
        void write (float value) noexcept
        {
            samples[(size_t) position] = value;
            if (++position >= length)
                position = 0;
        }

        /** Sizes the line and fills it with silence (allocates when the length changes). */
        void setLength (int newLength);
        void clear() noexcept;
    };

    struct CombFilter
    {
        DelayLine line;
        float last = 0.0f;  ///< the damping low-pass's state

        float process (float input, float damp, float feedbackLevel) noexcept;
    };

    struct AllPassFilter
    {
        DelayLine line;

        float process (float input) noexcept;
    };

private:
    void processStraightforward (float* left, float* right, int numSamples) noexcept;
    /** The fast form over numGroups groups of `lanes` samples (StereoReverb.cpp). */
    template <int lanes>
    void processGroups (float* left, float* right, int numGroups) noexcept;
    void processGroupsAvx2 (float* left, float* right, int numGroups) noexcept;
    void updateDamping() noexcept;

    Parameters parameters;
    float gain = 0.0f;  ///< the input's gain into the combs: 0.015, or 0 when frozen

    std::array<std::array<CombFilter, combsPerChannel>, 2> combs;
    std::array<std::array<AllPassFilter, allPassesPerChannel>, 2> allPasses;
    int shortestLength = 0;  ///< of all the lines
    /** Whether every line is long enough for the fast form's groups (not below about 1.6 kHz). */
    bool linesTakeGroups = false;

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
