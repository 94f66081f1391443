#include "../KestroveProcessor.h"

void KestroveProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    currentSampleRate = sampleRate;
}

void KestroveProcessor::releaseResources() {}

void KestroveProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}
