#pragma once

#include "BuildDisplay.h"
#include "BuildTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The build as MIDI notes, for a producer who wants the same groove on another drum
    instrument: a Standard MIDI File of format 0 at 960 ticks a beat with the tempo it was made
    for, one note per hit that sounds (main hits and ghost fills alike) on the General MIDI
    drum channel's acoustic snare.

    The hits are the build display's own list (computeBuildDisplayLists), so the file holds
    exactly the hits the editor draws, each on its exact tick: a hit on the beat grid is on
    the grid (0, 960, 1920, ... for quarter notes), a Smooth hit on the 1/960-beat step in
    which it falls. Its velocity is its level as the display draws it, the groove's level (1
    for a full main hit, the alternate gain on odd hits, 0.56 for a fill) and the start-level
    rise together: round(127 x level), at least 1, so the file rises as the build does. The
    voices' per-hit variations (humanise, the played note's velocity) are the instrument's
    business, not the file's. Every note is a 1/64 note long, cut short where the next hit
    begins (so the notes of a 1/64 roll never overlap and merge in a DAW) and where the build
    ends: the file is exactly as long as the build.

    Message thread or any other thread but the audio thread: it allocates.
*/
namespace BuildMidiFile
{
/** The display's step: every hit falls on a whole tick. */
constexpr int ticksPerBeat = buildDisplayStepsPerBeat;
/** General MIDI's drum channel. */
constexpr int drumChannel = 10;
/** General MIDI's acoustic snare. */
constexpr int snareNote = 38;
/** A 1/64 note: a sixteenth of a beat. */
constexpr int noteTicks = ticksPerBeat / 16;
/** The file's type: one track holding everything. */
constexpr int fileFormat = 0;

/** round(127 x level), limited to 1..127 (a velocity of 0 would be a note-off). */
int velocityForLevel (double level) noexcept;

/** The file for a build of this shape and groove, rising from startLevelDb (the `startLevel`
    parameter, -36 to 0 dB), at this tempo (BPM). */
juce::MidiFile createFile (const BuildShape& shape, const GrooveSettings& groove, float startLevelDb, double bpm);

/** The bytes of a file made by createFile(), as writeFile() writes them. */
juce::MemoryBlock fileBytes (const juce::MidiFile& midiFile);

/** Writes a file made by createFile(), replacing any file of that name. Returns an empty
    string on success, else a message for the user. */
juce::String writeFile (const juce::MidiFile& midiFile, const juce::File& file);
} // namespace BuildMidiFile
