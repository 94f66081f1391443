#include "BuildDragSource.h"

#include "Fonts.h"
#include "Palette.h"

namespace
{
/** The corner of the framework's text buttons in this look, so the sources sit with them. */
constexpr float cornerRadius = 6.0f;
constexpr float outlineThickness = 1.0f;
/** The caption's height, as a text button of the same size would have it (0.6 of 26 px). */
constexpr float textHeight = 15.6f;

/** The grip: three short lines at the left edge that say "this can be picked up". */
constexpr float gripLeft = 9.0f;
constexpr float gripWidth = 9.0f;
constexpr float gripSpacing = 3.5f;
constexpr float gripThickness = 1.2f;
constexpr int textLeftInset = 25;

constexpr float progressAlpha = 0.35f;
} // namespace

BuildDragSource::BuildDragSource (const juce::String& text) : label (text)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void BuildDragSource::setProgress (float newProgress)
{
    if (newProgress != progress)
    {
        progress = newProgress;
        repaint();
    }
}

void BuildDragSource::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (Palette::control);
    g.fillRoundedRectangle (box, cornerRadius);

    const bool working = progress >= 0.0f;
    if (working)
    {
        g.setColour (Palette::pink.withAlpha (progressAlpha));
        g.fillRoundedRectangle (box.withWidth (box.getWidth() * juce::jlimit (0.0f, 1.0f, progress)), cornerRadius);
    }

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (box, cornerRadius, outlineThickness);

    g.setColour (Palette::textDim);
    const float middle = box.getCentreY();
    for (int line = -1; line <= 1; ++line)
        g.drawLine (gripLeft, middle + (float) line * gripSpacing, gripLeft + gripWidth, middle + (float) line * gripSpacing,
                    gripThickness);

    g.setColour (Palette::text);
    g.setFont (makeFont (textHeight, juce::Font::plain));
    const auto text = working ? juce::String (juce::roundToInt (100.0f * progress)) + "%" : label;
    g.drawText (text, getLocalBounds().withTrimmedLeft (textLeftInset), juce::Justification::centredLeft, true);
}

void BuildDragSource::mouseDown (const juce::MouseEvent&)
{
    dragStarted = false;
    if (onPress != nullptr)
        onPress();
}

void BuildDragSource::mouseDrag (const juce::MouseEvent& event)
{
    if (dragStarted || event.getDistanceFromDragStart() < dragThresholdPixels || onDrag == nullptr)
        return;

    dragStarted = onDrag();
}

void BuildDragSource::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}
