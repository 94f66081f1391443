#include "BuildAudioRender.h"
#include "EditorTestSupport.h"
#include "engine/BuildMidiFile.h"

#include <gtest/gtest.h>

namespace editor_tests
{
namespace
{
using Kind = BuildExporter::Kind;

/** Runs the editor's timer until the audio render has finished, as the 30 Hz timer would. */
bool waitForRender (KestroveEditor& editor)
{
    constexpr int longestWaitMs = 60000;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) longestWaitMs;
    while (editor.exporter.isRendering() && juce::Time::getMillisecondCounter() < end)
    {
        juce::Thread::sleep (5);
        editor.timerCallback();
    }
    return ! editor.exporter.isRendering();
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

struct BuildDragOut : EditorFixture
{
    // CTest runs the tests at once, so each has a folder of its own.
    BuildDragOut()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        editor->exporter.folder = scratchFolder ("drag-out-" + juce::String (test->name())).getChildFile ("Kestrove");
    }
};

TEST_F (BuildDragOut, CaptionAndSourcesSitInTheFreeAreaUnderTheStatusLine)
{
    EXPECT_EQ (editor->getWidth(), 1312);
    EXPECT_EQ (editor->getHeight(), 588);
    EXPECT_EQ (editor->dragCaption.getText(), "DRAG THE BUILD");
    EXPECT_EQ (editor->audioSource.getText(), "Audio");
    EXPECT_EQ (editor->midiSource.getText(), "MIDI");
    EXPECT_TRUE (editor->audioSource.getTooltip().contains ("WAV"));
    EXPECT_TRUE (editor->midiSource.getTooltip().contains ("MIDI"));

    // Below the status line, above the separator at 404, inside the SOUND column.
    const juce::Rectangle<int> freeArea (800, 326, editor->getWidth() - 820, 404 - 326);
    for (auto* added : { (juce::Component*) &editor->dragCaption, (juce::Component*) &editor->audioSource,
                         (juce::Component*) &editor->midiSource })
    {
        EXPECT_TRUE (added->isVisible());
        EXPECT_TRUE (freeArea.contains (added->getBounds())) << added->getBounds().toString();

        for (auto* other : editor->getChildren())
        {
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
    EXPECT_TRUE (pixelIs (image, box.getRight() - 6, box.getCentreY(), Palette::control));
    EXPECT_GT (countPixels (image, box, Palette::text, 40), 10) << "the caption is drawn";
    EXPECT_GT (countPixels (image, editor->midiSource.getBounds(), Palette::text, 40), 10);
}

TEST_F (BuildDragOut, ARenderShowsItsProgressOnTheBox)
{
    const auto box = editor->audioSource.getBounds();
    const auto progressColour = over (Palette::control, Palette::pink.withAlpha (0.35f));
    const auto leftHalf = box.withWidth (box.getWidth() / 2).reduced (2);
    const auto rightHalf = leftHalf.withX (box.getCentreX() + 2);

    EXPECT_EQ (countPixels (render(), leftHalf, progressColour), 0);

    editor->audioSource.setProgress (0.5f);
    const auto image = render();
    EXPECT_GT (countPixels (image, leftHalf, progressColour), leftHalf.getWidth() * 4) << "the filled half";
    EXPECT_EQ (countPixels (image, rightHalf, progressColour), 0) << "the half still to come";
}

TEST_F (BuildDragOut, MidiDragWritesTheDisplaysBuildNamedAfterProgramAndTempo)
{
    setPlain ("fills", 100);
    tick();

    const auto file = editor->buildFileForDrag (Kind::midi);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.mid");
    EXPECT_EQ (file.getParentDirectory(), editor->exporter.folder);
    EXPECT_TRUE (editor->exportMessage.isEmpty());

    juce::MidiFile midi;
    juce::FileInputStream stream (file);
    ASSERT_TRUE (midi.readFrom (stream));
    int notes = 0;
    for (const auto* event : *midi.getTrack (0))
        notes += event->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (notes, (int) editor->displayHits.size());

    // The same build again: the same file. Another build: a file of its own, the first kept.
    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), file);
    setPlain ("fills", 20);
    const auto other = editor->buildFileForDrag (Kind::midi);
    EXPECT_NE (other, file);
    EXPECT_TRUE (other.getFileName().startsWith ("Kestrove Classic Trance 8 140bpm"));
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (BuildDragOut, AudioPressRendersInTheBackgroundWithProgressAndOnlyOnce)
{
    setPlain ("length", 0);
    editor->buildSourcePressed (Kind::audio);
    ASSERT_TRUE (editor->exporter.isRendering());
    EXPECT_GE (editor->audioSource.getProgress(), 0.0f) << "the box shows the progress";
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), juce::File()) << "nothing to drag before the file exists";
    EXPECT_FALSE (editor->buildSourceDragged (Kind::audio)) << "the drag waits for the render";

    editor->buildSourcePressed (Kind::audio);  // a second press while rendering starts nothing new
    EXPECT_EQ (filesIn (editor->exporter.folder).size(), 1);

    ASSERT_TRUE (waitForRender (*editor));
    EXPECT_LT (editor->audioSource.getProgress(), 0.0f);
    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;

    const auto file = editor->buildFileForDrag (Kind::audio);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.wav");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0) << "no host rate known yet";
    BuildAudioRender::Settings settings;
    EXPECT_GT ((juce::int64) reader->lengthInSamples, BuildAudioRender::buildSamples (processor->readBuildShape(), settings));

    // The playing instance played nothing and its settings are untouched.
    EXPECT_EQ (processor->hitsTriggered, 0);
    EXPECT_EQ (plain ("trigger"), 0.0f);

    // Pressing again on the same build renders nothing new.
    editor->buildSourcePressed (Kind::audio);
    EXPECT_FALSE (editor->exporter.isRendering());
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), file);
}

TEST_F (BuildDragOut, ClosingTheEditorWhileRenderingStopsTheRenderAndLeavesNoFile)
{
    setPlain ("length", 5);  // 32 bars: far longer to render than the test waits
    editor->buildSourcePressed (Kind::audio);
    ASSERT_TRUE (editor->exporter.isRendering());
    const auto folder = editor->exporter.folder;
    EXPECT_EQ (filesIn (folder).size(), 1);

    editor.reset();
    EXPECT_EQ (filesIn (folder).size(), 0);
}

TEST_F (BuildDragOut, AnUnwritableFolderGivesAMessageAndNoDrag)
{
    const auto blocker = scratchFolder ("drag-out-blocked").getChildFile ("a file, not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    editor->exporter.folder = blocker.getChildFile ("Kestrove");

    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), juce::File());
    EXPECT_TRUE (editor->exportMessage.startsWith ("Cannot export the build")) << editor->exportMessage;
    EXPECT_EQ (editor->currentStatusLine().text, editor->exportMessage);
    EXPECT_EQ (editor->currentStatusLine().colour, Palette::red);

    editor->exportMessage.clear();
    editor->buildSourcePressed (Kind::audio);
    EXPECT_FALSE (editor->exporter.isRendering());
    EXPECT_TRUE (editor->exportMessage.startsWith ("Cannot export the build"));
    EXPECT_EQ (editor->buildFileForDrag (Kind::audio), juce::File());

    // A load or Clear brings the status line back to the sample.
    editor->clearLoadedSample();
    EXPECT_TRUE (editor->exportMessage.isEmpty());
}

TEST_F (BuildDragOut, OldFilesGoOnTheNextDragButNeverTheOneHandedOut)
{
    const auto folder = editor->exporter.folder;
    ASSERT_TRUE (folder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    auto make = [&] (const char* name, int minutesOld)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("x");
        file.setLastModificationTime (now - juce::RelativeTime::minutes (minutesOld));
        return file;
    };
    const auto old = make ("Kestrove Old 140bpm.wav", 11);
    const auto recent = make ("Kestrove Recent 140bpm.mid", 9);
    const auto notOurs = make ("notes.txt", 60);
    const auto handedOutBefore = make ("Kestrove Classic Trance 8 140bpm.mid", 30);

    // The MIDI file of this build is the one that was handed out long ago: it is handed out
    // again (under a fresh name, since its request is unknown) and the old ones go.
    const auto file = editor->buildFileForDrag (Kind::midi);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (old.existsAsFile());
    EXPECT_TRUE (recent.existsAsFile());
    EXPECT_TRUE (notOurs.existsAsFile());
    EXPECT_FALSE (handedOutBefore.existsAsFile());
    EXPECT_GE (file.getLastModificationTime(), now - juce::RelativeTime::seconds (5));

    // Handing out a file marks it fresh, so the next clearing keeps it.
    file.setLastModificationTime (now - juce::RelativeTime::minutes (20));
    EXPECT_EQ (editor->buildFileForDrag (Kind::midi), file);
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (BuildDragOut, OwnDragIsNotOfferedAsASample)
{
    const auto wav = writeWav (scratchFolder ("drag-out-own").getChildFile ("build.wav"));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ wav.getFullPathName() }));
    editor->exportDragActive = true;
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ wav.getFullPathName() }));
}

TEST (BuildExporterNames, NamesAreLegalFileNamesOfTheFolder)
{
    EXPECT_EQ (BuildExporter::baseNameFor ("Classic Trance 8", 140.0f), "Kestrove Classic Trance 8 140bpm");
    EXPECT_EQ (BuildExporter::baseNameFor ("Big Room 4", 128.5f), "Kestrove Big Room 4 128.5bpm");

    const auto hostile = BuildExporter::baseNameFor ("../../etc/passwd:*?", 120.0f);
    EXPECT_FALSE (hostile.containsAnyOf ("/\\:*?\"<>|")) << hostile;
    const juce::File folder ("/tmp/Kestrove");
    EXPECT_EQ (folder.getChildFile (hostile + ".mid").getParentDirectory(), folder);
}
} // namespace
} // namespace editor_tests
