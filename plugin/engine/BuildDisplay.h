#pragma once

#include "BuildTimeline.h"

#include <vector>

/** Steps of the display's timeline in a beat: fine enough that no two hits share a step for
    note values down to 1/64 (1/16 beat = 60 steps), and the MIDI file's ticks. */
constexpr int buildDisplayStepsPerBeat = 960;
constexpr double buildDisplayStepBeats = 1.0 / buildDisplayStepsPerBeat;

/** Works out the drawing of the build that a shape and groove will play.

    Steps a private BuildTimeline (the same code the audio thread runs, so the drawing shows
    exactly the pattern that will sound) through the whole build at 1/960 beat per step and
    records:
    - hits: one DisplayHit per hit that sounds, main or ghost fill, at the start of the
      1/960-beat step in which it falls, in time order. levelDb is the hit's level in dB
      (floor -100) plus the start-level ramp, (1 - progress) x startLevelDb; the velocity,
      humanise and rate-dependent level of the hit voices are not included. tick is the
      step the hit lies on in exact arithmetic: the summed steps drift by a few units in the
      last place, so a hit exactly on a beat can fall in the step before its own (tick 959
      for beat 1), while the timeline keeps a stepped motion's hit times exact.
    - segments: for the stepped motions, one RateSegment where each note value begins (the
      first at beat 0); none for Smooth motion.

    Both lists are cleared first and keep their capacity, so an editor that reuses them
    stops allocating once they have grown to its largest build. A build of 1/960 beat or
    shorter leaves both empty. An 8-bar build takes 30 720 steps.

    Message thread only (it may allocate); touches no processor state. The editor reads the
    shape with KestroveProcessor::readBuildShape(), the groove with readGroove() and the
    start level from the `startLevel` parameter, then calls this.

    @param shape         the build's shape
    @param groove        the groove settings (fills, skips, accent, variation)
    @param startLevelDb  the `startLevel` parameter in dB (-36 to 0): the level offset of the
                         build's first hits, ramping to 0 dB at its end
    @param hits          receives the hits
    @param segments      receives the rate segments
*/
void computeBuildDisplayLists (const BuildShape& shape, const GrooveSettings& groove, float startLevelDb,
                               std::vector<DisplayHit>& hits, std::vector<RateSegment>& segments);
