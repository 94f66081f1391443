#pragma once

#include "GoldenStates.h"
#include "host/HostedPluginFixture.h"
#include "support/ExpectedParameters.h"

/** The hosting side of the golden states: restoring a stored state into a loaded bundle as a
    DAW does, reading back what it means, and making a state from its recipe. */
namespace golden
{
inline void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    const auto block = hostStateWithComponent (component);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

/** What a restored instance shows the host: each parameter's normalised value and text, the
    program, and the sample path it saves again (in its committed form). */
inline juce::String meaningText (juce::AudioPluginInstance& plugin, const juce::String& stateName)
{
    juce::String text;
    text << "# Kestrove: what the golden state \"" << stateName << "\" means, restored through the bundle\n"
         << "# into a fresh instance. Each parameter as the host sees it (string ID, normalised value, text),\n"
         << "# the program, and the sample path the instance saves again. Compared exactly.\n";

    for (const auto& expected : expectedParameters)
    {
        auto& parameter = hostedParameter (plugin, expected.id);
        text << "parameter " << expected.id << " " << fixed (parameter.getValue(), 6) << " \""
             << parameter.getCurrentValueAsText() << "\"\n";
    }

    const int program = plugin.getCurrentProgram();
    text << "program " << program << " \"" << plugin.getProgramName (program) << "\"\n";

    const auto xml = savedPluginXml (plugin);
    const auto path = xml != nullptr ? xml->getStringAttribute ("samplePath") : juce::String();
    text << "samplePath " << (path.isEmpty() ? juce::String ("none") : "\"" + portablePath (path) + "\"") << "\n";
    return text;
}

/** Makes a state from its recipe through the bundle and returns it as the host stores it,
    ready to commit. */
inline juce::MemoryBlock makeState (const GoldenState& recipe)
{
    auto plugin = loadBuiltPlugin();
    if (plugin == nullptr)
        return {};

    if (recipe.program >= 0)
        plugin->setCurrentProgram (recipe.program);

    if (recipe.extreme != Extreme::none)
        for (const auto& expected : expectedParameters)
            hostedParameter (*plugin, expected.id).setValueNotifyingHost (recipe.extreme == Extreme::lowest ? 0.0f : 1.0f);

    for (const auto& edit : recipe.edits)
    {
        juce::String error;
        EXPECT_TRUE (kestrove_host::setPlainValue (hostedParameter (*plugin, edit.id), edit.value, error))
            << recipe.name << ": " << error;
    }

    if (recipe.sample != SampleState::none)
    {
        // The host cannot load a sample itself; a project that names one makes the plug-in load it.
        const auto file = folder().getChildFile (recipe.sample == SampleState::loaded ? goldenSampleName : missingSampleName);
        auto xml = savedPluginXml (*plugin);
        if (xml == nullptr)
            return {};
        xml->setAttribute ("samplePath", file.getFullPathName());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        restoreComponentState (*plugin, blob);
    }

    return stateForCommit (componentState (*plugin));
}
} // namespace golden
