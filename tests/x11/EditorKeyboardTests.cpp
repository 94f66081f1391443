// The editor for keyboard and screen-reader users, with the editor in a window on the desktop
// (a component has an accessibility handler only there): the accessibility tree a screen reader
// walks, and key presses as the window hands them to the framework (its peer), observed as the
// host observes them (the processor's parameter listeners, gestures included). On Linux the
// window is on the test program's private X server and a click comes through XTest; the same
// file runs in the Windows test program, on Wine's desktop.

#include "KestroveProcessor.h"
#include "editor/KestroveEditor.h"
#include "editor/Palette.h"

#if JUCE_LINUX
 #include "X11TestMain.h"
 #include "XTestPointer.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <ostream>

namespace juce
{
// The framework's one-step message dispatch (the run-loop helpers are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** What the host hears of one parameter: gestures and values, in order. */
struct HostEvent
{
    juce::String id;
    char what;  ///< 'b' gesture begins, 'v' a value, 'e' gesture ends
};

class HostListener : public juce::AudioProcessorListener
{
public:
    explicit HostListener (juce::AudioProcessor& processorToWatch) : processor (processorToWatch) { processor.addListener (this); }
    ~HostListener() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add (index, 'v'); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add (index, 'b'); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (index, 'e'); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** The events of one parameter as a word: "bve" is one whole gesture. */
    juce::String of (const char* id) const
    {
        juce::String word;
        for (auto& event : events)
            if (event.id == id)
                word << juce::String::charToString ((juce::juce_wchar) (unsigned char) event.what);
        return word;
    }

    std::vector<HostEvent> events;

private:
    void add (int index, char what)
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        events.push_back ({ parameter != nullptr ? parameter->paramID : juce::String (index), what });
    }

    juce::AudioProcessor& processor;
};

struct EditorKeyboard : ::testing::Test
{
    void SetUp() override
    {
       #if JUCE_LINUX
        if (x11test::serverProblem().isNotEmpty())
            GTEST_SKIP() << x11test::serverProblem();
       #else
        // Wine's one desktop is shared with the tests that copy the bundle's editor from the
        // screen: this window waits for its turn, under the lock their pictures hold
        // (kestrove_host::DesktopTurn), so that it never shows in one of them.
        constexpr int longestWaitMs = 120000;
        ASSERT_TRUE (desktopTurn.enter (longestWaitMs)) << "the desktop stayed taken";
       #endif
        processor = std::make_unique<KestroveProcessor>();
        editor = std::make_unique<KestroveEditor> (*processor);
        hostWindow.setBounds (editor->getBounds().withPosition (0, 0));
        hostWindow.addAndMakeVisible (*editor);
        hostWindow.addToDesktop (0);
        hostWindow.setVisible (true);
        hostWindow.toFront (true);
        pumpFor (300);
        ASSERT_TRUE (editor->isShowing());
        ASSERT_NE (editor->getPeer(), nullptr);
        host = std::make_unique<HostListener> (*processor);
    }

    void TearDown() override
    {
        host.reset();
        editor.reset();
        hostWindow.removeFromDesktop();
        processor.reset();
       #if JUCE_WINDOWS
        desktopTurn.exit();
       #endif
    }

    void pumpFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }

    template <typename Condition>
    bool pumpUntil (Condition condition, int milliseconds = 3000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        }
        return true;
    }

    /** A key as the window passes it on: to the focused component (or what holds the keyboard). */
    bool press (const juce::KeyPress& key)
    {
        windowHasTheKeyboard();
        const bool used = editor->getPeer()->handleKeyPress (key);
        pumpFor (20);
        return used;
    }

    static juce::KeyPress key (int code, juce::ModifierKeys modifiers = {}) { return { code, modifiers, 0 }; }

    /** The window is the one the system's keyboard goes to, as it is while a user types into it;
        given back to it when something else took it (under Wine another program's window, or
        nothing once a list's menu window closed). The framework then gives the focus back to
        the control that had it. */
    void windowHasTheKeyboard()
    {
        // An open list's menu window holds the keyboard itself; the keys reach it from here.
        auto* peer = editor->getPeer();
        if (! peer->isFocused() && ! menuIsOpen())
        {
            peer->grabFocus();
            pumpUntil ([peer] { return peer->isFocused(); }, 1000);
        }
    }

    /** Focus on a control as a keyboard user leaves it: from the window, Tab by Tab. */
    bool tabTo (juce::Component& control)
    {
        windowHasTheKeyboard();
        editor->grabKeyboardFocus();
        for (int i = 0; i < 80; ++i)
        {
            press (key (juce::KeyPress::tabKey));
            if (juce::Component::getCurrentlyFocusedComponent() == &control)
                return true;
        }
        return false;
    }

    /** A list is open: its menu window holds the keyboard and the mouse (it is modal). */
    static bool menuIsOpen() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

    float plain (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }
    void setPlain (const char* id, float value) { ASSERT_TRUE (processor->setParameterNotifyingHost (id, value)) << id; }

    juce::Image picture() const
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    /** The reading order a sighted user follows, as the test knows it: header, RHYTHM, GROOVE,
        SOUND (with the export sources), BUILD, PUMP, SNARE. */
    std::vector<juce::Component*> readingOrder() const
    {
        auto& e = *editor;
        std::vector<juce::Component*> order { &e.presetBar.previousButton, &e.presetBar.nextButton, &e.presetBar.box,
                                              &e.previewButton };
        for (auto& c : e.rhythmChoices)
            order.push_back (&c.box);
        order.push_back (&e.curveKnob.slider);
        for (auto& c : e.grooveKnobs)
            order.push_back (&c.slider);
        for (auto* c : { (juce::Component*) &e.snareTypeChoice.box, (juce::Component*) &e.loadButton,
                         (juce::Component*) &e.clearButton, (juce::Component*) &e.audioSource,
                         (juce::Component*) &e.midiSource,
                         (juce::Component*) &e.buildKnobs[0].slider, (juce::Component*) &e.buildKnobs[1].slider,
                         (juce::Component*) &e.buildKnobs[2].slider, (juce::Component*) &e.filterTypeChoice.box,
                         (juce::Component*) &e.buildKnobs[3].slider, (juce::Component*) &e.buildKnobs[4].slider,
                         (juce::Component*) &e.pumpRateChoice.box, (juce::Component*) &e.pumpKnobs[0].slider,
                         (juce::Component*) &e.pumpKnobs[1].slider })
            order.push_back (c);
        for (auto& c : e.snareKnobs)
            order.push_back (&c.slider);
        order.push_back (&e.keyTrackButton);
        order.push_back (&e.monoButton);
        return order;
    }

    /** The controls Tab reaches: those that take the focus now (Clear only with a sample). */
    std::vector<juce::Component*> tabStops() const
    {
        std::vector<juce::Component*> stops;
        for (auto* c : readingOrder())
            if (c->getWantsKeyboardFocus() && c->isEnabled())
                stops.push_back (c);
        return stops;
    }

    static juce::String nameOf (juce::Component* c)
    {
        if (c == nullptr)
            return "(none)";
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getTitle().isNotEmpty())
            return handler->getTitle();
        return c->getName().isNotEmpty() ? c->getName() : juce::String ("(untitled)");
    }

   #if JUCE_WINDOWS
    juce::InterProcessLock desktopTurn { "KestroveEditorDesktop" };
   #endif
    std::unique_ptr<KestroveProcessor> processor;
    /** The window the editor sits in, as a host's plug-in window holds it (JUCE's VST3 wrapper
        puts it in a component of its own): when the system's keyboard comes to the window, the
        framework gives it to what is focused inside, or to the editor. With the editor itself
        on the desktop, a focus event that came late gave it to the editor over the control
        just tabbed to. */
    juce::Component hostWindow;
    std::unique_ptr<KestroveEditor> editor;
    std::unique_ptr<HostListener> host;
};

//==============================================================================
struct ControlReading
{
    juce::Component* control;
    juce::AccessibilityRole role;
    const char* title;
    const char* value;  ///< nullptr: not checked here
};

TEST_F (EditorKeyboard, EveryControlHasItsRoleTitleValueAndHelp)
{
    using Role = juce::AccessibilityRole;
    auto& e = *editor;
    const std::vector<ControlReading> table {
        { &e.presetBar.previousButton, Role::button, "Previous preset", nullptr },
        { &e.presetBar.nextButton, Role::button, "Next preset", nullptr },
        { &e.presetBar.box, Role::comboBox, "Preset", nullptr },
        { &e.previewButton, Role::button, "Preview", nullptr },
        { &e.rhythmChoices[0].box, Role::comboBox, "Length", "8 bars" },
        { &e.rhythmChoices[1].box, Role::comboBox, "Start", "1/4" },
        { &e.rhythmChoices[2].box, Role::comboBox, "End", "1/32" },
        { &e.rhythmChoices[3].box, Role::comboBox, "Motion", "Halving steps" },
        { &e.rhythmChoices[4].box, Role::comboBox, "Trigger", "Note length" },
        { &e.curveKnob.slider, Role::slider, "Curve", "0 %" },
        { &e.grooveKnobs[0].slider, Role::slider, "Fills", "0 %" },
        { &e.grooveKnobs[1].slider, Role::slider, "Skips", "0 %" },
        { &e.grooveKnobs[2].slider, Role::slider, "Variation", "1" },
        { &e.grooveKnobs[3].slider, Role::slider, "Alt Level", "0.0 dB" },
        { &e.snareTypeChoice.box, Role::comboBox, "Type", "909" },
        { &e.loadButton, Role::button, "Load...", nullptr },
        { &e.clearButton, Role::button, "Clear", nullptr },
        { &e.buildKnobs[0].slider, Role::slider, "Start Level", "-15.0 dB" },
        { &e.buildKnobs[1].slider, Role::slider, "Pitch Sweep", "+12 st" },
        { &e.buildKnobs[2].slider, Role::slider, "Filter Sweep", "+30 %" },
        { &e.filterTypeChoice.box, Role::comboBox, "Filter Type", "High-pass" },
        { &e.buildKnobs[3].slider, Role::slider, "Space", "35 %" },
        { &e.buildKnobs[4].slider, Role::slider, "Width", "50 %" },
        { &e.pumpRateChoice.box, Role::comboBox, "Rate", "1/4" },
        { &e.pumpKnobs[0].slider, Role::slider, "Depth", "0 %" },
        { &e.pumpKnobs[1].slider, Role::slider, "Punch", "8 %" },
        { &e.snareKnobs[0].slider, Role::slider, "Tune", "0.0 st" },
        { &e.snareKnobs[1].slider, Role::slider, "Colour", "0 %" },
        { &e.snareKnobs[2].slider, Role::slider, "Snap", "50 %" },
        { &e.snareKnobs[3].slider, Role::slider, "Decay", "180 ms" },
        { &e.snareKnobs[4].slider, Role::slider, "Decay Follow", "0 %" },
        { &e.snareKnobs[5].slider, Role::slider, "Humanise", "15 %" },
        { &e.snareKnobs[6].slider, Role::slider, "Output", "0.0 dB" },
        { &e.snareKnobs[7].slider, Role::slider, "Limiter", "0.0 dB" },
        { &e.keyTrackButton, Role::toggleButton, "Key Track", nullptr },
        { &e.monoButton, Role::toggleButton, "Mono", nullptr },
    };

    for (auto& row : table)
    {
        SCOPED_TRACE (row.title);
        auto* handler = row.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), row.role);
        EXPECT_EQ (handler->getTitle(), row.title);
        if (row.value != nullptr)
        {
            ASSERT_NE (handler->getValueInterface(), nullptr);
            EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), row.value);
        }
        // Help is the control's tooltip, word for word.
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (row.control))
        {
            EXPECT_EQ (handler->getHelp(), tip->getTooltip());
        }
        EXPECT_FALSE (handler->getCurrentState().isIgnored());
       #if JUCE_WINDOWS
        // UI Automation is built in: every element has its native counterpart.
        EXPECT_NE (handler->getNativeImplementation(), nullptr);
       #endif
    }

    EXPECT_EQ (e.buildKnobs[0].slider.getAccessibilityHandler()->getHelp(),
               "Level of the first hits; the build rises to full level");
    EXPECT_EQ (e.rhythmChoices[0].box.getAccessibilityHandler()->getHelp(), "How long the build lasts");

    // Toggles report whether they are on, and follow the parameter.
    auto* keyTrack = e.keyTrackButton.getAccessibilityHandler();
    EXPECT_TRUE (keyTrack->getCurrentState().isCheckable());
    EXPECT_FALSE (keyTrack->getCurrentState().isChecked());
    setPlain ("keyTrack", 1.0f);
    pumpFor (50);
    EXPECT_TRUE (keyTrack->getCurrentState().isChecked());
    EXPECT_FALSE (e.monoButton.getAccessibilityHandler()->getCurrentState().isChecked());

    // A value that changes reads anew.
    setPlain ("startLevel", -20.5f);
    pumpFor (50);
    EXPECT_EQ (e.buildKnobs[0].slider.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(), "-20.5 dB");
}

TEST_F (EditorKeyboard, TheDisplayMeterAndStatusLineAreReadable)
{
    auto& e = *editor;
    auto* display = e.buildReadout.getAccessibilityHandler();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getRole(), juce::AccessibilityRole::image);
    EXPECT_EQ (display->getTitle(), "Build");
    EXPECT_EQ (display->getDescription(), "80 hits over 8 bars, 1/4 to 1/32, halving steps, 13.7 s at 140 BPM");

    // Another build: the description follows once the editor has seen the change.
    setPlain ("length", 2.0f);     // 4 bars
    setPlain ("startRate", 3.0f);  // 1/8
    setPlain ("motion", 0.0f);     // even steps
    ASSERT_TRUE (pumpUntil ([&] { return display->getDescription().contains ("4 bars"); }));
    const auto hits = (int) e.displayHits.size();
    EXPECT_EQ (display->getDescription(), juce::String (hits) + " hits over 4 bars, 1/8 to 1/32, even steps, 6.9 s at 140 BPM");

    auto* meter = e.meterReadout.getAccessibilityHandler();
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->getRole(), juce::AccessibilityRole::progressBar);
    EXPECT_EQ (meter->getTitle(), "Gain Reduction");
    ASSERT_NE (meter->getValueInterface(), nullptr);
    EXPECT_TRUE (meter->getValueInterface()->isReadOnly());
    EXPECT_EQ (meter->getValueInterface()->getCurrentValueAsString(), "GR 0.0 dB");
    processor->gainReductionDb.store (-3.0f);
    ASSERT_TRUE (pumpUntil ([&] { return meter->getValueInterface()->getCurrentValueAsString() == "GR 3.0 dB"; }));
    EXPECT_DOUBLE_EQ (meter->getValueInterface()->getCurrentValue(), 3.0);

    auto* status = e.statusReadout.getAccessibilityHandler();
    ASSERT_NE (status, nullptr);
    EXPECT_EQ (status->getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ (status->getTitle(), "Drop your own snare sample anywhere on the plugin");
    setPlain ("snareType", 6.0f);
    ASSERT_TRUE (pumpUntil ([&] { return status->getTitle().startsWith ("No sample loaded"); }));

    // They are there for screen readers only: a click on them reaches the window's background.
    for (auto* readout : { &e.buildReadout, &e.statusReadout, &e.meterReadout })
    {
        EXPECT_EQ (e.getComponentAt (e.getLocalArea (readout, readout->getLocalBounds()).getCentre()), &e.canvas);
        EXPECT_FALSE (readout->getWantsKeyboardFocus());
    }
}

//==============================================================================
TEST_F (EditorKeyboard, TabAndShiftTabGoThroughTheControlsInReadingOrder)
{
    const auto stops = tabStops();
    ASSERT_GE (stops.size(), 34u);

    editor->grabKeyboardFocus();
    for (size_t i = 0; i < stops.size() + 1; ++i)
    {
        ASSERT_TRUE (press (key (juce::KeyPress::tabKey)));
        auto* expected = stops[i % stops.size()];  // past the last, back to the first
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected)
            << "Tab " << i + 1 << " reached " << nameOf (juce::Component::getCurrentlyFocusedComponent())
            << ", expected " << nameOf (expected);
    }

    // Now on the first; Shift+Tab walks back round from the last.
    for (size_t i = 0; i < stops.size(); ++i)
    {
        ASSERT_TRUE (press (key (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier)));
        auto* expected = stops[stops.size() - 1 - i];
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected)
            << "Shift+Tab " << i + 1 << " reached " << nameOf (juce::Component::getCurrentlyFocusedComponent())
            << ", expected " << nameOf (expected);
    }
}

/** A knob's step, and its fine step (Shift), in the parameter's units. */
struct KnobStep
{
    const char* id;
    double step, fine;
};

TEST_F (EditorKeyboard, EveryKnobStepsByItsKeysAsOneGestureEach)
{
    // 1/100 of the range in whole intervals, at least one; the fine step is one interval.
    const std::map<juce::String, KnobStep> steps {
        { "curve", { "curve", 2.0, 1.0 } },           { "startLevel", { "startLevel", 0.4, 0.1 } },
        { "pitchRise", { "pitchRise", 1.0, 1.0 } },   { "filterRise", { "filterRise", 2.0, 1.0 } },
        { "space", { "space", 1.0, 1.0 } },           { "width", { "width", 1.0, 1.0 } },
        { "tune", { "tune", 0.2, 0.1 } },             { "colour", { "colour", 2.0, 1.0 } },
        { "snap", { "snap", 1.0, 1.0 } },             { "decay", { "decay", 8.0, 1.0 } },
        { "decayFollow", { "decayFollow", 1.0, 1.0 } }, { "humanise", { "humanise", 1.0, 1.0 } },
        { "output", { "output", 0.5, 0.1 } },         { "limiter", { "limiter", 0.2, 0.1 } },
        { "pumpDepth", { "pumpDepth", 1.0, 1.0 } },   { "pumpPunch", { "pumpPunch", 1.0, 1.0 } },
        { "fills", { "fills", 1.0, 1.0 } },           { "skips", { "skips", 1.0, 1.0 } },
        { "variation", { "variation", 1.0, 1.0 } },   { "altLevel", { "altLevel", 0.2, 0.1 } },
    };

    auto& e = *editor;
    const std::vector<std::pair<KestroveEditor::KnobControl*, const char*>> knobs {
        { &e.curveKnob, "curve" },          { &e.grooveKnobs[0], "fills" },      { &e.grooveKnobs[1], "skips" },
        { &e.grooveKnobs[2], "variation" }, { &e.grooveKnobs[3], "altLevel" },   { &e.buildKnobs[0], "startLevel" },
        { &e.buildKnobs[1], "pitchRise" },  { &e.buildKnobs[2], "filterRise" },  { &e.buildKnobs[3], "space" },
        { &e.buildKnobs[4], "width" },      { &e.pumpKnobs[0], "pumpDepth" },    { &e.pumpKnobs[1], "pumpPunch" },
        { &e.snareKnobs[0], "tune" },       { &e.snareKnobs[1], "colour" },      { &e.snareKnobs[2], "snap" },
        { &e.snareKnobs[3], "decay" },      { &e.snareKnobs[4], "decayFollow" }, { &e.snareKnobs[5], "humanise" },
        { &e.snareKnobs[6], "output" },     { &e.snareKnobs[7], "limiter" },
    };
    ASSERT_EQ (knobs.size(), steps.size());

    const juce::ModifierKeys shift = juce::ModifierKeys::shiftModifier;
    for (auto [knob, id] : knobs)
    {
        const auto& step = steps.at (id);
        SCOPED_TRACE (id);

        // From the middle of the range, on a whole fine step.
        const auto range = knob->slider.getRange();
        const double middle = range.getStart() + std::round (range.getLength() / 2.0 / step.fine) * step.fine;
        setPlain (step.id, (float) middle);
        pumpFor (10);
        ASSERT_TRUE (tabTo (knob->slider));

        struct Press { juce::KeyPress key; double change; };
        const std::vector<Press> presses {
            { key (juce::KeyPress::upKey), step.step },
            { key (juce::KeyPress::rightKey), step.step },
            { key (juce::KeyPress::downKey, shift), -step.fine },
            { key (juce::KeyPress::pageDownKey), -10.0 * step.step },
            { key (juce::KeyPress::leftKey), -step.step },
            { key (juce::KeyPress::upKey, shift), step.fine },
            { key (juce::KeyPress::pageUpKey), 10.0 * step.step },
        };
        double expected = middle;
        for (auto& p : presses)
        {
            host->events.clear();
            expected += p.change;
            EXPECT_TRUE (press (p.key));
            EXPECT_NEAR (plain (step.id), expected, 1e-4) << p.key.getTextDescription();
            EXPECT_EQ (host->of (step.id), "bve") << p.key.getTextDescription();
        }

        host->events.clear();
        press (key (juce::KeyPress::homeKey));
        EXPECT_NEAR (plain (step.id), range.getStart(), 1e-4);
        press (key (juce::KeyPress::endKey));
        EXPECT_NEAR (plain (step.id), range.getEnd(), 1e-4);
        EXPECT_EQ (host->of (step.id), "bvebve");

        // At the limit a step up changes nothing and tells the host nothing.
        host->events.clear();
        EXPECT_TRUE (press (key (juce::KeyPress::upKey)));
        EXPECT_NEAR (plain (step.id), range.getEnd(), 1e-4);
        EXPECT_EQ (host->of (step.id), "");
    }
}

TEST_F (EditorKeyboard, SpaceAndReturnToggleAButtonAsOneGesture)
{
    ASSERT_TRUE (tabTo (editor->keyTrackButton));
    press (key (juce::KeyPress::spaceKey));
    ASSERT_TRUE (pumpUntil ([&] { return plain ("keyTrack") > 0.5f; }));
    EXPECT_EQ (host->of ("keyTrack"), "bve");
    EXPECT_TRUE (editor->keyTrackButton.getAccessibilityHandler()->getCurrentState().isChecked());

    host->events.clear();
    press (key (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return plain ("keyTrack") < 0.5f; }));
    EXPECT_EQ (host->of ("keyTrack"), "bve");

    // Space on Preview asks the audio thread for a preview, as a click does.
    ASSERT_TRUE (tabTo (editor->previewButton));
    press (key (juce::KeyPress::spaceKey));
    EXPECT_TRUE (pumpUntil ([&] { return processor->previewRequest.load() == 1; }));
}

TEST_F (EditorKeyboard, AChoiceBoxOpensFromTheKeysAndTheArrowsChoose)
{
    auto& box = editor->rhythmChoices[1].box;  // Start: 1/4
    ASSERT_TRUE (tabTo (box));

    for (const auto& opener : { key (juce::KeyPress::spaceKey), key (juce::KeyPress::returnKey),
                                key (juce::KeyPress::downKey, juce::ModifierKeys::altModifier) })
    {
        SCOPED_TRACE (opener.getTextDescription());
        host->events.clear();
        EXPECT_TRUE (press (opener));
        ASSERT_TRUE (pumpUntil ([&] { return menuIsOpen(); }));
        EXPECT_TRUE (box.getAccessibilityHandler()->getCurrentState().isExpanded());
        EXPECT_EQ (plain ("startRate"), 2.0f) << "opening the list chooses nothing";
        EXPECT_EQ (host->of ("startRate"), "");

        press (key (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([&] { return ! menuIsOpen(); }));
    }

    // Open, one down (from the chosen 1/4 to 1/8), Return: chosen as one gesture.
    host->events.clear();
    press (key (juce::KeyPress::spaceKey));
    ASSERT_TRUE (pumpUntil ([&] { return menuIsOpen(); }));
    pumpFor (100);
    press (key (juce::KeyPress::downKey));
    press (key (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return plain ("startRate") == 3.0f; }));
    EXPECT_EQ (host->of ("startRate"), "bve");
    EXPECT_EQ (box.getText(), "1/8");

    // Closed, the arrows step through the choices.
    ASSERT_TRUE (pumpUntil ([&] { return ! menuIsOpen(); }));
    host->events.clear();
    press (key (juce::KeyPress::upKey));
    EXPECT_EQ (plain ("startRate"), 2.0f);
    EXPECT_EQ (host->of ("startRate"), "bve");
}

//==============================================================================
/** WCAG 2's contrast ratio of two opaque colours. */
double contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 channel)
        {
            const double s = channel / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

TEST (FocusRingColour, StandsOutAtLeastThreeToOneAgainstWhatItLiesOn)
{
    // The window's background (around knobs and beside the boxes), the panels and the
    // control faces next to it.
    for (auto surround : { Palette::background, Palette::panel, Palette::control, Palette::line, Palette::outline })
        EXPECT_GE (contrast (Palette::focus, surround), 3.0) << surround.toDisplayString (false);
    EXPECT_DOUBLE_EQ (contrast (juce::Colours::white, juce::Colours::black), 21.0);  // the formula, on known colours
    EXPECT_NEAR (contrast (juce::Colour (0xff777777), juce::Colours::white), 4.48, 0.01);
}

TEST_F (EditorKeyboard, TheRingShowsOnlyAfterKeysAndOnlyAroundTheFocusedControl)
{
    auto& knob = editor->buildKnobs[0].slider;
    const auto unfocused = picture();

    // Reached by the keyboard: the ring is drawn, and nothing else changes.
    ASSERT_TRUE (tabTo (knob));
    const auto ringed = picture();
    const auto ringArea = editor->focusRing.ringArea (knob);
    int inside = 0, ringPixels = 0;  // pixels that changed; pixels in the ring's own colour
    for (int y = 0; y < unfocused.getHeight(); ++y)
        for (int x = 0; x < unfocused.getWidth(); ++x)
        {
            const bool differs = unfocused.getPixelAt (x, y) != ringed.getPixelAt (x, y);
            if (differs && ! ringArea.contains (x, y))
                FAIL() << "pixel (" << x << ", " << y << ") changed outside the ring's area " << ringArea.toString();
            if (differs)
                ++inside;
            if (differs && ringed.getPixelAt (x, y) == Palette::focus)
                ++ringPixels;
        }
    EXPECT_GT (inside, 300) << "no ring drawn";
    // The ring's straight runs are solid in its colour: a 2 px ring round 72 x 96 px, less its corners.
    EXPECT_GT (ringPixels, 2 * (72 + 96));

    // A press of the mouse anywhere in the window takes it away; the focus stays.
   #if JUCE_LINUX
    XTestPointer pointer { [this] { pumpFor (20); } };
    ASSERT_TRUE (pointer.isOpen());
    pointer.moveTo (knob.getScreenBounds().getCentre());
    pointer.button (true);
    pointer.button (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->focusRing.isShown(); }));
    pumpFor (50);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &knob);
    const auto clicked = picture();
    int changed = 0;
    for (int y = 0; y < clicked.getHeight(); ++y)
        for (int x = 0; x < clicked.getWidth(); ++x)
            if (clicked.getPixelAt (x, y) != unfocused.getPixelAt (x, y))
                ++changed;
    EXPECT_EQ (changed, 0) << "a click left a ring (or moved the knob)";

    // The next key brings it back.
    press (key (juce::KeyPress::upKey));
    EXPECT_TRUE (editor->focusRing.isShown());
   #endif
}
} // namespace
