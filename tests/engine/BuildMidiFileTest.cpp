/*
 * Checks the MIDI file a build is exported to against three references: the hits the editor draws,
 * ticks and velocities worked out by hand, and the file the render tool writes when run as a
 * separate process. In most tests a processor turns parameters into a shape, a groove and a start
 * level; createFile makes the MIDI data from these and a tempo, and writeFile puts it on disk.
 * ReadBack then loads that file again, so a test sees what another program would read. One beat is
 * 960 ticks throughout. Parameters must be set before the editor or the MIDI data is made, since
 * both are built from the values at that moment.
 */
#include "KestroveProcessor.h"
#include "editor/KestroveEditor.h"
#include "engine/BuildMidiFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double testBpm = 140.0;

// Filled by brace lists in this member order, so reordering the members would silently swap
// values. Ticks count from the start of the file.
struct NoteOn
{
    int tick;
    int velocity;
    int channel;
    int note;
};

/** A build to compare: parameters set on top of the defaults. */
struct BuildCase
{
    const char* name;
    // Parameter ids with plain values; a choice parameter takes its index. An empty list leaves
    // the default build.
    std::vector<std::pair<const char*, float>> settings;
};

// The parameter takes a value from 0 to 1, so the plain value is converted through its own range
// first. A failed ASSERT leaves only this function: the calling test carries on with the setting
// not made.
void setPlain (KestroveProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Reads a MIDI file from disk with the framework's reader; the raw bytes too. */
struct ReadBack
{
    // Opens the file twice: once for the raw header bytes, which the parsed form does not keep as
    // such, and once for the parser. Check readOk before relying on midi.
    explicit ReadBack (const juce::File& file)
    {
        file.loadFileAsData (bytes);
        juce::FileInputStream stream (file);
        readOk = midi.readFrom (stream);
    }

    std::vector<NoteOn> noteOns() const
    {
        std::vector<NoteOn> result;
        // getTrack gives null for a missing track, so a file that could not be read yields an
        // empty list, not a crash.
        if (const auto* track = midi.getTrack (0))
            for (const auto* event : *track)
                if (event->message.isNoteOn())
                    result.push_back ({ juce::roundToInt (event->message.getTimeStamp()), event->message.getVelocity(),
                                        event->message.getChannel(), event->message.getNoteNumber() });
        return result;
    }

    juce::MemoryBlock bytes;
    juce::MidiFile midi;
    bool readOk = false;
};

/** The velocity a display hit's level asks for: its level as drawn, the start-level rise in it. */
int velocityFromDisplay (const DisplayHit& hit)
{
    // Decibels to gain, then scaled to 127: -15 dB gives 127 x 0.178 = 22.6, so 23. The lower
    // bound is 1 because velocity 0 would turn the note into a note-off.
    return juce::jlimit (1, 127, (int) std::lround (127.0 * std::pow (10.0, (double) hit.levelDb / 20.0)));
}

class BuildMidiFileTable : public ::testing::TestWithParam<BuildCase>
{
};

// Display and file are fed from the same processor, so any difference between them comes from the
// two paths, not from the settings. Hits and notes are compared by index, which also checks their
// order.
TEST_P (BuildMidiFileTable, NotesAreTheDisplaysHits)
{
    KestroveProcessor processor;
    for (const auto& [id, value] : GetParam().settings)
        setPlain (processor, id, value);

    KestroveEditor editor (processor);  // computes its display list at construction
    const auto& hits = editor.displayHits;
    // Two empty lists would agree and prove nothing, and front() below needs an element.
    ASSERT_FALSE (hits.empty());

    TestFiles files;
    const auto file = files.directory().getChildFile ("build.mid");
    const float startLevel = processor.readParameter ("startLevel");
    // writeFile reports success as an empty string and failure as a message, so comparing with an
    // empty string prints the reason when it fails.
    ASSERT_EQ (BuildMidiFile::writeFile (BuildMidiFile::createFile (processor.readBuildShape(), processor.readGroove(),
                                                                    startLevel, testBpm),
                                         file),
               juce::String());

    ReadBack back (file);
    ASSERT_TRUE (back.readOk);
    // A MIDI header chunk takes 14 bytes; this guards the direct read of byte 9.
    ASSERT_GE (back.bytes.getSize(), (size_t) 14);
    // The format is a big-endian 16-bit number in bytes 8 and 9, so byte 9 holds its low half.
    EXPECT_EQ (static_cast<const juce::uint8*> (back.bytes.getData())[9], 0) << "format 0";
    EXPECT_EQ (back.midi.getNumTracks(), 1);
    EXPECT_EQ (back.midi.getTimeFormat(), 960);

    const auto notes = back.noteOns();
    ASSERT_EQ (notes.size(), hits.size());

    // Even and halving steps keep to a note grid. Smooth motion glides between intervals, so its
    // hits may fall on any tick and only the looser checks apply.
    const bool stepped = processor.readBuildShape().motion != smoothMotion;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (notes[i].tick, hits[i].tick);
        // The display draws each hit at the start of the step it falls in: its own tick, or the
        // one before where the summed steps ran a hair ahead of the grid.
        const auto drawnTick = std::lround (hits[i].beat * 960.0);
        // The extra tick is allowed in one direction only, and only for stepped motions; a smooth
        // hit must match its drawn position exactly.
        EXPECT_TRUE (notes[i].tick == drawnTick || (stepped && notes[i].tick == drawnTick + 1))
            << "tick " << notes[i].tick << ", drawn at " << drawnTick;
        if (stepped)
        {
            // A 1/4 note is 960 ticks, so a 1/128 note is 960 / 32 = 30, and even the fastest note
            // value, 1/64, spans two of them.
            EXPECT_EQ (notes[i].tick % 30, 0) << "every note value's grid, and its fills', is whole 1/128 notes";
        }
        EXPECT_EQ (notes[i].velocity, velocityFromDisplay (hits[i]));
        EXPECT_EQ (notes[i].channel, 10);
        EXPECT_EQ (notes[i].note, 38);
    }
    EXPECT_EQ (notes.front().tick, 0);
    // No case in the table sets the start level, so each one begins at the default -15 dB, which
    // is velocity 23.
    EXPECT_LT (notes.front().velocity, 127) << "the build rises from its start level";

    // Tempo, note lengths and the file's end.
    const auto* track = back.midi.getTrack (0);
    bool tempoFound = false;
    // Stays negative if no end-of-track event turns up, so the length check at the end then fails.
    double endTick = -1.0;
    // Works on a copy because the track is const and pairing modifies the sequence. The pairing
    // links each note-on to its note-off and must come before the key-up times are asked for.
    juce::MidiMessageSequence sequence (*track);
    sequence.updateMatchedPairs();
    for (int e = 0; e < sequence.getNumEvents(); ++e)
    {
        const auto& message = sequence.getEventPointer (e)->message;
        if (message.isTempoMetaEvent())
        {
            tempoFound = true;
            // The file stores tempo as whole microseconds per quarter note: 60 / 140 s becomes
            // 428571, which reads back as about 140.00014 BPM. Hence the tolerance.
            EXPECT_NEAR (60.0 / message.getTempoSecondsPerQuarterNote(), testBpm, 1e-3);
        }
        if (message.isEndOfTrackMetaEvent())
            endTick = message.getTimeStamp();
        if (message.isNoteOn())
        {
            // A note-on without a partner gets a key-up time of 0, so its length comes out zero or
            // negative and the next check catches it.
            const auto length = sequence.getTimeOfMatchingKeyUp (e) - message.getTimeStamp();
            EXPECT_GT (length, 0.0);
            EXPECT_LE (length, 60.0) << "a 1/64 note at most";
        }
    }
    EXPECT_TRUE (tempoFound);
    // The end lies past the last note: the default build lasts 32 x 960 = 30720 ticks while its
    // last hit is at 30600. Without the padding, a looped clip would come out short.
    EXPECT_EQ (endTick, processor.readBuildShape().lengthBeats * 960.0) << "the file is as long as the build";
}

// Choices are given by index: length 5 is 32 bars, startRate 4 is 1/16, endRate 3 is 1/64 and
// endRate 0 is 1/8, so "Slowing" runs from 1/16 to 1/8. The names become part of the test names,
// where GoogleTest accepts no spaces.
INSTANTIATE_TEST_SUITE_P (Builds, BuildMidiFileTable,
                          ::testing::Values (BuildCase { "Default", {} },
                                             BuildCase { "ThirtyTwoBarsSixteenthsToSixtyFourths",
                                                         { { "length", 5 }, { "startRate", 4 }, { "endRate", 3 } } },
                                             BuildCase { "FillsFull", { { "fills", 100 } } },
                                             BuildCase { "Skips", { { "skips", 100 }, { "variation", 7 } } },
                                             BuildCase { "Slowing", { { "startRate", 4 }, { "endRate", 0 } } },
                                             BuildCase { "AltLevel", { { "altLevel", -6 } } },
                                             BuildCase { "SmoothWithGroove",
                                                         { { "motion", 2 }, { "fills", 60 }, { "skips", 40 }, { "altLevel", -12 } } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// A start level of 0 dB removes the rise, and the default groove has no fills or skips, so a
// note's position in the file is also its main-hit index and the alternate level is the only thing
// that changes velocity.
TEST (BuildMidiFile, AlternateLevelScalesEveryOddMainHit)
{
    GrooveSettings groove;
    groove.altGain = std::pow (10.0f, -6.0f / 20.0f);
    const auto midi = BuildMidiFile::createFile (BuildShape {}, groove, 0.0f, testBpm);

    std::vector<int> velocities;
    for (const auto* event : *midi.getTrack (0))
        if (event->message.isNoteOn())
            velocities.push_back (event->message.getVelocity());

    // Four stretches of the default shape: 16 quarter, 16 eighth, 16 sixteenth and 32
    // thirty-second notes.
    ASSERT_EQ (velocities.size(), (size_t) 80);
    for (size_t i = 0; i < velocities.size(); ++i)
        EXPECT_EQ (velocities[i], i % 2 == 0 ? 127 : 64) << i;  // round (127 x 0.501)
}

/** The note-ons of the default build ("Classic Trance 8"), as the editor's MIDI drag writes them. */
std::vector<NoteOn> defaultBuildNotes()
{
    // Reads the notes straight from the MIDI data in memory, without a file in between; timestamps
    // are already in ticks.
    KestroveProcessor processor;
    const auto midi = BuildMidiFile::createFile (processor.readBuildShape(), processor.readGroove(),
                                                 processor.readParameter ("startLevel"), testBpm);
    std::vector<NoteOn> notes;
    for (const auto* event : *midi.getTrack (0))
        if (event->message.isNoteOn())
            notes.push_back ({ juce::roundToInt (event->message.getTimeStamp()), event->message.getVelocity(),
                               event->message.getChannel(), event->message.getNoteNumber() });
    return notes;
}

/** The default build's hits in ticks: halving steps of 1/4, 1/8, 1/16 and 1/32 notes over 4, 2,
    1 and 1 bars, every one on its note value's grid. */
std::vector<int> defaultBuildTicks()
{
    std::vector<int> ticks;
    // A bar is 4 x 960 = 3840 ticks. toBar is exclusive, so a hit on a boundary is counted once,
    // by the stretch that starts there: bars 4 to 6 give ticks 15360 to 22560 in steps of 480, 16
    // hits.
    const struct { int fromBar, toBar, spacing; } stretches[] { { 0, 4, 960 }, { 4, 6, 480 }, { 6, 7, 240 }, { 7, 8, 120 } };
    for (const auto& stretch : stretches)
        for (int tick = stretch.fromBar * 3840; tick < stretch.toBar * 3840; tick += stretch.spacing)
            ticks.push_back (tick);
    return ticks;
}

// Compares without tolerance, as every spacing of this build is a whole number of ticks; one tick
// of drift from summed steps would fail.
TEST (BuildMidiFile, TheDefaultBuildsHitsLieOnTheGrid)
{
    const auto notes = defaultBuildNotes();
    const auto expected = defaultBuildTicks();
    ASSERT_EQ (notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i].tick, expected[i]) << "hit " << i;
}

TEST (BuildMidiFile, VelocityRisesFromTheStartLevelToFull)
{
    // "Start Level" -15 dB: the first hit at round (127 x 10^(-15/20)); the rise reaches full
    // level at the build's end, so the last hit, a 1/32 note before it, is 0.06 dB short of it.
    const auto notes = defaultBuildNotes();
    ASSERT_EQ (notes.size(), (size_t) 80);
    EXPECT_EQ (notes.front().velocity, 23);
    EXPECT_EQ (notes.back().velocity, 126);

    constexpr double lengthTicks = 32 * 960;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // The level climbs in a straight line in decibels, not in velocity: half way, at tick
        // 15360, it is -7.5 dB, or 127 x 0.422 = 53.6. The tolerance of 1 leaves room for rounding
        // to a whole velocity.
        const double rise = std::pow (10.0, (1.0 - notes[i].tick / lengthTicks) * -15.0 / 20.0);
        EXPECT_NEAR (notes[i].velocity, 127.0 * rise, 1.0) << "hit " << i;
        if (i > 0)
        {
            // Equal neighbours are allowed: near the end, hits are about 0.06 dB apart, less than
            // one velocity step.
            EXPECT_GE (notes[i].velocity, notes[i - 1].velocity) << "hit " << i;
        }
    }
}

// Covers rounding (127 x 0.56 = 71.1 gives 71) and both limits: 0.127 and 0 are raised to 1, so
// the note still sounds, and 254 is held at 127.
TEST (BuildMidiFile, VelocityIsTheLevelScaledAndNeverZero)
{
    EXPECT_EQ (BuildMidiFile::velocityForLevel (1.0), 127);
    EXPECT_EQ (BuildMidiFile::velocityForLevel (0.56), 71);
    EXPECT_EQ (BuildMidiFile::velocityForLevel (0.001), 1);
    EXPECT_EQ (BuildMidiFile::velocityForLevel (0.0), 1);
    EXPECT_EQ (BuildMidiFile::velocityForLevel (2.0), 127);
}

TEST (BuildMidiFile, NotesOfASixtyFourthRollNeverOverlap)
{
    BuildShape roll;
    roll.lengthBeats = 4.0;
    roll.startBeats = 0.0625;
    roll.endBeats = 0.0625;
    const auto midi = BuildMidiFile::createFile (roll, GrooveSettings {}, 0.0f, testBpm);

    juce::MidiMessageSequence sequence (*midi.getTrack (0));
    // Counts open notes in event order, not by time alone: where a note ends on the tick at which
    // the next begins, its note-off must come first or the count is 1 at the note-on.
    int sounding = 0, notes = 0;
    for (const auto* event : sequence)
    {
        if (event->message.isNoteOn())
        {
            ++notes;
            EXPECT_EQ (sounding, 0) << "at tick " << event->message.getTimeStamp();
            ++sounding;
        }
        else if (event->message.isNoteOff())
            --sounding;
    }
    // 4 beats / 0.0625 = 64 hits, 60 ticks apart.
    EXPECT_EQ (notes, 64);
}

// An empty build is no error: writing succeeds and the file can still be parsed.
TEST (BuildMidiFile, ABuildWithNoHitsGivesAFileWithNoNotes)
{
    BuildShape nothing;
    nothing.lengthBeats = 0.5 / 960.0;  // shorter than one display step: no hits at all
    const auto midi = BuildMidiFile::createFile (nothing, GrooveSettings {}, 0.0f, testBpm);

    TestFiles files;
    const auto file = files.directory().getChildFile ("empty.mid");
    ASSERT_EQ (BuildMidiFile::writeFile (midi, file), juce::String());

    ReadBack back (file);
    ASSERT_TRUE (back.readOk);
    EXPECT_TRUE (back.noteOns().empty());
}

TEST (BuildMidiFile, AnUnwritableFileGivesAMessage)
{
    TestFiles files;
    // An ordinary file stands where a folder is needed, so creating a child must fail whatever
    // permissions the tests run with.
    const auto blocker = files.directory().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto message = BuildMidiFile::writeFile (BuildMidiFile::createFile ({}, {}, 0.0f, testBpm),
                                                   blocker.getChildFile ("build.mid"));
    EXPECT_TRUE (message.startsWith ("Cannot write the MIDI file")) << message;
}
} // namespace

namespace
{
/** Runs the render tool (the built bundle in a real host) for a MIDI file and returns it. */
juce::File midiFromRenderTool (const TestFiles& files, const juce::StringArray& settings)
{
    const auto written = files.directory().getChildFile ("tool.mid");
    // Each argument is a separate string, so a value with a space, such as "length=2 bars",
    // reaches the tool whole without quotes.
    juce::StringArray commandLine { KESTROVE_RENDER_TOOL, "--midi-out", written.getFullPathName() };
    commandLine.addArray (settings);

    juce::ChildProcess tool;
    // ASSERT macros cannot be used in a function that returns a value. The failure is recorded and
    // an empty file returned, from which the callers then read no notes.
    if (! tool.start (commandLine))
    {
        ADD_FAILURE() << "cannot start the render tool";
        return {};
    }
    // Output is drained before the wait: a tool blocked on a full pipe would never exit. The wait
    // then makes sure the exit code is final.
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    EXPECT_EQ (tool.getExitCode(), 0u) << output;
    EXPECT_FALSE (output.contains (".wav")) << "no audio without --out: " << output;
    return written;
}

// Notes are compared first because they show which hit differs; the byte comparison after them
// also covers tempo, note lengths and the file's end. So bpm must equal the tempo the tool ran
// with.
void expectSameNotes (const juce::File& fromTool, KestroveProcessor& processor, double bpm, const TestFiles& files)
{
    // A name other than the tool's, as both files share the folder.
    const auto expected = files.directory().getChildFile ("expected.mid");
    ASSERT_EQ (BuildMidiFile::writeFile (BuildMidiFile::createFile (processor.readBuildShape(), processor.readGroove(),
                                                                    processor.readParameter ("startLevel"), bpm),
                                         expected),
               juce::String());

    const auto toolNotes = ReadBack (fromTool).noteOns();
    const auto expectedNotes = ReadBack (expected).noteOns();
    ASSERT_EQ (toolNotes.size(), expectedNotes.size());
    for (size_t i = 0; i < toolNotes.size(); ++i)
    {
        EXPECT_EQ (toolNotes[i].tick, expectedNotes[i].tick) << i;
        EXPECT_EQ (toolNotes[i].velocity, expectedNotes[i].velocity) << i;
    }

    juce::MemoryBlock toolBytes, expectedBytes;
    ASSERT_TRUE (fromTool.loadFileAsData (toolBytes));
    ASSERT_TRUE (expected.loadFileAsData (expectedBytes));
    EXPECT_TRUE (toolBytes == expectedBytes) << "the same file, byte for byte";
}

TEST (BuildMidiFile, TheRenderToolWritesTheSameFileForTheSameSettings)
{
    TestFiles files;
    const auto written = midiFromRenderTool (files, { "--set", "fills=100", "--set", "length=2 bars", "--set", "altLevel=-9",
                                                      "--set", "skips=40", "--bpm", "128" });

    KestroveProcessor processor;
    setPlain (processor, "fills", 100);
    // Index 1 is the choice the tool is given as the text "2 bars".
    setPlain (processor, "length", 1);
    setPlain (processor, "altLevel", -9);
    setPlain (processor, "skips", 40);
    expectSameNotes (written, processor, 128.0, files);
    // The bare two-bar build has 4 + 4 + 4 + 8 = 20 main hits, so more than 20 notes shows that
    // fills reached the file, even with some hits skipped.
    EXPECT_GT (ReadBack (written).noteOns().size(), (size_t) 20);
}

// Needs no tempo, since ticks and velocities do not depend on it. The tool is held to fixed
// numbers here, not to a file made by the same code.
TEST (BuildMidiFile, TheRenderToolsFileOfTheDefaultBuildIsOnTheGridAndRises)
{
    TestFiles files;
    const auto notes = ReadBack (midiFromRenderTool (files, {})).noteOns();
    const auto expected = defaultBuildTicks();
    ASSERT_EQ (notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i].tick, expected[i]) << "hit " << i;
    EXPECT_EQ (notes.front().velocity, 23);
    EXPECT_EQ (notes.back().velocity, 126);
}

TEST (BuildMidiFile, TheRenderToolWritesTheSameFileForTheSameProgram)
{
    TestFiles files;
    const auto written = midiFromRenderTool (files, { "--program", "Groove Fill 8", "--bpm", "90" });

    KestroveProcessor processor;
    processor.setCurrentProgram (9);
    // The tool picks the program by name and the processor by index; this ties the two together,
    // so a reordered program list fails here and not as a puzzling note difference.
    ASSERT_EQ (processor.getProgramName (9), "Groove Fill 8");
    expectSameNotes (written, processor, 90.0, files);
}

TEST (BuildMidiFile, TheRenderToolWritesTheSameFileForAProgramWithSettingsOnTop)
{
    TestFiles files;
    const auto written = midiFromRenderTool (files, { "--program", "Groove Fill 8", "--set", "length=2 bars", "--set",
                                                      "fills=100", "--set", "altLevel=-9", "--bpm", "128" });

    KestroveProcessor processor;
    // The program comes first and the settings after it, so that they replace the program's values
    // and not the other way round.
    processor.setCurrentProgram (9);
    setPlain (processor, "length", 1);
    setPlain (processor, "fills", 100);
    setPlain (processor, "altLevel", -9);
    expectSameNotes (written, processor, 128.0, files);
}
} // namespace
