#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One of the small boxes the user drags the build out of ("Audio", "MIDI"), drawn like the
    editor's buttons: a rounded box in the control colour with a grip on its left, and, while
    its file is being made, a bar filling from the left with the percentage.

    It only reports the gesture; the editor decides what a press and a drag do (see
    KestroveEditor::buildSourcePressed()). JUCE 7's external drag of files
    (DragAndDropContainer::performExternalDragDropOfFiles) needs the file to exist when the
    drag starts, and it has to be started from a mouse-down or mouse-drag event while the
    button is held (on X11 it then grabs the pointer and speaks XDND to the window under it).
    So the gesture goes: a press on "Audio" starts rendering the build in the background and
    the box shows how far it has got; onDrag is called on every drag event of the gesture
    until the editor reports that it made its one attempt, so the drag starts with the first
    movement after the file is ready, while the button is still held; a second press during a
    render starts nothing new. "MIDI" writes its file on the first drag event and hands it
    over at once.

    A click (a press and a release with no drag in between), Enter or Space on the focused box,
    or a screen reader's press, saves the build instead, by a "Save as..." chooser: onPress
    and then onClick, so the keyboard's press starts the same render as the mouse's.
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
    /** Enter or Space: what a click does. */
    bool keyPressed (const juce::KeyPress& key) override;
    /** A button to a screen reader, titled with the caption, its tooltip as its help; its
        press is a click. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** A press and a click, as from the keyboard or a screen reader. */
    void triggerClick();

    /** A press on the box. */
    std::function<void()> onPress;
    /** A drag event of the gesture; returns true once a drag has started, after which the
        rest of the gesture is left alone. */
    std::function<bool()> onDrag;
    /** A click: a press released without having moved past the drag threshold. */
    std::function<void()> onClick;

    /** A drag starts only this far from the press, so a click is not taken for one. */
    static constexpr int dragThresholdPixels = 3;

private:
    juce::String label;
    float progress = -1.0f;
    bool dragStarted = false;
    bool movedPastThreshold = false;  ///< this gesture is a drag, not a click

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuildDragSource)
};
