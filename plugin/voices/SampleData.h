#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** A decoded snare sample, immutable once published to the audio thread.

    The processor names it `KestroveProcessor::SampleData`; it is defined outside the
    processor so that the voice record can point at it without the whole processor.
*/
struct KestroveSampleData
{
    juce::AudioBuffer<float> buffer;  ///< exactly two channels, at least 16 frames, peak 1.0
    double sampleRate = 44100.0;      ///< the file's sample rate in Hz
    juce::String name;                ///< the file's name with its extension
    juce::String path;                ///< the file's full path
};
