// The built bundle's editor worked from the keyboard in a real host: the editor embedded in a
// window on the X desktop (the private Xvfb with a window manager that EditorScreenshot starts),
// a click on a knob and key presses sent by the X server (XTest) to whatever window has the
// keyboard, and the host's own view of what happened: JUCE's VST3 hosting turns the plug-in's
// beginEdit, performEdit and endEdit into gesture and value calls on the host's listeners.
// Linux only (XTest).

#if defined(__linux__)

#include "EditorScreenshot.h"
#include "HostedPluginFixture.h"
#include "XTestInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace juce
{
// The framework's one-step message dispatch (the run-loop helpers are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

/** What the host hears of one parameter, as a word: 'b' a gesture begins, 'v' a value, 'e' it ends. */
class HostEdits : public juce::AudioProcessorListener
{
public:
    HostEdits (juce::AudioProcessor& pluginToWatch, juce::AudioProcessorParameter& watched)
        : plugin (pluginToWatch), index (watched.getParameterIndex())
    {
        plugin.addListener (this);
    }
    ~HostEdits() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { add (i, 'v'); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { add (i, 'b'); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { add (i, 'e'); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::String word;

private:
    void add (int i, char what)
    {
        // The host's notifications arrive on the message thread, as the plug-in's edits do.
        if (i == index)
            word << juce::String::charToString ((juce::juce_wchar) (unsigned char) what);
    }

    juce::AudioProcessor& plugin;
    const int index;
};

constexpr int layoutWidth = 1312;
constexpr int layoutHeight = 588;
/** Where the START LEVEL knob's dial is in the 100 % layout (its bounds are 20, 446, 76, 100). */
const juce::Point<int> startLevelDial { 58, 484 };
} // namespace

TEST (HostedEditorKeyboard, KeysOnAKnobReachTheHostAsWholeGestures)
{
    if (const auto problem = kestrove_host::prepareScreenshotDisplay(); problem.isNotEmpty())
        FAIL() << problem;
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& startLevel = hostedParameter (*plugin, "startLevel");
    const auto plainValue = [&] { return startLevel.getText (startLevel.getValue(), 100); };

    const kestrove_host::DesktopTurn onlyWindowOnTheDesktop;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("Kestrove", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    pumpMessages (800);
    ASSERT_EQ (editor->getWidth(), layoutWidth);
    ASSERT_EQ (editor->getHeight(), layoutHeight);

    {
        XTestInput hand ([] { pumpMessages (60); });
        ASSERT_TRUE (hand.isOpen());

        // A click gives the knob the keyboard (and is a gesture of its own, with no value).
        hand.click (editor->getScreenPosition() + startLevelDial);
        pumpMessages (300);
        EXPECT_EQ (plainValue(), "-15.0 dB") << "the click moved the knob";

        HostEdits edits (*plugin, startLevel);
        hand.key ("Up");
        pumpMessages (200);
        EXPECT_EQ (plainValue(), "-14.6 dB");
        EXPECT_EQ (edits.word, "bve");

        edits.word.clear();
        hand.key ("Page_Down");
        pumpMessages (200);
        EXPECT_EQ (plainValue(), "-18.6 dB");
        EXPECT_EQ (edits.word, "bve");

        edits.word.clear();
        hand.key ("Down", true);  // a fine step
        pumpMessages (200);
        EXPECT_EQ (plainValue(), "-18.7 dB");
        EXPECT_EQ (edits.word, "bve");
    }

    // The host's XEmbed window answers resizes asynchronously: let every call run before it goes.
    pumpMessages (300);
    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    pumpMessages (100);
}

#endif
