#pragma once

#include <cstdint>

/** The groove settings a build runs with: they thin out, accent and decorate the main hits.

    The starting values are neutral: no fills, no skips, every hit at full level, pattern 1.
*/
struct GrooveSettings
{
    float fills = 0.0f;    ///< strength of the fill decision, 0 to 1
    float skips = 0.0f;    ///< strength of the skip decision, 0 to 1
    float altGain = 1.0f;  ///< linear level of every odd-numbered main hit
    int variation = 1;     ///< pattern number, 1 to 32
};

/** The groove's decisions for one main hit: whether it is dropped, how loud it is and
    whether a ghost fill follows it.

    Every decision depends only on the hit's index in the build, its place in the bar, the
    interval in force and the settings, never on a clock or a random generator, so that the
    audio thread and the editor's drawing arrive at the same pattern and a build sounds the
    same every time it is played. All functions are pure and real-time safe.
*/
struct GroovePattern
{
    GroovePattern() = delete;

    /** Level of every ghost fill hit (about -5 dB). */
    static constexpr float fillLevel = 0.56f;
    /** At Skips 100 % about this share of the hits that may be dropped are dropped. */
    static constexpr float skipShare = 0.5f;
    /** A main hit less than this many beats after a bar line is never dropped. */
    static constexpr double barStartWindow = 0.01;
    /** Fill chance per unit of Fills for a hit in beats 1 to 3 of a bar... */
    static constexpr float fillChanceInBar = 0.4f;
    /** ...and for a hit in the bar's last beat, so that fills lead into the next bar. */
    static constexpr float fillChanceLastBeat = 0.9f;
    /** Bar position from which a hit counts as in the last beat. */
    static constexpr double lastBeatStart = 3.0;
    /** Fills go half way between main hits only while that half is at least a 1/64 note,
        i.e. while the interval is a 1/32 note or longer (just under 1/16 beat absorbs rounding). */
    static constexpr double shortestHalfIntervalForFills = 0.062499999;
    /** Added to a hit's time before its bar position is taken, so that a hit a hair before
        a bar line (accumulated rounding) counts as on it. */
    static constexpr double barPositionTolerance = 1e-6;
    /** A bar is always four beats; the host's time signature is not consulted. */
    static constexpr double beatsPerBar = 4.0;

    /** Keeps the two decisions of one hit independent of each other. */
    static constexpr std::uint32_t skipDecisionConstant = 0xC2B2AE3Du;
    static constexpr std::uint32_t fillDecisionConstant = 0x85655C7Au;

    /** A number in [0, 1) drawn from the hit index, the variation and a per-decision
        constant by an integer hash (all arithmetic modulo 2^32); 24 bits of resolution.
        The same inputs always give the same number. */
    static float decisionNumber (int hitIndex, int variation, std::uint32_t decisionConstant) noexcept;

    /** Where a hit at this time lies in its bar, 0 to just under 4 beats. */
    static double barPosition (double hitTime) noexcept;

    /** True when the groove drops this main hit. The first hit of a build and a hit on a
        bar's first beat are never dropped. */
    static bool isSkipped (const GrooveSettings& groove, int hitIndex, double barPosition) noexcept;

    /** Level of a main hit that sounds: 1 for an even index, the alternate gain for an odd
        one. The index counts dropped hits too, so the accent follows the grid of main hits. */
    static float accentLevel (const GrooveSettings& groove, int hitIndex) noexcept;

    /** True when a ghost fill should follow this main hit (dropped or not), half way to the
        next main hit at this interval. */
    static bool schedulesFill (const GrooveSettings& groove, int hitIndex, double barPosition,
                               double intervalBeats) noexcept;
};
