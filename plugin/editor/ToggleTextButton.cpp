/*
 * Pairs a text button that toggles with an accessibility handler that asks the button for its
 * state, title and tooltip at each query, so no copy can go stale.
 */
#include "ToggleTextButton.h"

namespace
{
class ToggleAccessibility final : public juce::AccessibilityHandler
{
public:
    // Both actions click the button rather than set its state, so they toggle it through
    // setClickingTogglesState() as a user's click does.
    explicit ToggleAccessibility (juce::Button& buttonToRead)
        : juce::AccessibilityHandler (buttonToRead, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&buttonToRead] { buttonToRead.triggerClick(); })
                                          .addAction (juce::AccessibilityActionType::toggle, [&buttonToRead] { buttonToRead.triggerClick(); })),
          button (buttonToRead)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Checkable is set in both states, so that off reads as unchecked rather than as not
        // checkable.
        const auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return button.getToggleState() ? state.withChecked() : state;
    }

    juce::String getTitle() const override
    {
        // A title set on the component wins over the button's text.
        const auto title = juce::AccessibilityHandler::getTitle();
        return title.isNotEmpty() ? title : button.getButtonText();
    }

    juce::String getHelp() const override { return button.getTooltip(); }

private:
    juce::Button& button;
};
} // namespace

ToggleTextButton::ToggleTextButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
    setClickingTogglesState (true);
}

std::unique_ptr<juce::AccessibilityHandler> ToggleTextButton::createAccessibilityHandler()
{
    return std::make_unique<ToggleAccessibility> (*this);
}
