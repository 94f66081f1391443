/*
 * Decodes a file just for its error text, and separately edits a plug-in's state to point at a
 * file. The edit is a round trip: the component's XML is unwrapped from the host state, changed,
 * wrapped again, restored, then read back. The two functions share nothing, and handToPlugin does
 * not decode, so a bad file passes through it unnoticed unless refusalOf ran first.
 */
#include "SampleIntake.h"

#include "HostedPlugin.h"
#include "voices/SampleDecoding.h"

namespace
{
constexpr int sampleSnareType = 6;  ///< the "Sample" choice of snareType, as a plain value
}

namespace SampleIntake
{
juce::String refusalOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return decodeSampleFile (formats, file).message;
}

juce::String handToPlugin (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto component = kestrove_host::componentStateOf (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());

    // getXmlFromBinary gives null for data that is not JUCE's binary XML, so the null test must
    // precede the tag test.
    if (xml == nullptr || ! xml->hasTagName ("Kestrove"))
        return "the plug-in's state is not a Kestrove state; is this a Kestrove bundle?";

    const auto path = file.getFullPathName();
    xml->setAttribute ("samplePath", path);
    // Editing the current state, not a fresh one, carries the other parameters through the restore
    // unchanged.
    for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
        if (parameter->getStringAttribute ("id") == "snareType")
            parameter->setAttribute ("value", sampleSnareType);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    const auto withSample = kestrove_host::hostStateWithComponent (blob);
    plugin.setStateInformation (withSample.getData(), (int) withSample.getSize());

    // The plug-in keeps the path whether or not its own load succeeds; a path it dropped
    // would mean the state never reached it.
    juce::MemoryBlock savedState;
    plugin.getStateInformation (savedState);
    const auto saved = kestrove_host::componentStateOf (savedState);
    // The match is exact, so the same path string must be written and compared.
    if (auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        savedXml == nullptr || savedXml->getStringAttribute ("samplePath") != path)
        return "the plug-in did not take the sample " + path;

    return {};
}
} // namespace SampleIntake
