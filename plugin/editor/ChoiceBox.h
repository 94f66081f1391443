#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A choice box of the editor: a combo box that a screen reader names by its own title (the
    caption beside it, "Start") rather than by the item it shows, and that opens its list from
    the keys a user expects.

    The keys, with the box focused: Space, Return or Alt+Down open the list (where the arrows
    move and Return chooses); Up or Left and Down or Right choose the previous or next item
    without opening it. Each choice reaches the host as a whole gesture through the box's
    attachment.
*/
class ChoiceBox : public juce::ComboBox
{
public:
    ChoiceBox();

    bool keyPressed (const juce::KeyPress& key) override;

    /** True for the keys that open the list. */
    static bool opensList (const juce::KeyPress& key) noexcept;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceBox)
};
