#pragma once

/** A linear trapezoidal (zero-delay-feedback) state-variable filter, used by the voices'
    noise, clap and colour filters and by the output stage's sweep filter.

    Setting a cutoff leaves the integrator states alone, so the sweep filter can glide;
    callers that start a new sound call reset() themselves.
*/
struct SvfFilter
{
    float k = 1.414f;  ///< damping, the reciprocal of Q
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;

    /** The three outputs of one step. */
    struct Outputs
    {
        float low, band, high;
    };

    /** Damping for Q 0.707 (noise filters, sample colour filter, sweep filter). */
    static constexpr float butterworthDamping = 1.4144272f;
    /** Damping for Q 1.6 (the clap band-pass). */
    static constexpr float clapDamping = 0.625f;

    /** Sets the coefficients for cutoff fc (Hz), bounded to [10 Hz, 0.45 x sampleRate]. */
    void setCutoff (float fc, float damping, float sampleRate) noexcept;

    /** Zeroes both integrator states. */
    void reset() noexcept { ic1eq = ic2eq = 0.0f; }

    /** Processes one input sample. */
    Outputs process (float x) noexcept
    {
        const float d = x - ic2eq;
        const float bp = a1 * ic1eq + a2 * d;
        const float lp = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * bp - ic1eq;
        ic2eq = 2.0f * lp - ic2eq;
        return { lp, bp, x - k * bp - lp };
    }
};
