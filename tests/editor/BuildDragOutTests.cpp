/*
 * Checks that the editor hands its build to a drag as a WAV or MIDI file, that files already in
 * the export folder are reused or left alone, and that each file gets a fitting name. For audio, a
 * press starts a background render into the exporter's folder, and buildFileForDrag has a file to
 * give only once that render is done; MIDI needs no press, as the file is written when it is asked
 * for. An empty File means there is nothing to drag, with the reason, if there is one, in
 * exportMessage, which the status line shows. The tests of names need no editor: they ask
 * baseNameFor about a bare processor.
 */
#include "BuildAudioRender.h"
#include "EditorTestSupport.h"
#include "engine/BuildMidiFile.h"

#include <gtest/gtest.h>

namespace editor_tests
{
namespace
{
using Kind = BuildExporter::Kind;

// Looks at the folder itself and not below it. JUCE lists hidden files too unless told otherwise,
// so a render's scratch file counts here, while namesInFolder leaves it out.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

/** The editor with a home folder of the test's own, whose music folder takes the exports. */
struct BuildDragOut : EditorFixture
{
    /** The file a drag of this kind hands out now, for an audio drag after its press's render. */
    juce::File dragOut (Kind kind)
    {
        // Only audio has to be pressed and waited for. If the wait fails, the caller gets an empty
        // File, for which existsAsFile is false.
        if (kind == Kind::audio)
        {
            editor->buildSourcePressed (Kind::audio);
            if (! waitForRender (*editor))
                return {};
        }
        return editor->buildFileForDrag (kind);
    }

    /** What a user sees in the export folder: its files' names, sorted (the scratch files of a
        render that runs are hidden). */
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        for (const auto& file : filesIn (editor->exporter.folder))
            if (! file.getFileName().startsWith ("."))
                names.add (file.getFileName());
        // A folder lists its files in no promised order, so the joined names could not be compared
        // unsorted. A space sorts before a full stop, which puts "140bpm (2).mid" ahead of
        // "140bpm.mid".
        names.sort (false);
        return names;
    }
};

TEST_F (BuildDragOut, CaptionAndSourcesSitInTheFreeAreaUnderTheStatusLine)
{
    // The size is pinned first because the free area below is given in fixed coordinates: with a
    // width of 1312 it runs from x 800 to 1292 and from y 326 to 404.
    EXPECT_EQ (editor->getWidth(), 1312);
    EXPECT_EQ (editor->getHeight(), 588);
    EXPECT_EQ (editor->dragCaption.getText(), "DRAG THE BUILD");
    EXPECT_EQ (editor->audioSource.getText(), "Audio");
    EXPECT_EQ (editor->midiSource.getText(), "MIDI");
    EXPECT_TRUE (editor->audioSource.getTooltip().contains ("WAV"));
    EXPECT_TRUE (editor->midiSource.getTooltip().contains ("MIDI"));

    // Below the status line, above the separator at 404, inside the SOUND column.
    const juce::Rectangle<int> freeArea (800, 326, editor->getWidth() - 820, 404 - 326);
    // The casts give the braced list one element type; pointers to different component classes
    // would not deduce to one.
    for (auto* added : { (juce::Component*) &editor->dragCaption, (juce::Component*) &editor->audioSource,
                         (juce::Component*) &editor->midiSource })
    {
        EXPECT_TRUE (added->isVisible());
        EXPECT_TRUE (freeArea.contains (added->getBounds())) << added->getBounds().toString();

        for (auto* other : editor->canvas.getChildren())
        {
            // The three new components are left out, as each would intersect itself. Hidden
            // components may share the space, and edges that merely touch do not count as
            // intersecting.
            const bool isNew = other == &editor->dragCaption || other == &editor->audioSource || other == &editor->midiSource;
            if (! isNew && other->isVisible())
            {
                EXPECT_FALSE (other->getBounds().intersects (added->getBounds())) << other->getName();
            }
        }
    }
    EXPECT_FALSE (editor->statusArea().intersects (editor->dragCaption.getBounds()));
}

TEST_F (BuildDragOut, TheSourcesAreDrawnInTheEditorsLook)
{
    const auto image = render();
    const auto box = editor->audioSource.getBounds();
    // A point close to the right edge at mid-height, where the plain background is expected and
    // not the caption.
    EXPECT_TRUE (pixelIs (image, box.getRight() - 6, box.getCentreY(), Palette::control));
    EXPECT_GT (countPixels (image, box, Palette::text, 40), 10) << "the caption is drawn";
    EXPECT_GT (countPixels (image, editor->midiSource.getBounds(), Palette::text, 40), 10);
}

TEST_F (BuildDragOut, ARenderShowsItsProgressOnTheBox)
{
    const auto box = editor->audioSource.getBounds();
    // The expected colour is worked out the way the box should show it, pink at 35 percent over
    // the control colour, so a change to either palette entry carries through to the test.
    const auto progressColour = over (Palette::control, Palette::pink.withAlpha (0.35f));
    // Two strips of equal width that keep 2 pixels away from the border and from the middle, where
    // the fill ends at one half. For a box 100 wide starting at 0, the left strip covers 2 to 48
    // and the right one 52 to 98.
    const auto leftHalf = box.withWidth (box.getWidth() / 2).reduced (2);
    const auto rightHalf = leftHalf.withX (box.getCentreX() + 2);

    // The count without progress has to be zero, or the pixels found later would not prove that
    // setProgress drew them.
    EXPECT_EQ (countPixels (render(), leftHalf, progressColour), 0);

    editor->audioSource.setProgress (0.5f);
    const auto image = render();
    // More than four full rows of the strip, which leaves room for the caption to cover part of
    // the fill.
    EXPECT_GT (countPixels (image, leftHalf, progressColour), leftHalf.getWidth() * 4) << "the filled half";
    EXPECT_EQ (countPixels (image, rightHalf, progressColour), 0) << "the half still to come";
}

TEST_F (BuildDragOut, ExportsGoToAKestroveFolderInTheUsersMusicFolderMadeOnFirstUse)
{
   #if JUCE_LINUX
    EXPECT_EQ (editor->exporter.folder, home.exportFolder()) << "~/Music/Kestrove";
   #else
    // Here the default location is asked of usersFolder and only compared with the system's music
    // folder, since the test's home folder does not decide it on these platforms.
    EXPECT_EQ (ExportFolder::usersFolder(),
               juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kestrove"));
   #endif
    // Making the editor must not create the folder; the first export below does, here a MIDI one.
    EXPECT_FALSE (editor->exporter.folder.exists()) << "nothing is made before the first export";

    const auto file = editor->buildFileForDrag (Kind::midi);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), editor->exporter.folder);
}

#if JUCE_LINUX
TEST_F (BuildDragOut, TheMusicFolderIsTheOneTheUsersDirectoriesName)
{
    // A user whose music folder is elsewhere, as xdg-user-dirs keeps it.
    const auto tunes = home.folder().getChildFile ("My Tunes");
    ASSERT_TRUE (tunes.createDirectory());
    ASSERT_TRUE (home.folder().getChildFile (".config").createDirectory());
    // The entry holds $HOME unexpanded and a space inside quotes, so the reader of this file has
    // to deal with both to arrive at the folder made above.
    ASSERT_TRUE (home.folder().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/My Tunes\"\n"));

    // A fresh exporter, because the folder is settled when an exporter is made and the fixture's
    // editor was there before this file was written.
    BuildExporter exporter (*processor);
    EXPECT_EQ (exporter.folder, tunes.getChildFile ("Kestrove"));
}
#endif

TEST_F (BuildDragOut, MidiDragWritesTheDisplaysBuildNamedForWhatItIs)
{
    const auto file = editor->buildFileForDrag (Kind::midi);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.mid") << "the sound is the program's";
    EXPECT_TRUE (editor->exportMessage.isEmpty());

    juce::MidiFile midi;
    juce::FileInputStream stream (file);
    ASSERT_TRUE (midi.readFrom (stream));
    int notes = 0;
    // isNoteOn is false for a note-on of velocity 0, so an event that only ends a note is not
    // counted as a hit.
    for (const auto* event : *midi.getTrack (0))
        notes += event->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (notes, (int) editor->displayHits.size());

    // The same build again: the same file. Edited, the build is described; a second build of
    // that description takes the next number, and the files made before all stay.
    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), file);
    // The fills value is not part of the name, so 100 and 20 give the same description with
    // different contents. 100 takes the plain name, 20 finds it held by another build and becomes
    // (2), and going back to 100 must return the first file and not make a (3).
    setPlain ("fills", 100);
    const auto edited = editor->buildFileForDrag (Kind::midi);
    EXPECT_EQ (edited.getFileName(), "Kestrove 909 8 bars 1-4 to 1-32 140bpm.mid");
    setPlain ("fills", 20);
    const auto second = editor->buildFileForDrag (Kind::midi);
    EXPECT_EQ (second.getFileName(), "Kestrove 909 8 bars 1-4 to 1-32 140bpm (2).mid");
    setPlain ("fills", 100);
    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), edited) << "found again by what it holds";

    EXPECT_EQ (namesInFolder().joinIntoString (" | "), "Kestrove 909 8 bars 1-4 to 1-32 140bpm (2).mid | "
                                                       "Kestrove 909 8 bars 1-4 to 1-32 140bpm.mid | "
                                                       "Kestrove Classic Trance 8 140bpm.mid");
}

TEST_F (BuildDragOut, AudioPressRendersInTheBackgroundWithProgressAndOnlyOnce)
{
    // Length 0 is one bar, as the file's name below shows, which keeps the render short.
    setPlain ("length", 0);
    editor->buildSourcePressed (Kind::audio);
    ASSERT_TRUE (editor->exporter.isRendering());
    // Progress is zero or more while a render runs and negative when there is none, which the
    // check after the wait relies on.
    EXPECT_GE (editor->audioSource.getProgress(), 0.0f) << "the box shows the progress";
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), juce::File()) << "nothing to drag before the file exists";
    // False means the gesture has not been used up, so a drag can still begin when the file is
    // ready. Once no render is running, the answer is true even if there was no file to drag.
    EXPECT_FALSE (editor->buildSourceDragged (Kind::audio)) << "the drag waits for the render";

    editor->buildSourcePressed (Kind::audio);  // a second press while rendering starts nothing new
    // The single file is the running render's scratch file; a second render would have added
    // another.
    EXPECT_EQ (filesIn (editor->exporter.folder).size(), 1);

    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_LT (editor->audioSource.getProgress(), 0.0f);
    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;

    const auto file = editor->buildFileForDrag (Kind::audio);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm.wav");
    EXPECT_EQ (namesInFolder().joinIntoString (" | "), file.getFileName());
    EXPECT_EQ (filesIn (editor->exporter.folder).size(), 1) << "no scratch file is left";
    // The fingerprint is stored in the file itself and read back here. Finding a build again
    // depends on it matching the one worked out from the current settings.
    EXPECT_EQ (BuildExporter::fingerprintIn (file), BuildExporter::fingerprintOf (editor->exporter.currentRequest()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0) << "no host rate known yet";
    BuildAudioRender::Settings settings;
    // The file must be longer than the build's own sample count, so a render cut off exactly at
    // the build's end fails here.
    EXPECT_GT ((juce::int64) reader->lengthInSamples, BuildAudioRender::buildSamples (processor->readBuildShape(), settings));

    // The playing instance played nothing and its settings are untouched.
    EXPECT_EQ (processor->hitsTriggered, 0);
    EXPECT_EQ (plain ("trigger"), 0.0f);

    // Pressing again on the same build renders nothing new.
    editor->buildSourcePressed (Kind::audio);
    EXPECT_FALSE (editor->exporter.isRendering());
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), file);
}

TEST_F (BuildDragOut, ASettingChangedWhileRenderingIsSaidAndTheDragWaitsForANewPress)
{
    setPlain ("length", 0);
    editor->buildSourcePressed (Kind::audio);
    ASSERT_TRUE (editor->exporter.isRendering());

    // Changed after the press, so the running render still belongs to the old decay. The press
    // that follows does not restart it; the mismatch is reported when the render ends.
    setPlain ("decay", 400);
    editor->buildSourcePressed (Kind::audio);  // the new settings' press, during the first render
    ASSERT_TRUE (waitForRender (*editor));

    EXPECT_EQ (editor->exportMessage, "Settings changed while rendering: press again");
    EXPECT_EQ (editor->currentStatusLine().text, editor->exportMessage);
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), juce::File()) << "the render is of the settings before";
    // No render is left to wait for, so the gesture counts as handled although no drag began. The
    // failed attempt must also leave the message standing.
    EXPECT_TRUE (editor->buildSourceDragged (Kind::audio));
    EXPECT_FALSE (editor->exportDragActive);
    EXPECT_EQ (editor->exportMessage, "Settings changed while rendering: press again") << "still said";

    // The press asked for renders the settings the user hears, and the drag hands them out.
    const auto file = dragOut (Kind::audio);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (BuildExporter::fingerprintIn (file), BuildExporter::fingerprintOf (editor->exporter.currentRequest()));
    EXPECT_TRUE (editor->exportMessage.isEmpty());
}

TEST_F (BuildDragOut, ClosingTheEditorWhileRenderingStopsTheRenderAndLeavesNoFile)
{
    setPlain ("length", 5);  // 32 bars: far longer to render than the test waits
    editor->buildSourcePressed (Kind::audio);
    ASSERT_TRUE (editor->exporter.isRendering());
    // A copy, because the exporter that owns the folder's path goes away with the editor.
    const auto folder = editor->exporter.folder;
    EXPECT_EQ (filesIn (folder).size(), 1);

    // The folder is checked straight after this with no wait, so destroying the editor has to end
    // the render and remove its scratch file before it returns.
    editor.reset();
    EXPECT_EQ (filesIn (folder).size(), 0);
}

TEST_F (BuildDragOut, AnUnwritableFolderGivesAMessageAndNoDrag)
{
    // The music folder's place is taken by a file, so the export folder cannot be made.
   #if JUCE_LINUX
    const auto blocker = home.folder().getChildFile ("Music");
   #else
    const auto blocker = editor->exporter.folder.getParentDirectory();
   #endif
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    // Makes sure the file really stands where the export folder's parent should be; otherwise the
    // failures below would prove nothing.
    ASSERT_EQ (editor->exporter.folder.getParentDirectory(), blocker);

    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), juce::File());
    EXPECT_EQ (editor->exportMessage, "Cannot export the build: the folder " + editor->exporter.folder.getFullPathName()
                                          + " cannot be written");
    EXPECT_EQ (editor->currentStatusLine().text, editor->exportMessage);
    EXPECT_EQ (editor->currentStatusLine().colour, Palette::red);
    // Contrast with a drag during a render, which returns false: this failure is final for the
    // gesture, so it is not tried again as the mouse moves on.
    EXPECT_TRUE (editor->buildSourceDragged (Kind::midi)) << "the gesture had its attempt";
    EXPECT_FALSE (editor->exportDragActive) << "and no drag";

    // Emptied so that the message checked next can only come from the audio press, which must fail
    // at once without starting a render.
    editor->exportMessage.clear();
    editor->buildSourcePressed (Kind::audio);
    EXPECT_FALSE (editor->exporter.isRendering());
    EXPECT_TRUE (editor->exportMessage.startsWith ("Cannot export the build"));
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), juce::File());

    // A load or Clear brings the status line back to the sample.
    editor->clearLoadedSample();
    EXPECT_TRUE (editor->exportMessage.isEmpty());
}

TEST_F (BuildDragOut, NothingInTheFolderIsEverDeleted)
{
    // Files that earlier drags handed to a host, hours ago, and one of the user's own.
    const auto folder = editor->exporter.folder;
    ASSERT_TRUE (folder.createDirectory());
    // Whole seconds, which every file system keeps exactly.
    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    // The part below a second is dropped before five hours are taken off: a time ending in 123
    // milliseconds loses those 123 and then 18,000,000 more.
    const juce::Time longAgo (now - now % 1000 - 5 * 3600 * 1000);
    juce::Array<juce::File> earlier;
    for (const char* name : { "Kestrove Old 140bpm.wav", "Kestrove Old 140bpm.mid", "Kestrove Classic Trance 8 140bpm.mid",
                              "Kestrove 909 1 bar 1-4 to 1-32 140bpm.wav", "notes.txt" })
    {
        auto file = folder.getChildFile (name);
        // Each file holds its own name as its text, so the loop at the end can tell an overwritten
        // file by comparing its contents with its name.
        ASSERT_TRUE (file.replaceWithText (name));
        ASSERT_TRUE (file.setLastModificationTime (longAgo));
        earlier.add (file);
    }

    setPlain ("length", 0);
    const auto audio = dragOut (Kind::audio);
    const auto midi = dragOut (Kind::midi);
    ASSERT_TRUE (audio.existsAsFile());
    ASSERT_TRUE (midi.existsAsFile());
    // The file already there carries no matching fingerprint, so it is treated as someone else's
    // and the export moves on to (2).
    EXPECT_EQ (audio.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm (2).wav") << "the name was taken by another file";
    // No number here: the WAV with the same base name does not take the name from a MIDI file.
    EXPECT_EQ (midi.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm.mid");

    for (const auto& file : earlier)
    {
        EXPECT_EQ (file.loadFileAsString(), file.getFileName()) << "kept as it was: " << file.getFileName();
        EXPECT_EQ (file.getLastModificationTime(), longAgo) << file.getFileName();
    }

    EXPECT_EQ (namesInFolder().size(), earlier.size() + 2);
    editor.reset();  // closing the editor takes nothing away either
    // Unlike the count before it, this one includes hidden files, so it also shows that no scratch
    // file stays behind.
    EXPECT_EQ (filesIn (folder).size(), earlier.size() + 2);
}

TEST_F (BuildDragOut, TheSameBuildInALaterSessionGetsTheFileMadeForItBefore)
{
    setPlain ("length", 0);
    setPlain ("snareType", 3);  // "Clap"
    const auto audio = dragOut (Kind::audio);
    const auto midi = dragOut (Kind::midi);
    ASSERT_TRUE (audio.existsAsFile());
    ASSERT_TRUE (midi.existsAsFile());
    // Kept to show later that the file was found and not written again under the same name.
    const auto audioWritten = audio.getLastModificationTime();

    // The project is opened again: a new instance restored from its state, a new editor.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    // The editor goes first because it holds a reference to the processor that the next line
    // replaces.
    editor.reset();
    processor = std::make_unique<KestroveProcessor>();
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    editor = std::make_unique<KestroveEditor> (*processor);
   #if ! JUCE_LINUX
    // The new editor brings a new exporter with the default folder, so it has to be pointed at the
    // test's folder again, before the press looks there for the file.
    editor->exporter.folder = home.exportFolder();
   #endif

    editor->buildSourcePressed (Kind::audio);
    EXPECT_FALSE (editor->exporter.isRendering()) << "nothing to render: the build's file is there";
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), audio);
    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), midi);
    EXPECT_EQ (audio.getLastModificationTime(), audioWritten);
    EXPECT_EQ (namesInFolder().size(), 2);

    // Another tempo is another build.
    processor->hostTempo.store (128.0f);
    const auto other = dragOut (Kind::audio);
    EXPECT_EQ (other.getFileName(), "Kestrove Clap 1 bar 1-4 to 1-32 128bpm.wav");
}

TEST_F (BuildDragOut, ADifferentBuildUnderATakenNameGetsTheNextNumber)
{
    setPlain ("length", 0);
    const auto first = dragOut (Kind::audio);
    // The three values of space share one base name, so the files are numbered in the order they
    // are made: the starting value gets the plain name, 80 gets (2) and 60 gets (3).
    setPlain ("space", 80);  // not in the name, but another sound
    const auto second = dragOut (Kind::audio);
    setPlain ("space", 60);
    const auto third = dragOut (Kind::audio);

    EXPECT_EQ (first.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm.wav");
    EXPECT_EQ (second.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm (2).wav");
    EXPECT_EQ (third.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm (3).wav");
    EXPECT_NE (BuildExporter::fingerprintIn (first), BuildExporter::fingerprintIn (second));

    // Back to the second build while all three files exist. The search has to look through the
    // numbered files as well; checking only the plain name would lead to a needless (4).
    setPlain ("space", 80);
    editor->buildSourcePressed (Kind::audio);
    EXPECT_FALSE (editor->exporter.isRendering());
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), second) << "found again by its fingerprint";
}

TEST_F (BuildDragOut, OwnDragIsNotOfferedAsASample)
{
    // The same path is accepted before the flag is set and refused after it, so it is
    // exportDragActive that decides and not the file or where it lies.
    const auto wav = writeWav (scratchFolder ("drag-out-own").getChildFile ("build.wav"));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ wav.getFullPathName() }));
    editor->exportDragActive = true;
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ wav.getFullPathName() }));
}

/** A processor with parameters set on top of a program, for its file's name. */
struct NameCase
{
    const char* expected;
    int program;
    // Applied in this order after the program is chosen, as values on the parameter's own scale,
    // such as 3 for the snare type "Clap".
    std::vector<std::pair<const char*, float>> settings;
    float bpm = 140.0f;
};

class BuildExporterNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (BuildExporterNames, AFileIsNamedForTheProgramOrForTheBuild)
{
    KestroveProcessor processor;
    // The program comes first, so that the settings are edits of it. A setting that is refused
    // stops the case before its name is compared.
    processor.setCurrentProgram (GetParam().program);
    for (const auto& [id, value] : GetParam().settings)
        ASSERT_TRUE (processor.setParameterNotifyingHost (id, value)) << id;

    EXPECT_EQ (BuildExporter::baseNameFor (processor, GetParam().bpm), GetParam().expected);
}

// An unedited program gives its own name; a value that differs switches to sound, length, start
// rate, end rate and tempo, even for a parameter the name does not show, such as tune. Setting a
// value the program already has is no edit. The two rates have separate scales: startRate 0 is 1-1
// while endRate 0 is 1-8. Tempo keeps a fraction only if it has one, as in 128.5 against 140.
// Cases are labelled by index because GoogleTest allows only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P (
    Cases, BuildExporterNames,
    ::testing::Values (NameCase { "Kestrove Classic Trance 8 140bpm", 0, {} },
                       NameCase { "Kestrove Big Room 4 128.5bpm", 1, {}, 128.5f },
                       NameCase { "Kestrove Clap Build 4 140bpm", 7, { { "snareType", 3 } } },  // the program's own value
                       NameCase { "Kestrove 909 8 bars 1-4 to 1-32 140bpm", 0, { { "fills", 10 } } },
                       NameCase { "Kestrove 909 8 bars 1-4 to 1-32 140bpm", 0, { { "tune", 1 } } },
                       NameCase { "Kestrove Clap 4 bars 1-4 to 1-16 140bpm", 7, { { "space", 20 } } },
                       NameCase { "Kestrove Snare + clap 1 bar 1-16 to 1-64 140bpm", 0,
                                  { { "snareType", 5 }, { "length", 0 }, { "startRate", 4 }, { "endRate", 3 } } },
                       NameCase { "Kestrove 909 32 bars 1-1 to 1-8 70bpm", 0,
                                  { { "length", 5 }, { "startRate", 0 }, { "endRate", 0 } }, 70.0f },
                       // "Sample" without a sample plays the 909.
                       NameCase { "Kestrove 909 8 bars 1-4 to 1-32 140bpm", 0, { { "snareType", 6 } } }),
    [] (const auto& testCase) { return "Case" + std::to_string (testCase.index); });

// The restored processor never has setCurrentProgram called on it, so its saved state alone must
// be enough for it to count as program 3 without edits.
TEST (BuildExporterNamesOfState, AProgramRestoredFromAProjectKeepsItsName)
{
    KestroveProcessor saved;
    saved.setCurrentProgram (3);
    juce::MemoryBlock state;
    saved.getStateInformation (state);

    KestroveProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (BuildExporter::baseNameFor (restored, 140.0f), "Kestrove Smooth Accel 8 140bpm");
}

TEST (BuildExporterNamesOfState, APlayingSampleNamesTheBuildAndStaysALegalNameOfTheFolder)
{
    const auto folder = scratchFolder ("export-names");
    KestroveProcessor processor;
    // loadSample returns an empty string on success and otherwise a message, which this comparison
    // would print.
    ASSERT_EQ (processor.loadSample (writeWav (folder.getChildFile ("Big Snare.wav"))), juce::String());
    EXPECT_EQ (BuildExporter::baseNameFor (processor, 140.0f), "Kestrove Big Snare 8 bars 1-4 to 1-32 140bpm");

#if ! JUCE_WINDOWS  // where a file's name may hold these
    ASSERT_EQ (processor.loadSample (writeWav (folder.getChildFile ("..:etc*passwd?<1>|\\x.wav"))), juce::String());
#endif
    // On Windows the second sample is not loaded, so this name still comes from "Big Snare" and
    // the checks below hold for an ordinary name.
    const auto hostile = BuildExporter::baseNameFor (processor, 120.0f);
    EXPECT_FALSE (hostile.containsAnyOf ("/\\:*?\"<>|")) << hostile;
    const ExportFolder exports (folder.getChildFile ("Kestrove"));
    // A separator or a leading ".." that got through into the name could make the path resolve to
    // another folder, so the numbered file's parent is compared with the export folder itself.
    EXPECT_EQ (exports.numberedFile (hostile, ".mid", 3).getParentDirectory(), exports.getLocation());
}
} // namespace
} // namespace editor_tests
