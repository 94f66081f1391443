#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KestroveProcessor;

/** The plug-in window: a fixed 1312 x 588 px editor. */
class KestroveEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 1312;
    static constexpr int editorHeight = 588;

    explicit KestroveEditor (KestroveProcessor& processorToControl);
    ~KestroveEditor() override;

    void paint (juce::Graphics& g) override;

private:
    KestroveProcessor& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestroveEditor)
};
