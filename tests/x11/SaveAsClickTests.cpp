// A click on a drag source for real: the editor in a window of its own on a private X server,
// the pointer driven through the XTest extension. A press and a release without a movement ask
// for a file by "Save as..." (the test stands in for the chooser); a press that becomes a drag
// does not. The sources are buttons to a screen reader, whose handler needs a window.

#include "KestroveProcessor.h"
#include "X11TestMain.h"
#include "X11Wake.h"
#include "XTestPointer.h"
#include "editor/KestroveEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
struct SaveAsClick : ::testing::Test
{
    void SetUp() override
    {
        if (x11test::serverProblem().isNotEmpty())
            GTEST_SKIP() << x11test::serverProblem();

        folder = x11test::freshTestFolder();
        ASSERT_TRUE (folder.isDirectory());
        setenv ("KESTROVE_SETTINGS_DIR", folder.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);

        processor = std::make_unique<KestroveProcessor>();
        processor->parameters.getParameter ("length")->setValueNotifyingHost (0.0f);  // 1 bar: a short render
        editor = std::make_unique<KestroveEditor> (*processor);
        editor->exporter.folder = folder.getChildFile ("Kestrove");
        editor->askForSaveFile = [this] (const juce::String& title, const juce::File&, const juce::String& pattern,
                                         std::function<void (const juce::File&)> answer)
        {
            asked.add (title + " " + pattern);
            answers.push_back (std::move (answer));
        };
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (300);
        ASSERT_TRUE (editor->isShowing());
        ASSERT_TRUE (pointer.isOpen());
    }

    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    /** Points at the source and presses, once the window has seen the pointer come in. */
    bool pressOn (juce::Component& source)
    {
        pointer.moveTo (source.getScreenBounds().getCentre());
        if (! pumpUntil ([&] { return source.isMouseOver(); }))
            return false;

        pointer.button (true);
        return pumpUntil ([&] { return source.isMouseButtonDown(); });
    }

    /** Presses and releases on the spot; true once the source heard the release. */
    bool clickOn (juce::Component& source)
    {
        if (! pressOn (source))
            return false;

        pointer.button (false);
        return pumpUntil ([&] { return ! source.isMouseButtonDown(); });
    }

    /** The message loop, waking the framework to its X events now and then (X11Wake). */
    void pumpFor (int milliseconds) { wake.pumpFor (editor.get(), milliseconds); }

    bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
    {
        return wake.pumpUntil (editor.get(), condition, timeoutMs);
    }

    juce::File folder;
    std::unique_ptr<KestroveProcessor> processor;
    std::unique_ptr<KestroveEditor> editor;
    juce::StringArray asked;  ///< each question's title and pattern
    std::vector<std::function<void (const juce::File&)>> answers;
    static constexpr int pointerStepMs = 25;
    XTestPointer pointer { [this] { pumpFor (pointerStepMs); } };
    X11Wake wake;
};

TEST_F (SaveAsClick, AClickAsksForAFileAndADragDoesNot)
{
    // A drag of MIDI out over the empty desktop: it drags, and nothing is asked.
    ASSERT_TRUE (pressOn (editor->midiSource));
    const auto from = editor->midiSource.getScreenBounds().getCentre();
    pointer.glideTo (from, from + juce::Point<int> (12, 0), 4);
    ASSERT_TRUE (pumpUntil ([&] { return editor->exportDragActive; })) << "the drag never started";
    pointer.glideTo (from + juce::Point<int> (12, 0), { 2000, 1200 }, 20);
    pointer.button (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->exportDragActive; })) << "the drag never ended";
    pumpFor (300);
    EXPECT_TRUE (asked.isEmpty()) << asked.joinIntoString (", ");

    // A click on MIDI asks, and the source takes the keyboard focus, as a button does.
    ASSERT_TRUE (clickOn (editor->midiSource));
    ASSERT_TRUE (pumpUntil ([&] { return asked.size() == 1; }));
    EXPECT_EQ (asked[0], "Save as... *.mid");
    EXPECT_TRUE (editor->midiSource.hasKeyboardFocus (false));

    const auto chosenMidi = folder.getChildFile ("clicked.mid");
    answers[0] (chosenMidi);
    EXPECT_TRUE (chosenMidi.existsAsFile());

    // A click on Audio renders and asks; the answer is saved once the render is done.
    ASSERT_TRUE (clickOn (editor->audioSource));
    ASSERT_TRUE (pumpUntil ([&] { return asked.size() == 2; }));
    EXPECT_EQ (asked[1], "Save as... *.wav");
    const auto chosenAudio = folder.getChildFile ("clicked.wav");
    answers[1] (chosenAudio);
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->exporter.isRendering() && chosenAudio.existsAsFile(); }, 30000));
    EXPECT_EQ (BuildExporter::fingerprintIn (chosenAudio), BuildExporter::fingerprintOf (editor->exporter.currentRequest()));
    EXPECT_TRUE (editor->exportMessage.isEmpty()) << editor->exportMessage;
}

TEST_F (SaveAsClick, TheSourcesAreButtonsToAScreenReaderWhosePressSaves)
{
    for (auto* source : { &editor->audioSource, &editor->midiSource })
    {
        auto* handler = source->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
        EXPECT_EQ (handler->getTitle(), source->getText());
        EXPECT_EQ (handler->getHelp(), source->getTooltip());
        EXPECT_TRUE (handler->getHelp().contains ("Save as..."));

        const int before = asked.size();
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        EXPECT_EQ (asked.size(), before + 1) << source->getText();

        source->grabKeyboardFocus();
        EXPECT_TRUE (pumpUntil ([&] { return source->hasKeyboardFocus (false); })) << source->getText();
    }

    EXPECT_EQ (asked.joinIntoString (", "), "Save as... *.wav, Save as... *.mid");
}
} // namespace
