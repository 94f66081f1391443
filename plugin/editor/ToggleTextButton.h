#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button that stays on or off ("Key Track", "Mono"): a click toggles it, and a screen
    reader hears a toggle button, on or off, titled by its text. (JUCE's text button reports a
    plain button even when it toggles.) */
class ToggleTextButton : public juce::TextButton
{
public:
    explicit ToggleTextButton (const juce::String& buttonText);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleTextButton)
};
