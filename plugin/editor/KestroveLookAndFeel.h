#pragma once

#include "KestroveEditor.h"
#include "TypefaceLookAndFeel.h"

/** The editor's look-and-feel: JUCE's V4 controls in the editor's palette and typeface, and
    rotary knobs drawn as a thin track ring with a value arc around a round body with a pointer,
    and the window's corner grip.

    Bipolar knobs (a range symmetric about zero) fill from the middle of the arc outwards,
    all others from the start. The fill colour is the one each slider carries itself.
*/
class KestroveEditor::LookAndFeel final : public TypefaceLookAndFeel
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The window's corner grip, three short diagonal lines, drawn only while the pointer is
        on the corner or drags it: at rest the window shows the layout and nothing over it. */
    void drawCornerResizer (juce::Graphics& g, int width, int height, bool isMouseOver, bool isMouseDragging) override;

    /** The angle the value arc grows from: the middle of the arc for a range symmetric about
        zero, else the start. */
    static float originAngle (const juce::Slider& slider, float rotaryStartAngle, float rotaryEndAngle) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
