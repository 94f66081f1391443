/*
 * Turns the display's list of hits into a one-track MIDI sequence and writes it out. createFile()
 * does all the musical work, timing and velocities included. fileBytes() and writeFile() only
 * serialise its result, to memory or to disk, through the same writeTo() call and format.
 */
#include "BuildMidiFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double highestVelocity = 127.0;
constexpr double microsecondsPerMinute = 60.0e6;

/** The build is counted in four-beat bars whatever the host's metre (see BuildTimeline). */
constexpr int beatsPerBar = 4;
constexpr int quarterNoteDenominator = 4;
} // namespace

int BuildMidiFile::velocityForLevel (double level) noexcept
{
    const auto velocity = std::lround (highestVelocity * level);
    return (int) std::clamp (velocity, 1L, (long) highestVelocity);
}

juce::MidiFile BuildMidiFile::createFile (const BuildShape& shape, const GrooveSettings& groove, float startLevelDb,
                                          double bpm)
{
    std::vector<DisplayHit> hits;
    std::vector<RateSegment> segments;
    computeBuildDisplayLists (shape, groove, startLevelDb, hits, segments);

    const auto lengthTicks = (int) std::lround (shape.lengthBeats * ticksPerBeat);

    juce::MidiMessageSequence track;
    // The tempo event holds microseconds per quarter note: 120 BPM gives 500000. bpm must be above
    // zero.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (microsecondsPerMinute / bpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (beatsPerBar, quarterNoteDenominator), 0.0);

    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto tick = (int) hits[i].tick;
        // Hits at ticks 0 and 30 end the first note at 30, not 60.
        auto end = std::min (tick + noteTicks, lengthTicks);
        if (i + 1 < hits.size())
            end = std::min (end, (int) hits[i + 1].tick);

        // Undoes the display's decibels: -6 dB gives about 0.501, so velocity 64.
        const auto level = std::pow (10.0, (double) hits[i].levelDb / 20.0);
        const auto velocity = (juce::uint8) velocityForLevel (level);

        // Added in time order: an earlier note's end goes in before a note-on on the same tick.
        track.addEvent (juce::MidiMessage::noteOn (drumChannel, snareNote, velocity), tick);
        // Lasts at least one tick, even if the next hit shares this tick.
        track.addEvent (juce::MidiMessage::noteOff (drumChannel, snareNote), std::max (end, tick + 1));
    }

    // Keeps the silence after the last note in the file's length.
    track.addEvent (juce::MidiMessage::endOfTrack(), lengthTicks);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerBeat);
    file.addTrack (track);
    return file;
}

juce::MemoryBlock BuildMidiFile::fileBytes (const juce::MidiFile& midiFile)
{
    juce::MemoryOutputStream stream;
    midiFile.writeTo (stream, fileFormat);
    return stream.getMemoryBlock();
}

juce::String BuildMidiFile::writeFile (const juce::MidiFile& midiFile, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so the old one must go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // The stream buffers its output, so a full disk may show only after the flush.
    if (! stream.openedOk() || ! midiFile.writeTo (stream, fileFormat) || (stream.flush(), stream.getStatus().failed()))
        return "Cannot write the MIDI file " + file.getFullPathName();

    return {};
}
