/*
 * Opens a VST3 bundle through JUCE's hosting classes and gives a host what it needs to drive the
 * plug-in: a transport position, parameter lookup and setting by text, and conversion of saved
 * state. A caller normally loads an instance, finds a parameter by ID or name, then hands that
 * parameter to the setter, which works only from the texts the plug-in reports. The two
 * component-state functions are inverses around one XML element. Apart from the play head's public
 * fields no state is kept here, and failures come back as null, false or an empty block, not as
 * exceptions thrown here.
 */
#include "HostedPlugin.h"

namespace kestrove_host
{
namespace
{
/** The path to hand JUCE's VST3 format for a bundle. JUCE 7.0.5's Windows hosting opens a
    bundle folder only through the module inside it (Contents/x86_64-win/NAME.vst3); elsewhere,
    and for a module path given directly, the path itself. */
juce::File moduleToOpen (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    if (bundle.isDirectory())
    {
        const auto inner = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
        if (inner.existsAsFile())
            return inner;
    }
   #endif
    return bundle;
}
} // namespace

// Test the returned pointer, not the message: errorMessage is written only on the failure paths
// and is not cleared on success, while description is written only on success.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& errorMessage,
                                                       juce::PluginDescription* description)
{
    if (! bundle.exists())
    {
        errorMessage = "no plug-in bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleToOpen (bundle).getFullPathName());

    if (found.isEmpty())
    {
        errorMessage = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        errorMessage = "could not create the plug-in from " + bundle.getFullPathName()
                     + (error.isNotEmpty() ? ": " + error : juce::String());
        return nullptr;
    }

    // Copied by value, because found owns the descriptions and deletes them when this function
    // returns.
    if (description != nullptr)
        *description = *found[0];

    return instance;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedTempoPlayHead::getPosition() const
{
    // Nothing here advances the clock. The caller must move timeInSamples on between blocks and
    // keep sampleRate, which must not be zero, equal to the rate the plug-in runs at.
    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds ((double) timeInSamples / sampleRate);
    // Seconds times beats per second: 96000 samples at 48000 Hz are 2 s, which at 120 bpm is
    // position 4.0 in quarter notes.
    info.setPpqPosition ((double) timeInSamples / sampleRate * bpm / 60.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
    info.setIsPlaying (true);
    return info;
}

juce::String vst3ParameterIdFor (const juce::String& stringId)
{
    // JUCE's VST3 wrapper numbers a parameter by the hash of its string ID, with the top bit
    // cleared for hosts that dislike negative IDs.
    const auto hash = (juce::uint32) stringId.hashCode() & 0x7fffffffu;
    // The masked hash is unsigned, so the decimal text never has a minus sign: 0x80000005 becomes
    // "5".
    return juce::String (hash);
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName)
{
    const auto hashedId = vst3ParameterIdFor (idOrName);

    // IDs are tried over the whole list before names, so a parameter whose display name equals
    // another's ID cannot hide it. A parameter that fails the cast has no host ID to compare and
    // can only be found by name.
    for (auto* parameter : plugin.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == idOrName || withId->getParameterID() == hashedId)
                return parameter;

    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024).equalsIgnoreCase (idOrName))
            return parameter;

    return nullptr;
}

bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& valueText, juce::String& errorMessage)
{
    const auto text = valueText.trim();
    // Hosted VST3 parameters list no value strings of their own, so read each step's text.
    juce::StringArray states;
    constexpr int mostStepsListed = 1024;
    // Needing more than one step keeps the division below from being by zero; three steps are read
    // at 0, 0.5 and 1. Above the limit the list stays empty and the value is treated as a plain
    // number further down.
    if (parameter.isDiscrete() && parameter.getNumSteps() > 1 && parameter.getNumSteps() <= mostStepsListed)
        for (int step = 0; step < parameter.getNumSteps(); ++step)
            states.add (parameter.getText ((float) step / (float) (parameter.getNumSteps() - 1), 256));

    // Discrete parameters take an index, or one of their own value texts.
    if (! states.isEmpty())
    {
        // Value texts win over indices: with the texts "1", "2" and "4", the input "2" picks index
        // 1, not index 2. The later readings are tried only while no match has been found.
        const int byName = states.indexOf (text, true);
        int index = byName;

        if (index < 0 && text.containsOnly ("0123456789"))
            index = text.getIntValue();
        if (index < 0 && (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true")))
            index = 1;
        if (index < 0 && (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false")))
            index = 0;

        // Catches both an unmatched text, still -1, and an index past the end, such as 3 with
        // three states.
        if (! juce::isPositiveAndBelow (index, states.size()))
        {
            errorMessage = "bad value '" + valueText + "' for " + parameter.getName (64)
                         + " (one of: " + states.joinIntoString (", ") + ", or 0 to "
                         + juce::String (states.size() - 1) + ")";
            return false;
        }

        parameter.setValueNotifyingHost ((float) index / (float) juce::jmax (1, states.size() - 1));
        return true;
    }

    if (text.isEmpty() || ! text.containsOnly ("+-.0123456789eE") || ! std::isfinite (text.getDoubleValue()))
    {
        errorMessage = "bad value '" + valueText + "' for " + parameter.getName (64) + " (a number is needed)";
        return false;
    }

    // The VST3 wrapper only speaks normalised values: the range comes from the texts of the
    // two ends, and the plug-in's own text conversion maps the plain value to a position.
    const double wanted = text.getDoubleValue();
    // getDoubleValue reads the leading number and ignores a unit after it, so "20 Hz" gives 20.
    const double minimum = parameter.getText (0.0f, 64).getDoubleValue();
    const double maximum = parameter.getText (1.0f, 64).getDoubleValue();
    // The ends are ordered first, since a parameter's text may count downwards as its position
    // rises.
    if (wanted < juce::jmin (minimum, maximum) || wanted > juce::jmax (minimum, maximum))
    {
        errorMessage = "bad value '" + valueText + "' for " + parameter.getName (64) + " (allowed: "
                     + juce::String (minimum) + " to " + juce::String (maximum) + ")";
        return false;
    }

    const float normalised = parameter.getValueForText (juce::String (wanted));
    // The position is checked before it is set, so a refused value leaves the parameter as it was.
    if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
    {
        errorMessage = "bad value '" + valueText + "' for " + parameter.getName (64);
        return false;
    }

    parameter.setValueNotifyingHost (normalised);
    return true;
}
// A block that is not in JUCE's binary XML form, or that has no IComponent element, gives an empty
// result and no error.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = outer->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

juce::MemoryBlock hostMadePreset (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        // getExtensions calls back the visit method that fits the plug-in's format; if this one is
        // not called, preset stays empty.
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.preset;
}

juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    // MemoryBlock's Base64 is JUCE's own form, with the byte count and a dot in front, so it has
    // to be read back with fromBase64Encoding and not with a standard decoder.
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

} // namespace kestrove_host
