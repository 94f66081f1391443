// kestrove-host-preset: writes the .vstpreset that JUCE's VST3 hosting makes of the built
// bundle's state, as a host's own preset browser saves one (Comp and Cont chunks, no name), so
// that the in-process tests can load a host-made file in the editor.
//
//   kestrove-host-preset OUT.vstpreset [--sample PATH] [ID=VALUE ...]
//
// The values are plain values as the render tool's --set takes them; --sample puts a sample path
// into the state (the file need not exist).

#include "HostedPlugin.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "kestrove-host-preset: " << message << std::endl;
    return 1;
}

juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock host;
    plugin.getStateInformation (host);
    return kestrove_host::componentStateOf (host);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
        return fail ("usage: kestrove-host-preset OUT.vstpreset [--sample PATH] [ID=VALUE ...]");

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    juce::String error;
    auto plugin = kestrove_host::loadPlugin (juce::File (KESTROVE_DEFAULT_BUNDLE), 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    for (int i = 2; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg == "--sample" && i + 1 < argc)
        {
            // The plug-in's own state with the path put in, restored as a host restores one.
            auto xml = juce::AudioProcessor::getXmlFromBinary (componentState (*plugin).getData(),
                                                               (int) componentState (*plugin).getSize());
            if (xml == nullptr)
                return fail ("the plug-in's state is not readable");
            xml->setAttribute ("samplePath", juce::String::fromUTF8 (argv[++i]));
            juce::MemoryBlock blob;
            juce::AudioProcessor::copyXmlToBinary (*xml, blob);
            const auto host = kestrove_host::hostStateWithComponent (blob);
            plugin->setStateInformation (host.getData(), (int) host.getSize());
            continue;
        }

        auto* parameter = kestrove_host::findParameter (*plugin, arg.upToFirstOccurrenceOf ("=", false, false));
        if (parameter == nullptr)
            return fail ("unknown parameter in '" + arg + "'");
        if (! kestrove_host::setPlainValue (*parameter, arg.fromFirstOccurrenceOf ("=", false, false), error))
            return fail (error);
    }

    const auto preset = kestrove_host::hostMadePreset (*plugin);
    if (preset.isEmpty())
        return fail ("JUCE's hosting made no preset");
    if (! out.replaceWithData (preset.getData(), preset.getSize()))
        return fail ("cannot write " + out.getFullPathName());

    std::cout << "wrote " << out.getFullPathName() << std::endl;
    return 0;
}
