#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's V4 look-and-feel with the texts of its standard controls (combo boxes and their
    menus, labels and knob value boxes, text buttons) in the editor's own typeface, at the
    sizes V4 picks for them.

    The typeface goes with this look-and-feel and so only to the controls that use it: JUCE's
    default look-and-feel and default typeface, which the whole host process shares, stay as
    they are.
*/
class TypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TypefaceLookAndFeel();
    ~TypefaceLookAndFeel() override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypefaceLookAndFeel)
};
