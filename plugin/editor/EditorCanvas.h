#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KestroveEditor;

/** The surface the editor's 1312 x 588 layout lives on: every control is its child, and it
    paints the window (the chrome, the build display, the status line, the meter and the drop
    overlay, through the editor's painting code). Its own size never changes.

    It is a child of the editor rather than the editor itself because a host's content scale
    arrives as a transform on the editor (AudioProcessorEditor::setScaleFactor): any size of
    the window of our own is a transform on this canvas, under the host's, so the controls,
    repaint rectangles and hit tests all stay in the one 100 % layout.

    Clicks on the window's background land here, not on the editor; the editor listens to them
    for its zoom menu.
*/
class EditorCanvas : public juce::Component
{
public:
    explicit EditorCanvas (KestroveEditor& editorToPaint);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    KestroveEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorCanvas)
};
