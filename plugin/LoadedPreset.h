#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The sound the preset box names: the factory program or the preset file last loaded, with
    every parameter's value as it was loaded, so that the box can mark a sound that has since
    moved on. Message thread only, like the current program index.
*/
struct LoadedPreset
{
    juce::String name;          ///< what the preset box shows
    int factoryProgram = -1;    ///< the factory program's index, or -1 for a preset file
    juce::File file;            ///< the preset file; none for a factory program, or once the file was deleted
    std::vector<float> values;  ///< every parameter's normalised value, in host order; empty when no longer known
    /** A preset file's sound includes its sample; a factory program leaves the sample alone. */
    bool includesSample = false;
    juce::String samplePath;    ///< the sample path of a preset file's sound, as its state saves it
};
