#include "BuildDisplay.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The display ends this far before the build's length, so that rounding in the summed
    steps cannot add a step past the end. */
constexpr double endTolerance = 1e-6;

constexpr float floorDb = -100.0f;
} // namespace

void computeBuildDisplayLists (const BuildShape& shape, const GrooveSettings& groove, float startLevelDb,
                               std::vector<DisplayHit>& hits, std::vector<RateSegment>& segments)
{
    hits.clear();
    segments.clear();

    BuildTimeline timeline;
    timeline.reset (shape, groove);

    const auto step = buildDisplayStepBeats;
    const auto end = shape.lengthBeats - endTolerance;
    if (! (end > step))
        return;

    const bool stepped = shape.motion != smoothMotion;
    double previousInterval = 0.0;
    long long stepIndex = -1;

    do
    {
        ++stepIndex;
        const auto b = timeline.position;
        const auto interval = timeline.currentInterval();

        if (stepped)
        {
            if (interval != previousInterval)
                segments.push_back ({ b, interval });

            previousInterval = interval;
        }

        const auto hitCountBefore = timeline.hitCount;
        const auto fillDue = timeline.pendingFill;
        const auto level = timeline.stepBuild (step, interval);
        if (level <= 0.0f)
            continue;

        // The level alone cannot tell a fill from a main hit, and a dropped main hit may
        // share its step with a fill that still sounds; so a hit is a fill unless a main hit
        // fell in this step and the groove let it sound.
        const bool mainHitFell = timeline.hitCount != hitCountBefore;
        const bool mainHitSounds = mainHitFell
                                   && ! GroovePattern::isSkipped (timeline.groove, hitCountBefore,
                                                                  GroovePattern::barPosition (timeline.lastHit));

        const auto progress = std::clamp (b / shape.lengthBeats, 0.0, 1.0);
        const auto levelDb = std::max (floorDb, 20.0f * std::log10 (level))
                             + (float) (1.0 - progress) * startLevelDb;

        // A stepped motion's hits and fills lie on the grid of its note values, whose times the
        // timeline holds exactly; a Smooth hit has no such time and lies on its step.
        const auto exactBeat = mainHitSounds ? timeline.lastHit : fillDue;
        const auto tick = stepped ? std::llround (exactBeat * buildDisplayStepsPerBeat) : stepIndex;

        hits.push_back ({ b, levelDb, (float) progress, ! mainHitSounds, tick });
    } while (end > timeline.position + step);
}
