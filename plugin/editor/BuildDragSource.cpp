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
    setTitle (label);
    setWantsKeyboardFocus (true);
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
    movedPastThreshold = false;
    if (onPress != nullptr)
        onPress();
}

void BuildDragSource::mouseDrag (const juce::MouseEvent& event)
{
    if (event.getDistanceFromDragStart() >= dragThresholdPixels)
        movedPastThreshold = true;

    if (dragStarted || ! movedPastThreshold || onDrag == nullptr)
        return;

    dragStarted = onDrag();
}

void BuildDragSource::mouseUp (const juce::MouseEvent& event)
{
    // The released button is in the event's modifiers; a menu click is not a click on the box.
    const bool click = ! movedPastThreshold && ! dragStarted && event.mods.isLeftButtonDown() && ! event.mods.isPopupMenu();
    dragStarted = false;
    movedPastThreshold = false;

    if (click && onClick != nullptr)
        onClick();
}

bool BuildDragSource::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey)
        return false;

    triggerClick();
    return true;
}

void BuildDragSource::triggerClick()
{
    if (onPress != nullptr)
        onPress();
    if (onClick != nullptr)
        onClick();
}

std::unique_ptr<juce::AccessibilityHandler> BuildDragSource::createAccessibilityHandler()
{
    /** The tooltip is what the box does, so a screen reader reads it as the help. */
    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler (BuildDragSource& sourceToWrap)
            : juce::AccessibilityHandler (sourceToWrap, juce::AccessibilityRole::button,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                  [&sourceToWrap] { sourceToWrap.triggerClick(); })),
              source (sourceToWrap)
        {
        }

        juce::String getHelp() const override { return source.getTooltip(); }

    private:
        BuildDragSource& source;
    };

    return std::make_unique<Handler> (*this);
}
