#include "ChoiceBox.h"

namespace
{
/** What a screen reader hears of a choice box: JUCE's own answer for a combo box, but titled
    by the box's title. (JUCE's handler gives the shown item as the title as well as the value,
    so every box would be read out as "1/4, 1/4".) */
class ChoiceBoxAccessibility final : public juce::AccessibilityHandler
{
public:
    explicit ChoiceBoxAccessibility (juce::ComboBox& boxToRead)
        : juce::AccessibilityHandler (boxToRead, juce::AccessibilityRole::comboBox, actionsFor (boxToRead),
                                      { std::make_unique<ShownItem> (boxToRead) }),
          box (boxToRead)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getHelp() const override { return box.getTooltip(); }

private:
    class ShownItem final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ShownItem (juce::ComboBox& boxToRead) : box (boxToRead) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return box.getText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        juce::ComboBox& box;
    };

    static juce::AccessibilityActions actionsFor (juce::ComboBox& box)
    {
        return juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, [&box] { box.showPopup(); })
            .addAction (juce::AccessibilityActionType::showMenu, [&box] { box.showPopup(); });
    }

    juce::ComboBox& box;
};
} // namespace

ChoiceBox::ChoiceBox() = default;

bool ChoiceBox::opensList (const juce::KeyPress& key) noexcept
{
    return key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey
        || key == juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0);
}

bool ChoiceBox::keyPressed (const juce::KeyPress& key)
{
    // The box's own Return opens the list (later, once the key's event is over): every key
    // that opens it takes that way.
    if (opensList (key))
        return juce::ComboBox::keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    return juce::ComboBox::keyPressed (key);
}

std::unique_ptr<juce::AccessibilityHandler> ChoiceBox::createAccessibilityHandler()
{
    return std::make_unique<ChoiceBoxAccessibility> (*this);
}
