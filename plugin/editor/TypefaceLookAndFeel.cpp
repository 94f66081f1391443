#include "TypefaceLookAndFeel.h"

#include "Fonts.h"

TypefaceLookAndFeel::TypefaceLookAndFeel() = default;

TypefaceLookAndFeel::~TypefaceLookAndFeel() = default;

juce::Font TypefaceLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return inEditorTypeface (juce::LookAndFeel_V4::getComboBoxFont (box));
}

juce::Font TypefaceLookAndFeel::getPopupMenuFont()
{
    return inEditorTypeface (juce::LookAndFeel_V4::getPopupMenuFont());
}

juce::Font TypefaceLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label's own font (a knob's value box keeps JUCE's default one) in the editor's typeface.
    return inEditorTypeface (juce::LookAndFeel_V4::getLabelFont (label));
}

juce::Font TypefaceLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return inEditorTypeface (juce::LookAndFeel_V4::getTextButtonFont (button, buttonHeight));
}
