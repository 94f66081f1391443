#pragma once

#include "GroovePattern.h"

/** The shape of a build, read from the parameters. All times are in beats (quarter notes).

    The starting values are the shape of the parameters' defaults: "8 bars", "1/4" to "1/32",
    "Halving steps", curve 0.
*/
struct BuildShape
{
    double lengthBeats = 32.0;  ///< length of the build
    double startBeats = 1.0;    ///< interval of the first hits
    double endBeats = 0.125;    ///< interval of the last hits; may be longer than startBeats (a slowing build)
    double curvePower = 1.0;    ///< exponent that bends progress: 2^(2 * curve / 100), 0.25 to 4
    int motion = 1;             ///< 0 "Even steps", 1 "Halving steps", 2 "Smooth"
};

/** Motion choices of the `motion` parameter. */
enum BuildMotion : int
{
    evenSteps = 0,
    halvingSteps = 1,
    smoothMotion = 2
};

/** The running clock of one build: turns the shape and the position into main hits, and
    applies the groove to them.

    The audio thread steps it once per sample; the editor's display steps a private copy at
    1/960 beat. Neither stepping allocates, locks or throws.

    shape and groove may be overwritten between steps (the processor does so every block
    while a build runs); the position and the rest of the state carry on, and a changed
    interval continues on the new note value's grid counted from the build's start.
*/
struct BuildTimeline
{
    BuildShape shape;
    double position = 0.0;      ///< beats since the build started; grows by each step's span
    double nextHit = 0.0;       ///< time of the next main hit (stepped motions)
    double lastHit = -1.0;      ///< time of the most recent main hit, -1 before the first
    double smoothPhase = 0.0;   ///< part of an interval still to run before the next hit (Smooth)
    double stepInterval = 0.0;  ///< interval of the step in force (stepped motions); 0 for none yet
    GrooveSettings groove;
    int hitCount = 0;           ///< main hits so far, skipped ones included
    double pendingFill = -1.0;  ///< time of the ghost fill waiting to be played, -1 for none

    /** Returns the timeline to the starting values of a new build with this shape and groove. */
    void reset (const BuildShape& newShape, const GrooveSettings& newGroove) noexcept;

    /** The main-hit interval in beats at the current position. Progress is held to 0..1, so
        past its length a build keeps its end note value. */
    double currentInterval() const noexcept;

    /** The intervals that currentInterval() will give at each of the next `count` steps of
        `span` beats, bit for bit, and the positions at which it will give them (reached by the
        same additions the steps make). A Smooth build's are worked out four or two at a time,
        which is how the audio path affords them on every sample; a step that finds the
        position it was given for can take its interval from here. allowAvx2 false keeps to
        the baseline instructions (for tests). */
    void intervalsAhead (double span, int count, double* positions, double* intervals,
                         bool allowAvx2 = true) const noexcept;

    /** Moves the position on by span beats; true when a main hit falls in [position, position + span). */
    bool advanceMain (double span) noexcept;

    /** The same, with the interval at the current position already known (stepBuild has
        it), so that it is not worked out twice per sample. Inline, as the step below: the
        audio path takes one on every sample. */
    bool advanceMain (double span, double intervalHere) noexcept
    {
        bool hitFalls = false;

        if (shape.motion == smoothMotion)
        {
            if (smoothPhase <= 0.0)
            {
                hitFalls = true;
                smoothPhase += 1.0;
                lastHit = position;
            }

            smoothPhase -= span / intervalHere;
        }
        else
        {
            if (intervalHere != stepInterval)
                continueOnNewGrid (intervalHere);

            if (nextHit < position + span)
            {
                hitFalls = true;
                lastHit = nextHit;
                nextHit += intervalHere;
            }
        }

        position += span;
        return hitFalls;
    }

    /** One step with the groove applied: the level of the hit to play in this span, or 0 for none. */
    float stepBuild (double span) noexcept;

    /** The same, with the interval at the current position already known (the display and
        the audio path have it). */
    float stepBuild (double span, double intervalHere) noexcept
    {
        float level = 0.0f;
        if (pendingFill >= 0.0 && pendingFill < position + span)
        {
            pendingFill = -1.0;
            level = GroovePattern::fillLevel;
        }

        return advanceMain (span, intervalHere) ? levelOfMainHit (level, intervalHere) : level;
    }

    /** A stepped motion's interval has changed to intervalHere (or is set for the first time):
        the next hit moves onto its grid. */
    void continueOnNewGrid (double intervalHere) noexcept;

    /** The groove's part of a step in which a main hit fell: its level (or levelSoFar, the
        fill's or 0, when it is skipped), and the fill it may schedule. */
    float levelOfMainHit (float levelSoFar, double interval) noexcept;
};

/** One hit of the editor's drawing of a build. */
struct DisplayHit
{
    double beat = 0.0;      ///< time of the hit in beats
    float levelDb = 0.0f;   ///< its level for the display, in dB
    float progress = 0.0f;  ///< 0 to 1 through the build
    bool isFill = false;    ///< a ghost fill hit
    /** The 1/960-beat step the hit lies on, counted exactly rather than read from the summed
        steps: a hit on the beat grid (every hit of a stepped motion, and its fills) is on its
        own tick, a Smooth hit on the step in which it falls. */
    long long tick = 0;
};

/** One stretch of constant main-hit interval in the editor's drawing. */
struct RateSegment
{
    double beat = 0.0;           ///< where the stretch begins
    double intervalBeats = 0.0;  ///< the interval in force
};
