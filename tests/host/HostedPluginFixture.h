#pragma once

#include "HostedPlugin.h"

#include <gtest/gtest.h>

/** The built Kestrove.vst3, loaded through JUCE's VST3 hosting the way a DAW loads it; or the
    bundle KESTROVE_TEST_BUNDLE names (the portable archive's, checked by ./test.sh --portable). */
inline juce::File builtBundle()
{
    const auto other = juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_BUNDLE", {});
    return juce::File (other.isNotEmpty() ? other : juce::String (KESTROVE_TEST_BUNDLE));
}

/** The module inside builtBundle(), as a host's module loader opens it. */
inline juce::String builtModulePath()
{
    if (juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_BUNDLE", {}).isEmpty())
        return KESTROVE_TEST_SHARED_OBJECT;
   #if JUCE_WINDOWS
    return builtBundle().getChildFile ("Contents/x86_64-win/Kestrove.vst3").getFullPathName();
   #else
    return builtBundle().getChildFile ("Contents/x86_64-linux/Kestrove.so").getFullPathName();
   #endif
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double sampleRate = 48000.0,
                                                                   int blockSize = 512,
                                                                   juce::PluginDescription* description = nullptr)
{
    juce::String error;
    auto plugin = kestrove_host::loadPlugin (builtBundle(), sampleRate, blockSize, error, description);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** A host-side parameter found by the plug-in's string ID. */
inline juce::AudioProcessorParameter& hostedParameter (juce::AudioProcessor& plugin, const char* stringId)
{
    auto* parameter = kestrove_host::findParameter (plugin, stringId);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no hosted parameter ") + stringId);
    return *parameter;
}

/** The plug-in component's own state as the VST3 host stores it: the plug-in's blob
    followed by the framework's trailer. */
inline juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    return kestrove_host::componentStateOf (hostState);
}

using kestrove_host::hostStateWithComponent;

/** The XML the plug-in saved, read from its component state. */
inline std::unique_ptr<juce::XmlElement> savedPluginXml (juce::AudioPluginInstance& plugin)
{
    const auto state = componentState (plugin);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

/** Sets a hosted parameter by plain value or choice name, as a host's generic editor would. */
inline void setHosted (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value)
{
    juce::String error;
    ASSERT_TRUE (kestrove_host::setPlainValue (hostedParameter (plugin, id), value, error)) << error;
}

/** The plug-in's saved XML with its sample path replaced, as a blob of our format. */
inline juce::MemoryBlock withSamplePath (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    auto xml = savedPluginXml (plugin);
    xml->setAttribute ("samplePath", path);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

/** A parameter's plain value as the plug-in itself saved it. */
inline double savedParameterValue (juce::AudioPluginInstance& plugin, const char* stringId)
{
    if (auto xml = savedPluginXml (plugin))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == stringId)
                return child->getDoubleAttribute ("value");
    return std::numeric_limits<double>::quiet_NaN();
}
