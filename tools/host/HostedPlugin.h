#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading a VST3 bundle the way a DAW does, for the render tool and the hosting tests. */
namespace kestrove_host
{
/** Loads the first plug-in class in a .vst3 bundle and prepares nothing yet. On failure
    returns null and sets errorMessage to a one-line reason. Call on the message thread. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& errorMessage,
                                                       juce::PluginDescription* description = nullptr);

/** A play head that reports a fixed tempo and a running transport, as a host does. */
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double beatsPerMinute) : bpm (beatsPerMinute) {}

    juce::Optional<PositionInfo> getPosition() const override;

    double bpm;
    juce::int64 timeInSamples = 0;
    double sampleRate = 48000.0;
};

/** The host-side VST3 parameter ID (as text) of a plug-in parameter's string ID. */
juce::String vst3ParameterIdFor (const juce::String& stringId);

/** Finds a parameter by its string ID (through the VST3 ID derived from it), its host ID or,
    failing that, its display name. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName);

/** The plug-in component's state inside a host state (what a VST3 host stores for a plug-in:
    the framework's XML with the component state in Base64); empty when there is none. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

/** A host state (what a DAW stores) holding the given component state. */
juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component);

/** The .vstpreset file JUCE's hosting makes of a VST3 plug-in's current state, as a host's
    own preset browser saves one: Steinberg's preset-file code with the component's and the
    edit controller's states, and no meta-information. Empty for a plug-in that is no VST3. */
juce::MemoryBlock hostMadePreset (juce::AudioPluginInstance& plugin);

/** Sets a parameter to a plain value in its own units (a choice by index or by name, a
    switch by 0/1/on/off); false when the text is not a legal value. */
bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& valueText, juce::String& errorMessage);
} // namespace kestrove_host
