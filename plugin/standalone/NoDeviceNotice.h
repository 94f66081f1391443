#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip the standalone app shows between its title bar and the editor while no audio
    device runs: it says that the build still plays, silently, and offers the audio settings.
    Kept out of the editor, which is the same in every host. */
class NoDeviceNotice : public juce::Component
{
public:
    static constexpr int height = 30;
    static constexpr const char* text = "No audio device is running: Preview, the display and the exports "
                                        "still work, without sound. Choose a device in Settings...";

    NoDeviceNotice();

    /** The "Settings..." button: opens the audio and MIDI settings. */
    std::function<void()> onSettings;

    const juce::Label& getMessage() const noexcept { return message; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label message;
    juce::TextButton settingsButton { "Settings..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoDeviceNotice)
};
