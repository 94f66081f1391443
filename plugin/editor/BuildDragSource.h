#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One of the small boxes the user drags the build out of ("Audio", "MIDI"), drawn like the
    editor's buttons: a rounded box in the control colour with a grip on its left, and, while
    its file is being made, a bar filling from the left with the percentage.

    It only reports the gesture; the editor decides what a press and a drag do (see
    KestroveEditor::buildSourcePressed()). The framework's external drag has to start from a
    mouse-down or mouse-drag event with the button held, so onDrag is called on every drag
    event of the gesture until the editor says it started one.
*/
class BuildDragSource : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit BuildDragSource (const juce::String& text);

    /** The bar's fill, 0 to 1, or negative for none. Repaints when it changes. */
    void setProgress (float newProgress);
    float getProgress() const noexcept { return progress; }

    const juce::String& getText() const noexcept { return label; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** A press on the box. */
    std::function<void()> onPress;
    /** A drag event of the gesture; returns true once a drag has started, after which the
        rest of the gesture is left alone. */
    std::function<bool()> onDrag;

    /** A drag starts only this far from the press, so a click is not taken for one. */
    static constexpr int dragThresholdPixels = 3;

private:
    juce::String label;
    float progress = -1.0f;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuildDragSource)
};
