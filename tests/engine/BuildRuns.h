#pragma once

#include "engine/BuildDisplay.h"
#include "engine/BuildTimeline.h"

#include <cmath>
#include <ostream>
#include <vector>

/** Helpers that run a build through the timeline the way its two callers do, and record
    what it played. */
namespace buildruns
{
/** The audio thread's span: one sample at 48 kHz and 140 BPM. */
constexpr double audioSpan = 140.0 / 60.0 / 48000.0;

/** The display's span. */
constexpr double displaySpan = 1.0 / 960.0;

/** What one step of the timeline played. */
struct PlayedStep
{
    double stepStart = 0.0;    ///< position before the step
    float level = 0.0f;        ///< what stepBuild returned (> 0)
    bool mainHitFell = false;  ///< a main hit (sounding or dropped) fell in the step
    double mainHitTime = 0.0;  ///< its exact time, when one fell
    int mainHitIndex = -1;     ///< its index, when one fell
    bool fillWasDue = false;   ///< a ghost fill was due in the step
    double intervalBeats = 0.0;  ///< interval in force at the start of the step

    /** The ghost fill sounded here (tests keep the alternate gain away from the fill level). */
    bool isFill() const { return fillWasDue && level == GroovePattern::fillLevel; }
};

/** Every main hit that fell, sounding or dropped. */
struct MainHit
{
    double time = 0.0;
    int index = 0;
    bool sounded = false;
    double intervalBeats = 0.0;  ///< interval in force at the start of its step
};

struct BuildRun
{
    std::vector<PlayedStep> played;  ///< steps that returned a level
    std::vector<MainHit> mainHits;   ///< every main hit, in order
    int steps = 0;
};

/** Steps timeline by span until the next step would pass stopAt (as a one-shot build ends). */
inline void stepUntil (BuildTimeline& timeline, double span, double stopAt, BuildRun& run)
{
    while (timeline.position + span <= stopAt)
    {
        const auto start = timeline.position;
        const auto interval = timeline.currentInterval();
        const auto countBefore = timeline.hitCount;
        const bool fillDue = timeline.pendingFill >= 0.0 && timeline.pendingFill < start + span;
        const auto level = timeline.stepBuild (span);
        ++run.steps;

        const bool mainFell = timeline.hitCount != countBefore;
        if (mainFell)
            run.mainHits.push_back ({ timeline.lastHit, countBefore, false, interval });

        if (level > 0.0f)
        {
            run.played.push_back ({ start, level, mainFell, mainFell ? timeline.lastHit : 0.0,
                                    mainFell ? countBefore : -1, fillDue, interval });

            if (mainFell && ! run.played.back().isFill())
                run.mainHits.back().sounded = true;
        }
    }
}

/** A whole build from a fresh timeline, stopped at its length. */
inline BuildRun runBuild (const BuildShape& shape, const GrooveSettings& groove = {}, double span = audioSpan)
{
    BuildTimeline timeline;
    timeline.reset (shape, groove);
    BuildRun run;
    stepUntil (timeline, span, shape.lengthBeats, run);
    return run;
}

inline int countMainHits (const BuildRun& run)
{
    return (int) run.mainHits.size();
}

inline int countSounding (const BuildRun& run)
{
    return (int) run.played.size();
}

/** A shape as the parameters give it: note values as denominators, length in bars. */
inline BuildShape makeShape (int bars, int startDenominator, int endDenominator, int motion,
                             double curvePercent = 0.0)
{
    BuildShape shape;
    shape.lengthBeats = 4.0 * bars;
    shape.startBeats = 4.0 / startDenominator;
    shape.endBeats = 4.0 / endDenominator;
    shape.motion = motion;
    shape.curvePower = std::pow (2.0, 2.0 * curvePercent / 100.0);
    return shape;
}

/** A shape whose interval never changes (start equal to end). */
inline BuildShape constantShape (double intervalBeats, double lengthBeats = 128.0)
{
    BuildShape shape;
    shape.lengthBeats = lengthBeats;
    shape.startBeats = intervalBeats;
    shape.endBeats = intervalBeats;
    return shape;
}

inline GrooveSettings makeGroove (float fills, float skips, float altGain, int variation)
{
    GrooveSettings groove;
    groove.fills = fills;
    groove.skips = skips;
    groove.altGain = altGain;
    groove.variation = variation;
    return groove;
}

inline const char* motionName (int motion)
{
    switch (motion)
    {
        case evenSteps:    return "Even steps";
        case halvingSteps: return "Halving steps";
        case smoothMotion: return "Smooth";
        default:           return "?";
    }
}
} // namespace buildruns

inline std::ostream& operator<< (std::ostream& os, const BuildShape& s)
{
    return os << "{length " << s.lengthBeats << ", " << s.startBeats << " -> " << s.endBeats
              << ", power " << s.curvePower << ", motion " << s.motion << "}";
}

inline std::ostream& operator<< (std::ostream& os, const GrooveSettings& g)
{
    return os << "{fills " << g.fills << ", skips " << g.skips << ", alt " << g.altGain
              << ", variation " << g.variation << "}";
}
