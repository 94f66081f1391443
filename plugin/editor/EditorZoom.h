#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The sizes the editor is shown at: its 1312 x 588 px layout times a zoom from 75 % to 200 %,
    in the six steps of the zoom menu or, by a corner drag or a host's resize, anything between
    them with the layout's aspect ratio.

    A zoom is a scale transform on the editor's canvas (EditorCanvas), under the host's own
    content scale, which JUCE puts on the editor itself: the window is the layout times the zoom
    times the host's scale, and everything is drawn afresh at that size, never enlarged from a
    bitmap. The editor's own bounds (the layout times the zoom) decide the zoom, so a size set by
    the user, the host or a restored project all lay the window out the same way.

    Zooms are in percent here and in the saved state; the transform takes a factor.
*/
struct EditorZoom
{
    /** The layout every zoom scales: the window at 100 %. */
    static constexpr int layoutWidth = 1312;
    static constexpr int layoutHeight = 588;

    /** The zoom menu's steps. */
    static constexpr std::array<int, 6> stepsPercent { 75, 100, 125, 150, 175, 200 };
    static constexpr float minimumPercent = 75.0f;
    static constexpr float maximumPercent = 200.0f;
    /** What a window opens at when neither the project nor the user chose a size. */
    static constexpr float defaultPercent = 100.0f;

    /** A zoom within the limits; anything that is no number is the default. */
    static float limited (float percent) noexcept;

    /** The window's size at a zoom: the layout's size times the zoom, each rounded. */
    static juce::Rectangle<int> windowBounds (float percent) noexcept;

    /** The zoom a window of this size shows: the largest at which the whole layout fits, within
        the limits. A size off the aspect ratio (a host that ignores the constraint) shows the
        layout whole, with the window's background beside it. */
    static float percentFor (juce::Rectangle<int> windowBounds) noexcept;

    /** The canvas's transform at a zoom. */
    static juce::AffineTransform transformFor (float percent) noexcept;

    /** Gives a constrainer the layout's aspect ratio and the window sizes of the limits, for the
        corner drag and the host's resizing alike. */
    static void setUpConstrainer (juce::ComponentBoundsConstrainer& constrainer);

    /** The zoom menu: a "Zoom" heading and one item per step, its ID the step's percent, the
        step the window is at ticked (none while a corner drag left it between steps). */
    static juce::PopupMenu createMenu (float currentPercent);

    /** True when a zoom is the step's, to within a pixel of the window's height. */
    static bool isStep (float percent, int stepPercent) noexcept;
};
