/*
 * Converts a zoom percentage into window bounds and a canvas transform, and window bounds back
 * into a percentage. Each of these conversions passes through limited(), so odd input cannot give
 * a size or scale outside the limits. The functions keep no state, and the constrainer and menu
 * are built from the same constants.
 */
#include "EditorZoom.h"

#include <cmath>

namespace
{
/** Zooms closer than one pixel of the window's height (1 in 588, 0.17 %) are one: a host that
    rounds the window's size on its way through its own scale leaves a step ticked. */
constexpr float samePercentTolerance = 100.0f / (float) EditorZoom::layoutHeight;

int scaled (int length, float percent) noexcept { return juce::roundToInt ((float) length * percent / 100.0f); }
} // namespace

float EditorZoom::limited (float percent) noexcept
{
    // Checked before the clamp because NaN compares false with both limits and would slip through.
    // An infinity also becomes the default, not the nearest limit.
    if (! std::isfinite (percent))
        return defaultPercent;

    return juce::jlimit (minimumPercent, maximumPercent, percent);
}

juce::Rectangle<int> EditorZoom::windowBounds (float percent) noexcept
{
    const float zoom = limited (percent);
    return { scaled (layoutWidth, zoom), scaled (layoutHeight, zoom) };
}

float EditorZoom::percentFor (juce::Rectangle<int> bounds) noexcept
{
    const float byWidth = 100.0f * (float) bounds.getWidth() / (float) layoutWidth;
    const float byHeight = 100.0f * (float) bounds.getHeight() / (float) layoutHeight;
    // The smaller ratio wins so that nothing is cut off: 1312 x 441 gives 100 by width but 75 by
    // height, so the zoom is 75.
    return limited (juce::jmin (byWidth, byHeight));
}

juce::AffineTransform EditorZoom::transformFor (float percent) noexcept
{
    const float factor = limited (percent) / 100.0f;
    return juce::AffineTransform::scale (factor);
}

void EditorZoom::setUpConstrainer (juce::ComponentBoundsConstrainer& constrainer)
{
    const auto smallest = windowBounds (minimumPercent);
    const auto largest = windowBounds (maximumPercent);
    constrainer.setFixedAspectRatio ((double) layoutWidth / (double) layoutHeight);
    constrainer.setSizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
}

bool EditorZoom::isStep (float percent, int stepPercent) noexcept
{
    return std::abs (percent - (float) stepPercent) < samePercentTolerance;
}

juce::PopupMenu EditorZoom::createMenu (float currentPercent)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Zoom");

    // JUCE reports a dismissed menu as 0, so a step's percent can serve as its item ID only while
    // it is not 0.
    for (const int step : stepsPercent)
        menu.addItem (step, juce::String (step) + "%", true, isStep (currentPercent, step));

    return menu;
}
