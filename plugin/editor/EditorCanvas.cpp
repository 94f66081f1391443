#include "EditorCanvas.h"

#include "KestroveEditor.h"

EditorCanvas::EditorCanvas (KestroveEditor& editorToPaint) : editor (editorToPaint)
{
    // It fills every pixel it covers, so nothing behind it needs painting.
    setOpaque (true);
}

void EditorCanvas::paint (juce::Graphics& g) { editor.paintCanvas (g); }

void EditorCanvas::paintOverChildren (juce::Graphics& g) { editor.paintCanvasOverChildren (g); }
