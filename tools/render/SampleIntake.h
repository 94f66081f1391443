#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The render tool's --sample: loads a sample file into the hosted plug-in as its editor's
    "Load..." does, with the same refusals and the same messages.

    A VST3 host can hand the plug-in a sample only through a saved state, and the plug-in's
    state restore never reports why a sample did not load (it keeps the path as a missing
    sample, as a project must). So the file is first decoded with the loader's own code
    (SampleDecoding, compiled into the tool), which refuses it exactly as the plug-in would,
    before the bundle is even loaded; only a file that loads is handed to the plug-in, through
    a state restore of its current state with the file's path and the snare type set to
    "Sample", as "Load..." leaves them. */
namespace SampleIntake
{
/** The loader's message for a file it refuses; empty when the file loads. */
juce::String refusalOf (const juce::File& file);

/** Hands a file that loads to the plug-in; returns an error, empty on success. */
juce::String handToPlugin (juce::AudioPluginInstance& plugin, const juce::File& file);
} // namespace SampleIntake
