#include "KestroveLookAndFeel.h"

#include "Palette.h"

#include <cmath>

namespace
{
constexpr float knobMargin = 5.0f;         ///< space left around the knob inside its bounds
constexpr float trackInset = 3.0f;         ///< the ring's radius is this much inside the knob's
constexpr float ringThickness = 3.5f;
constexpr float bodyDiameter = 1.4f;       ///< of the radius; keeps the body inside the ring above r = 10
constexpr float pointerHalfWidth = 1.75f;
constexpr float pointerOuter = 0.68f;      ///< pointer runs from 0.68 r to 0.32 r from the centre
constexpr float pointerInner = 0.32f;

/** Ranges whose ends cancel to within this are treated as symmetric about zero. */
constexpr double symmetryTolerance = 0.001;

/** The corner grip's lines: from this far along each edge towards the corner, every third. */
constexpr float gripStarts[] = { 0.25f, 0.5f, 0.75f };
constexpr float gripThickness = 1.5f;
constexpr float gripInset = 3.0f;  ///< clear of the window's very edge
} // namespace

KestroveEditor::LookAndFeel::LookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, Palette::control);
    setColour (juce::ComboBox::outlineColourId, Palette::outline);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::arrowColourId, Palette::textDim);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::pink.withAlpha (0.5f));
    setColour (juce::TextButton::buttonColourId, Palette::control);
    setColour (juce::TextButton::buttonOnColourId, Palette::pink.withAlpha (0.2f));
    setColour (juce::TextButton::textColourOffId, Palette::text);
    // A toggled-on button keeps its light caption: over the faint pink face the background's
    // colour would read at about 1.4 to 1, the main text reads at about 11 to 1.
    setColour (juce::TextButton::textColourOnId, Palette::text);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, Palette::textDim);
}

KestroveEditor::LookAndFeel::~LookAndFeel() = default;

float KestroveEditor::LookAndFeel::originAngle (const juce::Slider& slider, float rotaryStartAngle,
                                                float rotaryEndAngle) noexcept
{
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();
    const bool symmetric = minimum < 0.0 && maximum > 0.0 && std::abs (minimum + maximum) < symmetryTolerance;

    return symmetric ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;
}

void KestroveEditor::LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float rotaryStartAngle,
                                                    float rotaryEndAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (knobMargin);
    const auto centre = bounds.getCentre();
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const float arcRadius = radius - trackInset;

    // The slider's own colour: each section gives its knobs their accent.
    const auto valueColour = slider.findColour (juce::Slider::rotarySliderFillColourId, false);
    const juce::PathStrokeType ringStroke (ringThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::outline);
    g.strokePath (track, ringStroke);

    const float origin = originAngle (slider, rotaryStartAngle, rotaryEndAngle);
    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f,
                            juce::jmin (origin, valueAngle), juce::jmax (origin, valueAngle), true);
    g.setColour (valueColour);
    g.strokePath (valueArc, ringStroke);

    g.setColour (Palette::control);
    g.fillEllipse (juce::Rectangle<float> (bodyDiameter * radius, bodyDiameter * radius).withCentre (centre));

    // The pointer is laid out pointing straight up from the origin, then turned to the value.
    juce::Path pointer;
    pointer.addRoundedRectangle (-pointerHalfWidth, -pointerOuter * radius,
                                 2.0f * pointerHalfWidth, (pointerOuter - pointerInner) * radius,
                                 pointerHalfWidth);
    pointer.applyTransform (juce::AffineTransform::rotation (valueAngle).translated (centre.x, centre.y));
    g.setColour (Palette::text);
    g.fillPath (pointer);
}

void KestroveEditor::LookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height, bool isMouseOver,
                                                     bool isMouseDragging)
{
    if (! isMouseOver && ! isMouseDragging)
        return;

    g.setColour (isMouseDragging ? Palette::text : Palette::textDim);
    const float right = (float) width - gripInset;
    const float bottom = (float) height - gripInset;
    for (const float start : gripStarts)
        g.drawLine ((float) width * start, bottom, right, (float) height * start, gripThickness);
}
