#pragma once

#include "NoDeviceNotice.h"
#include "SilentAudioClock.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

/** The standalone app's window: the framework's standalone window (the editor, its Options
    menu with the audio and MIDI settings, the saved state and device set-up), which follows
    the editor's size and lets a resizable editor be resized, with two additions:

    - while no audio device runs, a SilentAudioClock drives the processor instead, so Preview,
      the display and the exports work on a machine without sound;
    - meanwhile the NoDeviceNotice strip sits between the title bar and the editor and says so.

    The strip is part of the window's border, not of its content, so the editor keeps its own
    size and the framework's sizing of window and editor holds with or without it.
*/
class StandaloneWindow : public juce::StandaloneFilterWindow,
                         private juce::ChangeListener
{
public:
    /** settings: where the framework keeps the device set-up, the window's place and the
        instrument's state between runs (not owned; may be null). */
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings);
    ~StandaloneWindow() override;

    bool isShowingNoDeviceNotice() const noexcept { return noticeShown; }
    const NoDeviceNotice& getNoDeviceNotice() const noexcept { return notice; }
    const SilentAudioClock& getSilentClock() const noexcept { return *clock; }

    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Shows or hides the strip as the clock stands in or not, keeping the content's size. */
    void updateNotice();

    NoDeviceNotice notice;
    bool noticeShown = false;
    std::unique_ptr<SilentAudioClock> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
