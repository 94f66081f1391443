#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "Palette.h"

KestroveEditor::KestroveEditor (KestroveProcessor& processorToControl)
    : juce::AudioProcessorEditor (processorToControl), owner (processorToControl)
{
    setSize (editorWidth, editorHeight);
}

KestroveEditor::~KestroveEditor() = default;

void KestroveEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}
