// Saving the build by a click on its source, with the chooser answered by the test: the editor
// asks through askForSaveFile, and the test plays the user's part (a file, or a cancel).

#include "EditorTestSupport.h"
#include "editor/AtomicFileSave.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace editor_tests
{
namespace
{
using Kind = BuildExporter::Kind;

// A file that is missing or cannot be read gives an empty block, not an error, and two empty
// blocks compare equal. That is why the click test asserts that both files exist before it
// compares their bytes.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Every file in a folder, hidden ones (a temporary file left behind) included. */
juce::StringArray allNamesIn (const juce::File& folder)
{
    // The search does not go into subfolders, and a folder that does not exist gives an empty
    // list. The cancel test relies on that for MIDI, where the export folder is never made.
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());
    // The file system promises no order, so the names are sorted (case-sensitive) to let tests
    // compare whole lists.
    names.sort (false);
    return names;
}

/** A mouse event on a source, as the framework delivers it. */
juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // The press point is fixed at the component's centre, which is also where pressAndRelease
    // starts. An event at centre + 5 therefore reports an offset of 5 pixels from its mouse-down,
    // as a real drag would.
    const auto down = component.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, down, now, 1, dragged);
}

// One call of the editor's chooser hook, kept so that the test can reply later, or not at all.
// Calling `answer` with a file means the user chose it; calling it with an empty juce::File means
// a cancel.
struct Question
{
    juce::String title;
    juce::File offered;
    juce::String pattern;
    std::function<void (const juce::File&)> answer;
};

/** The editor with its chooser answered by the test. */
struct BuildSaveAs : EditorFixture
{
    BuildSaveAs()
    {
        // The hook is replaced before a test can click, so a click records a Question instead of
        // opening a native dialog. It returns at once without an answer, which leaves the test
        // free to change settings, wait for the render or close the editor first.
        editor->askForSaveFile = [this] (const juce::String& title, const juce::File& offered, const juce::String& pattern,
                                         std::function<void (const juce::File&)> answer)
        {
            questions.push_back ({ title, offered, pattern, std::move (answer) });
        };
        setPlain ("length", 0);  // 1 bar: a short render
    }

    BuildDragSource& source (Kind kind) { return kind == Kind::audio ? editor->audioSource : editor->midiSource; }

    /** A press on the source, moved by `distance` pixels, and the release. */
    void pressAndRelease (Kind kind, float distance)
    {
        // With a distance of 0 no mouseDrag is sent and the release is marked as not dragged: a
        // clean click. A positive distance sends one mouseDrag, even below the threshold, so it is
        // left to the source to decide whether the press was a drag.
        auto& box = source (kind);
        const auto centre = box.getLocalBounds().getCentre().toFloat();
        box.mouseDown (mouseEventOn (box, centre, false));
        if (distance > 0.0f)
            box.mouseDrag (mouseEventOn (box, centre + juce::Point<float> (distance, 0.0f), true));
        box.mouseUp (mouseEventOn (box, centre + juce::Point<float> (distance, 0.0f), distance > 0.0f));
    }

    void click (Kind kind) { pressAndRelease (kind, 0.0f); }

    /** What the drag of the same build hands out, for the audio after its render. */
    juce::File dragFile (Kind kind)
    {
        if (kind == Kind::audio)
        {
            // Audio has to be pressed and rendered before there is a file to hand out, while MIDI
            // is made on request. When the build is already rendered, the press reuses it.
            editor->buildSourcePressed (Kind::audio);
            EXPECT_TRUE (waitForRender (*editor));
        }
        return editor->buildFileForDrag (kind);
    }

    // In the order asked: a test that clicks twice finds the second click's question at index 1,
    // and earlier ones stay answerable.
    std::vector<Question> questions;
    // Named after the running test, so files left by one test cannot turn up in the folder listing
    // of another.
    const juce::File chosenFolder = scratchFolder ("save-as-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

const char* extensionOf (Kind kind) { return kind == Kind::audio ? ".wav" : ".mid"; }

// Adds the parameter to the shared fixture, so that each TEST_P below runs once for audio and once
// for MIDI. The plain fixture stays without a parameter because the TEST_F cases at the end use it
// directly.
class BuildSaveAsKinds : public BuildSaveAs, public ::testing::WithParamInterface<Kind>
{
};

TEST_P (BuildSaveAsKinds, AClickSavesTheDragsBytesToTheChosenFile)
{
    const Kind kind = GetParam();
    click (kind);
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Save as...");
    EXPECT_EQ (questions[0].pattern, juce::String ("*") + extensionOf (kind));
    EXPECT_EQ (questions[0].offered, editor->exporter.folder.getChildFile (juce::String ("Kestrove 909 1 bar 1-4 to 1-32 140bpm")
                                                                          + extensionOf (kind)));

    const auto chosen = chosenFolder.getChildFile (juce::String ("my build") + extensionOf (kind));
    if (kind == Kind::audio)
    {
        // The press of the click started the render, shown on the box; the file is written when it ends.
        ASSERT_TRUE (editor->exporter.isRendering());
        EXPECT_GE (editor->audioSource.getProgress(), 0.0f);
        // The answer comes while the render is still running, so the editor has to remember the
        // chosen file and write it later. MIDI has nothing to wait for and is written inside the
        // answer call.
        questions[0].answer (chosen);
        EXPECT_FALSE (chosen.exists()) << "nothing before the render is done";
        ASSERT_TRUE (waitForRender (*editor));
    }
    else
    {
        questions[0].answer (chosen);
        EXPECT_FALSE (editor->exporter.folder.exists()) << "a MIDI save makes nothing in the export folder";
    }

    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;
    ASSERT_TRUE (chosen.existsAsFile());
    EXPECT_EQ (allNamesIn (chosenFolder).joinIntoString (" | "), chosen.getFileName()) << "no temporary file is left";

    // Fetched after the save on purpose: for MIDI, asking for the drag's file is what creates the
    // export folder, and the check above needs that folder to be absent.
    const auto dragged = dragFile (kind);
    ASSERT_TRUE (dragged.existsAsFile());
    EXPECT_EQ (bytesOf (chosen), bytesOf (dragged)) << "the same bytes as the drag's file";

    // Again, once the build is ready: saved at once, over the file the user agreed to replace.
    ASSERT_TRUE (chosen.replaceWithText ("an older file"));
    click (kind);
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_FALSE (editor->exporter.isRendering()) << "nothing to render again";
    // On the first click the name was free and merely proposed. Now the build's file exists under
    // that name, and the chooser must offer it again instead of moving on to a "(2)" name.
    EXPECT_EQ (questions[1].offered, dragged) << "the chooser offers the build's file";
    questions[1].answer (chosen);
    EXPECT_EQ (bytesOf (chosen), bytesOf (dragged));
    EXPECT_EQ (allNamesIn (chosenFolder).size(), 1);
}

TEST_P (BuildSaveAsKinds, EnterAndSpaceAndAScreenReadersPressDoWhatAClickDoes)
{
    const Kind kind = GetParam();
    auto& box = source (kind);
    EXPECT_TRUE (box.getWantsKeyboardFocus());
    EXPECT_TRUE (box.getTooltip().contains ("Save as...")) << box.getTooltip();
    EXPECT_EQ (box.getTitle(), box.getText());

    // An unhandled key must return false, so that the framework can pass it on to the parent or
    // the host.
    EXPECT_FALSE (box.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Save as...");
    EXPECT_EQ (editor->exporter.isRendering(), kind == Kind::audio) << "the key's press renders as the mouse's does";
    // The first question is still open here. A second press asks again on its own, and for audio
    // it does so while the render runs.
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (questions.size(), 2u);

    const auto chosen = chosenFolder.getChildFile (juce::String ("by key") + extensionOf (kind));
    questions[1].answer (chosen);
    // For MIDI no render was started; the wait has to return true in that case too, which lets
    // both kinds share these lines.
    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_TRUE (chosen.existsAsFile());
}

TEST_P (BuildSaveAsKinds, ADragDragsAndAsksNothing)
{
    const Kind kind = GetParam();
    if (kind == Kind::audio)
    {
        // Let go while the render still runs: the drag had nothing to hand out yet, and it was
        // no click either.
        pressAndRelease (kind, (float) BuildDragSource::dragThresholdPixels + 9.0f);
        ASSERT_TRUE (editor->exporter.isRendering());
        EXPECT_TRUE (questions.empty());
        ASSERT_TRUE (waitForRender (*editor));  // now the drag hands it out at once
    }

    // For audio this is the second drag, made with the render finished. For MIDI it is the first,
    // since there is no render to wait for.
    pressAndRelease (kind, (float) BuildDragSource::dragThresholdPixels + 9.0f);
    EXPECT_TRUE (questions.empty()) << "a press that became a drag opens no chooser";
    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;
    EXPECT_TRUE (editor->buildFileForDrag (kind).existsAsFile()) << "the drag had its file";

    // A hand that shakes a little under the threshold still clicks.
    pressAndRelease (kind, (float) BuildDragSource::dragThresholdPixels - 1.0f);
    EXPECT_EQ (questions.size(), 1u);
}

TEST_P (BuildSaveAsKinds, ANameTypedWithoutItsExtensionGetsItUnlessThatNameIsTaken)
{
    const Kind kind = GetParam();
    const auto typed = chosenFolder.getChildFile ("riser");
    const auto completed = chosenFolder.getChildFile (juce::String ("riser") + extensionOf (kind));

    click (kind);
    ASSERT_EQ (questions.size(), 1u);
    // The answer "riser" has no extension and "riser.wav" (or "riser.mid") is free, so the
    // extension is added and nothing is created under the bare name.
    questions[0].answer (typed);
    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_TRUE (completed.existsAsFile());
    EXPECT_FALSE (typed.exists());

    // "riser.wav" is another file now: the answer "riser" (the name the user agreed to
    // replace) is taken as typed, and the other file is left alone.
    ASSERT_TRUE (completed.replaceWithText ("another file"));
    click (kind);
    ASSERT_EQ (questions.size(), 2u);
    questions[1].answer (typed);
    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_TRUE (typed.existsAsFile());
    EXPECT_EQ (completed.loadFileAsString(), "another file");
}

TEST_P (BuildSaveAsKinds, ACancelledChooserChangesNothing)
{
    const Kind kind = GetParam();
    click (kind);
    ASSERT_EQ (questions.size(), 1u);
    // The press has already started the audio render, which adds a file to the export folder when
    // it ends. Waiting before the listing is taken keeps that file from looking like a result of
    // the cancel.
    ASSERT_TRUE (waitForRender (*editor));
    const auto exportsBefore = allNamesIn (editor->exporter.folder);

    questions[0].answer (juce::File());
    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_TRUE (editor->exportMessage.isEmpty());
    // No save may stay queued after a cancel, or a later render could write to a file nobody
    // chose.
    EXPECT_TRUE (editor->pendingAudioSave == nullptr);
    EXPECT_TRUE (allNamesIn (chosenFolder).isEmpty());
    EXPECT_EQ (allNamesIn (editor->exporter.folder), exportsBefore) << "only what the press itself made";
    if (kind == Kind::midi)
    {
        EXPECT_FALSE (editor->exporter.folder.exists());
    }
}

TEST_P (BuildSaveAsKinds, AFileThatCannotBeWrittenIsSaidAndNoneIsLeft)
{
    const Kind kind = GetParam();
    // Its folder's place is taken by a file: nothing can be made there, not even by root.
    const auto blocker = chosenFolder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));
    const auto chosen = blocker.getChildFile (juce::String ("build") + extensionOf (kind));

    click (kind);
    ASSERT_EQ (questions.size(), 1u);
    questions[0].answer (chosen);
    // For audio the write is tried after the render, so the message can be checked only once the
    // wait is over.
    ASSERT_TRUE (waitForRender (*editor));

    EXPECT_EQ (editor->exportMessage, "Cannot save the build: " + chosen.getFullPathName() + " cannot be written");
    // The failure must also reach the user: the status line shows the same text, in red.
    EXPECT_EQ (editor->currentStatusLine().text, editor->exportMessage);
    EXPECT_EQ (editor->currentStatusLine().colour, Palette::red);
    EXPECT_EQ (allNamesIn (chosenFolder).joinIntoString (" | "), "not a folder");
    EXPECT_EQ (blocker.loadFileAsString(), "a file");
}

TEST_P (BuildSaveAsKinds, AFileOfTheExportFolderIsNeverReplaced)
{
    const Kind kind = GetParam();
    const auto folder = editor->exporter.folder;
    ASSERT_TRUE (folder.createDirectory());
    // This is the name the build would take by itself. With it occupied, the export moves on to
    // the same name with "(2)", which the offered file below shows.
    const auto taken = folder.getChildFile (juce::String ("Kestrove 909 1 bar 1-4 to 1-32 140bpm") + extensionOf (kind));
    ASSERT_TRUE (taken.replaceWithText ("dragged into a project hours ago"));

    click (kind);
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].offered.getFileName(), juce::String ("Kestrove 909 1 bar 1-4 to 1-32 140bpm (2)") + extensionOf (kind))
        << "the chooser offers the name the export takes";
    // Agreeing to replace the file in the chooser is not enough inside the export folder: the save
    // is refused with a message, and the old content stays.
    questions[0].answer (taken);  // the user agreed to replace it
    ASSERT_TRUE (waitForRender (*editor));

    EXPECT_EQ (editor->exportMessage,
               "Cannot save the build over " + taken.getFileName() + ": files in the export folder are never replaced");
    EXPECT_EQ (taken.loadFileAsString(), "dragged into a project hours ago");

    // The build's own file there, chosen again: it holds the build already, and stays as it is.
    const auto own = dragFile (kind);
    ASSERT_TRUE (own.existsAsFile());
    // The bytes would be equal after a rewrite as well, so the modification time is what shows
    // that the file was left untouched.
    const auto written = own.getLastModificationTime();
    click (kind);
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_EQ (questions[1].offered, own);
    questions[1].answer (own);
    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;
    EXPECT_EQ (own.getLastModificationTime(), written);
    // The foreign file and the build's own "(2)" file; saving onto itself added no third one.
    EXPECT_EQ (allNamesIn (folder).size(), 2);
}

// The generator gives the runs the suffixes Audio and Midi in place of 0 and 1, so a failure names
// its kind.
INSTANTIATE_TEST_SUITE_P (Sources, BuildSaveAsKinds, ::testing::Values (Kind::audio, Kind::midi),
                          [] (const auto& kind) { return kind.param == Kind::audio ? "Audio" : "Midi"; });

TEST_F (BuildSaveAs, ASettingChangedWhileRenderingSavesNothingAsTheDragRefuses)
{
    click (Kind::audio);
    ASSERT_TRUE (editor->exporter.isRendering());

    // Another build, clicked while the first one renders: its file cannot be the first one's.
    setPlain ("decay", 400);
    // This click asks for the build with decay 400 while the render of the earlier build is still
    // going. When that render ends its result does not match what was asked, so the save is
    // dropped with a message instead of writing the wrong sound.
    click (Kind::audio);
    ASSERT_EQ (questions.size(), 2u);
    const auto chosen = chosenFolder.getChildFile ("changed.wav");
    questions[1].answer (chosen);
    ASSERT_TRUE (waitForRender (*editor));

    EXPECT_EQ (editor->exportMessage, "Settings changed while rendering: press again");
    EXPECT_FALSE (chosen.exists());
    EXPECT_TRUE (editor->pendingAudioSave == nullptr);

    // Pressed again, it saves the build the user hears.
    click (Kind::audio);
    ASSERT_EQ (questions.size(), 3u);
    questions[2].answer (chosen);
    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;
    // The fingerprint is read back from the saved file and compared with the one for the current
    // settings, which shows that the file holds the build with decay 400.
    EXPECT_EQ (BuildExporter::fingerprintIn (chosen), BuildExporter::fingerprintOf (editor->exporter.currentRequest()));
}

TEST_F (BuildSaveAs, ASettingTurnedAfterTheClickStillSavesTheBuildAskedFor)
{
    click (Kind::audio);
    // A copy of the request as it stood at the click, taken before the setting moves, to compare
    // with the file later.
    const auto asked = editor->exporter.currentRequest();
    setPlain ("decay", 400);  // while the chooser is open, with no press
    const auto chosen = chosenFolder.getChildFile ("asked.wav");
    // at() throws when no question was asked, so the test fails cleanly instead of reading past
    // the end.
    questions.at (0).answer (chosen);
    ASSERT_TRUE (waitForRender (*editor));

    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;
    EXPECT_EQ (BuildExporter::fingerprintIn (chosen), BuildExporter::fingerprintOf (asked));
    // Shows that the decay change does alter the fingerprint; without this, the check above would
    // also pass if the two requests looked the same.
    EXPECT_NE (BuildExporter::fingerprintIn (chosen), BuildExporter::fingerprintOf (editor->exporter.currentRequest()));
}

TEST_F (BuildSaveAs, AClickOnAudioAsksNothingWhenTheExportFolderCannotTakeTheRender)
{
   #if JUCE_LINUX
    const auto blocker = home.folder().getChildFile ("Music");
   #else
    const auto blocker = editor->exporter.folder.getParentDirectory();
   #endif
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));

    // The render starts with the press, so a folder that cannot be made is known before the
    // chooser would open. The user gets the message instead of choosing a file that would never be
    // written.
    click (Kind::audio);
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (editor->exportMessage.startsWith ("Cannot export the build")) << editor->exportMessage;

    // MIDI needs no export folder to be saved elsewhere.
    click (Kind::midi);
    ASSERT_EQ (questions.size(), 1u);
    questions[0].answer (chosenFolder.getChildFile ("elsewhere.mid"));
    EXPECT_TRUE (chosenFolder.getChildFile ("elsewhere.mid").existsAsFile());
}

TEST_F (BuildSaveAs, ClosingTheEditorWithTheChooserOpenSavesNothing)
{
    click (Kind::midi);
    ASSERT_EQ (questions.size(), 1u);
    // The answer was moved into the test's list and outlives the editor, as with a dialog that is
    // still open when the host closes the window. Calling it must then do nothing. MIDI is used
    // because its save is written inside the call, so a wrong write would show at once.
    editor.reset();
    questions[0].answer (chosenFolder.getChildFile ("late.mid"));
    EXPECT_FALSE (chosenFolder.getChildFile ("late.mid").exists());
}

TEST (AtomicFileSave, AWriteThatFailsPartWayLeavesTheFileAsItWasAndNoTemporaryFile)
{
    const auto folder = scratchFolder ("atomic-file-save");
    const auto target = folder.getChildFile ("kept.mid");
    ASSERT_TRUE (target.replaceWithText ("the whole old file"));

    // The callback fills a temporary file and reports success. The target is replaced only on
    // true; here false leaves the old content and removes the half-written file.
    EXPECT_FALSE (AtomicFileSave::write (target, [&target] (const juce::File& temporary)
    {
        EXPECT_EQ (temporary.getParentDirectory(), target.getParentDirectory()) << "beside it, so the move is a rename";
        EXPECT_TRUE (temporary.replaceWithText ("half a ne"));
        return false;  // the disk filled up
    }));
    EXPECT_EQ (target.loadFileAsString(), "the whole old file");
    EXPECT_EQ (allNamesIn (folder).joinIntoString (" | "), "kept.mid");

    // Ten is the length of the text without its terminating zero.
    juce::MemoryBlock fresh ("a new file", 10);
    EXPECT_TRUE (AtomicFileSave::writeData (target, fresh));
    EXPECT_EQ (bytesOf (target), fresh);
    EXPECT_EQ (allNamesIn (folder).joinIntoString (" | "), "kept.mid");

    // A missing source must fail before the target is touched, so the bytes from the previous
    // write are still there.
    EXPECT_FALSE (AtomicFileSave::copyFile (folder.getChildFile ("missing.wav"), target));
    EXPECT_EQ (bytesOf (target), fresh);
    EXPECT_FALSE (AtomicFileSave::writeData (folder, fresh)) << "a folder is not replaced by a file";
    EXPECT_TRUE (folder.isDirectory());
}
} // namespace
} // namespace editor_tests
