#include "NoDeviceNotice.h"

namespace
{
/** The framework's own notice colours (its "input is muted" strip), so the app's strip reads
    as the wrapper's word, not as part of the instrument. */
const juce::Colour background = juce::Colours::lightgoldenrodyellow;
const juce::Colour edge = juce::Colours::darkgoldenrod;
constexpr int margin = 5;
constexpr int buttonWidth = 90;
} // namespace

NoDeviceNotice::NoDeviceNotice()
{
    setOpaque (true);

    message.setText (text, juce::dontSendNotification);
    message.setColour (juce::Label::textColourId, juce::Colours::black);
    message.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (message);

    settingsButton.onClick = [this]
    {
        if (onSettings)
            onSettings();
    };
    addAndMakeVisible (settingsButton);
}

void NoDeviceNotice::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (edge);
    g.fillRect (area.removeFromBottom (1));
    g.setColour (background);
    g.fillRect (area);
}

void NoDeviceNotice::resized()
{
    auto area = getLocalBounds().reduced (margin);
    settingsButton.setBounds (area.removeFromRight (buttonWidth));
    message.setBounds (area);
}
