// The editor's drag sources for real: the editor in a window of its own on a private X server,
// the pointer driven through the XTest extension, and a separate program that takes drops by
// the X drag-and-drop protocol (kestrove-xdnd-target), as a DAW's window would. The test reads
// back the file the target was given.

#include "KestroveProcessor.h"
#include "X11TestMain.h"
#include "X11Wake.h"
#include "XTestPointer.h"
#include "editor/KestroveEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>

namespace
{
/** The editor on the desktop, as a host shows it, and the XDND target beside it. */
struct ExternalDrag : ::testing::Test
{
    static constexpr int targetSize = 300;
    const juce::Point<int> targetCentre { 2800, 250 };  ///< right of the editor at any size

    void SetUp() override
    {
        if (x11test::serverProblem().isNotEmpty())
            GTEST_SKIP() << x11test::serverProblem();

        folder = x11test::freshTestFolder();
        ASSERT_TRUE (folder.isDirectory());

        // The plug-in's per-user settings (the size a window opens at) in this test's folder.
        setenv ("KESTROVE_SETTINGS_DIR", folder.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);

        processor = std::make_unique<KestroveProcessor>();
        editor = std::make_unique<KestroveEditor> (*processor);
        editor->exporter.folder = folder.getChildFile ("Kestrove");
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (300);
        ASSERT_TRUE (editor->isShowing());

        received = folder.getChildFile ("received.txt");
        target = std::make_unique<juce::ChildProcess>();
        ASSERT_TRUE (target->start (juce::StringArray { KESTROVE_XDND_TARGET, received.getFullPathName(),
                                                        juce::String (targetCentre.x - targetSize / 2),
                                                        juce::String (targetCentre.y - targetSize / 2),
                                                        juce::String (targetSize) },
                                    0));
        const auto ready = received.getSiblingFile (received.getFileName() + ".ready");
        ASSERT_TRUE (pumpUntil ([&] { return ready.exists(); })) << "the drop target did not come up";
        ASSERT_TRUE (pointer.isOpen());
    }

    void TearDown() override
    {
        if (target != nullptr && target->isRunning())
            target->kill();
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    /** Waits for the target to take the drop and returns the one file it was given. */
    juce::File droppedFile()
    {
        EXPECT_TRUE (pumpUntil ([&] { return ! target->isRunning(); })) << "the drop never reached the target";
        EXPECT_EQ (target->getExitCode(), 0u);

        const auto lines = juce::StringArray::fromLines (received.loadFileAsString().trim());
        EXPECT_EQ (lines.size(), 1) << received.loadFileAsString();
        return lines.isEmpty() ? juce::File() : juce::File (lines[0]);
    }

    /** Points at the source and presses, once the editor's window has seen the pointer come
        in; true when the source heard the press. */
    bool pressOn (juce::Component& source)
    {
        pointer.moveTo (source.getScreenBounds().getCentre());
        if (! pumpUntil ([&] { return source.isMouseOver(); }))
            return false;

        pointer.button (true);
        return pumpUntil ([&] { return source.isMouseButtonDown(); });
    }

    /** From the source, past the threshold, over to the target and let go once the target has
        said it takes the drop (and its word has had a moment to reach the source). */
    void dragTo (juce::Point<int> from)
    {
        pointer.glideTo (from, from + juce::Point<int> (12, 0), 4);
        pointer.glideTo (from + juce::Point<int> (12, 0), targetCentre, 20);
        pointer.glideTo (targetCentre, targetCentre + juce::Point<int> (6, 6), 3);
        const auto accepting = received.getSiblingFile (received.getFileName() + ".accepting");
        EXPECT_TRUE (pumpUntil ([&] { return accepting.exists(); })) << "the target never heard the drag";
        pumpFor (200);
        pointer.button (false);
    }

    /** The message loop, waking the framework to its X events now and then (X11Wake). */
    void pumpFor (int milliseconds) { wake.pumpFor (editor.get(), milliseconds); }

    bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
    {
        return wake.pumpUntil (editor.get(), condition, timeoutMs);
    }

    /** The user's choice of a zoom, once the window on the desktop has taken the new size. */
    void zoomTo (float percent)
    {
        editor->setZoomPercent (percent);
        const auto size = EditorZoom::windowBounds (percent);
        ASSERT_TRUE (pumpUntil ([&] { return editor->getScreenBounds().getWidth() == size.getWidth(); }));
        pumpFor (200);
    }

    /** Drags a knob up by a distance on the screen and lets go; returns every parameter's
        change, by ID (nothing for the ones that did not move). */
    std::map<juce::String, float> dragKnobUp (juce::Slider& knob, int screenPixels)
    {
        std::map<juce::String, float> before;
        for (auto* parameter : processor->getParameters())
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                before[withId->paramID] = processor->readParameter (withId->paramID);

        const auto centre = knob.getScreenBounds().getCentre();
        pointer.moveTo (centre);
        EXPECT_TRUE (pumpUntil ([&] { return knob.isMouseOver(); }));
        pointer.button (true);
        EXPECT_TRUE (pumpUntil ([&] { return knob.isMouseButtonDown(); }));
        pointer.glideTo (centre, centre - juce::Point<int> (0, screenPixels), 10);
        pointer.button (false);
        EXPECT_TRUE (pumpUntil ([&] { return ! knob.isMouseButtonDown(); }));

        std::map<juce::String, float> changes;
        for (const auto& [id, value] : before)
            if (const float now = processor->readParameter (id); now != value)
                changes[id] = now - value;
        return changes;
    }

    /** A press on "Audio" that starts the render, held until the file is there, then the drag
        over to the target; returns the file the target was given. */
    juce::File dragAudioOut()
    {
        processor->parameters.getParameter ("length")->setValueNotifyingHost (0.0f);  // 1 bar
        editor->timerCallback();

        const auto request = editor->exporter.currentRequest();
        EXPECT_EQ (editor->exporter.readyFile (request), juce::File());

        if (! pressOn (editor->audioSource))
        {
            ADD_FAILURE() << "the press never reached the source";
            return {};
        }
        // The press alone starts the render; a bar's render may be done before it is looked at.
        EXPECT_TRUE (editor->exporter.isRendering()
                     || editor->exporter.readyFile (request) != juce::File());

        // Still held: the drag waits for the file, then goes with the next movement.
        EXPECT_TRUE (pumpUntil ([&] { return ! editor->exporter.isRendering(); }, 30000));
        dragTo (editor->audioSource.getScreenBounds().getCentre());
        return droppedFile();
    }

    juce::File folder, received;
    std::unique_ptr<KestroveProcessor> processor;
    std::unique_ptr<KestroveEditor> editor;
    std::unique_ptr<juce::ChildProcess> target;
    /** Each pointer event is given a moment of the message loop to be handled. */
    static constexpr int pointerStepMs = 25;
    XTestPointer pointer { [this] { pumpFor (pointerStepMs); } };
    X11Wake wake;
};

TEST_F (ExternalDrag, MidiIsDroppedOnAnotherApplication)
{
    processor->parameters.getParameter ("fills")->setValueNotifyingHost (1.0f);
    editor->timerCallback();

    ASSERT_TRUE (pressOn (editor->midiSource));
    dragTo (editor->midiSource.getScreenBounds().getCentre());

    const auto file = droppedFile();
    EXPECT_EQ (file.getFileName(), "Kestrove 909 8 bars 1-4 to 1-32 140bpm.mid");
    EXPECT_EQ (file.getParentDirectory(), editor->exporter.folder);

    juce::MidiFile midi;
    juce::FileInputStream stream (file);
    ASSERT_TRUE (midi.readFrom (stream));
    int notes = 0;
    for (const auto* event : *midi.getTrack (0))
        notes += event->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (notes, (int) editor->displayHits.size());
    EXPECT_GT (notes, 80) << "fills 100 % adds ghost hits";

    EXPECT_TRUE (pumpUntil ([&] { return ! editor->exportDragActive; })) << "the source heard that the drop is done";
    EXPECT_EQ (processor->hitsTriggered, 0) << "the playing instance played nothing";
}

TEST_F (ExternalDrag, AudioIsRenderedWhileHeldThenDropped)
{
    const auto file = dragAudioOut();
    EXPECT_EQ (file.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm.wav");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
}

TEST_F (ExternalDrag, AtZoom150APressOnAudioStartsTheSameExport)
{
    zoomTo (150.0f);
    ASSERT_EQ (editor->getScreenBounds().getWidth(), 1968);
    ASSERT_EQ (editor->audioSource.getScreenBounds().getWidth(), 120) << "the source is zoomed with the window";

    const auto file = dragAudioOut();
    EXPECT_EQ (file.getFileName(), "Kestrove 909 1 bar 1-4 to 1-32 140bpm.wav");
    EXPECT_EQ (file.getParentDirectory(), editor->exporter.folder);
    EXPECT_GT (file.getSize(), 100000);
}

TEST_F (ExternalDrag, AtZoom150AKnobDragChangesWhatItDoesAt100)
{
    // The same drag in the layout's own pixels: 40 on the screen at 100 %, 60 at 150 %.
    auto& decay = editor->snareKnobs[3].slider;
    const auto atFullSize = dragKnobUp (decay, 40);
    ASSERT_EQ (atFullSize.size(), 1u);
    ASSERT_EQ (atFullSize.begin()->first, "decay");

    processor->setParameterNotifyingHost ("decay", processor->readParameter ("decay") - atFullSize.at ("decay"));
    pumpFor (100);
    zoomTo (150.0f);
    const auto zoomed = dragKnobUp (decay, 60);
    ASSERT_EQ (zoomed.size(), 1u);
    ASSERT_EQ (zoomed.begin()->first, "decay");
    std::cout << "decay moved by " << atFullSize.at ("decay") << " ms at 100 % and by " << zoomed.at ("decay") << " ms at 150 %" << std::endl;
    EXPECT_NEAR (zoomed.at ("decay"), atFullSize.at ("decay"), std::abs (atFullSize.at ("decay")) * 0.02f);
}

TEST_F (ExternalDrag, ARightClickOnTheBackgroundOpensTheZoomMenuAtTheWindowsScale)
{
    zoomTo (150.0f);
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();

    // Between the RHYTHM row and the display: the canvas itself.
    const auto onBackground = editor->canvas.localPointToGlobal (juce::Point<int> (700, 214));
    ASSERT_EQ (editor->canvas.getComponentAt (juce::Point<int> (700, 214)), &editor->canvas);
    pointer.moveTo (onBackground);
    pointer.button (true, 3);
    pointer.button (false, 3);

    juce::Component* menu = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != editor.get() && window->isShowing()
                                                           && dynamic_cast<juce::TooltipWindow*> (window) == nullptr)
                menu = window;
        return menu != nullptr && desktop.getNumComponents() > windowsBefore;
    })) << "no menu opened";
    EXPECT_FLOAT_EQ (menu->getDesktopScaleFactor(), 1.5f) << "drawn at the window's zoom, like the combo boxes' menus";

    // Its last item is 200 %; a click on it sizes the window.
    const auto menuArea = menu->getScreenBounds();
    pumpFor (300);  // the framework ignores a click that comes at once after the menu opened
    pointer.moveTo ({ menuArea.getCentreX(), menuArea.getBottom() - 12 });
    pumpFor (100);
    pointer.button (true);
    pointer.button (false);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 2624; })) << editor->getWidth();
    EXPECT_EQ (processor->editorZoomPercent.load(), 200.0f);
}
} // namespace
