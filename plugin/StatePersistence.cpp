#include "KestroveProcessor.h"

#include <cmath>

/*  The saved state is the parameter tree as binary XML (root "Kestrove", one "PARAM" child per
    parameter) with attributes of our own: "program", the current program index, and
    "samplePath", the file of the loaded (or missing) sample. The audio is never stored: the
    sample is loaded again from its path, and a path that fails is remembered so that saving
    the project again does not lose it.

    "editorZoom", the editor's size as a zoom in percent, is there only once the user has sized
    the window in this project (or the restored state had one). States saved before it existed
    do not have it, restore exactly as they did, and are saved again byte for byte.
*/

namespace
{
const juce::Identifier programAttribute { "program" };
const juce::Identifier samplePathAttribute { "samplePath" };
const juce::Identifier editorZoomAttribute { "editorZoom" };
/** The saved zoom keeps two decimals: a window of the same size, to a tenth of a pixel. */
constexpr double editorZoomSteps = 100.0;
const juce::Identifier parameterType { "PARAM" };            // the framework's child per parameter
const juce::Identifier parameterIdAttribute { "id" };
const juce::Identifier parameterValueAttribute { "value" };

/** The restored tree in the form the parameter tree itself writes: one "PARAM" child per
    parameter it names, each with a legal value. The framework keeps the restored tree as the
    state it saves next, so damage left in it would be saved again; and it lets a value that
    is no number (a damaged or hand-edited "nan") through its range clamp as NaN, which would
    reach the engine. So a value between legal values is snapped, one outside the range is
    limited to it, and a missing value or one that is no number takes the parameter's default;
    children that name no parameter, or one named before, are dropped. A parameter the tree
    does not name keeps its value, as the framework would have it, and now also saves it. */
/** Whether the framework's XML reader may be given a blob. It has two faults that damaged
    text reaches: it steps over a byte sequence that is not UTF-8 by the length its first byte
    claims, so a damaged sequence just before the end carries it past the text's terminating
    zero and beyond the buffer; and a processing instruction ("<?...?>") in front of text
    inside an element makes it skip the instruction, find text, roll back to the instruction
    and start again, for ever. Our own states are UTF-8 and hold no processing instruction
    but the XML declaration at their start, so a blob in the framework's binary form (magic
    number, length, text) whose text breaks either rule is refused here. Anything else is left
    to the framework's reader, which refuses it. */
bool textIsSafeToRead (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;  // "VC2!"
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return true;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + headerBytes;
    const int length = juce::jmin (sizeInBytes - headerBytes, storedLength);
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    // The reader stops at the first zero, so the search does too.
    for (int i = 1; i + 1 < length && text[i] != 0; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return false;

    return true;
}

juce::ValueTree withLegalParameters (const juce::ValueTree& restored, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree tree (restored.getType());
    tree.copyPropertiesFrom (restored, nullptr);

    for (const auto& child : restored)
    {
        if (! child.hasType (parameterType))
            continue;

        const auto id = child.getProperty (parameterIdAttribute).toString();
        auto* parameter = id.isNotEmpty() ? parameters.getParameter (id) : nullptr;
        if (parameter == nullptr || tree.getChildWithProperty (parameterIdAttribute, id).isValid())
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto saved = child.getProperty (parameterValueAttribute);
        const auto value = (double) saved;
        const float normalised = saved.isVoid() || ! std::isfinite (value)
                                   ? parameter->getDefaultValue()
                                   : range.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, value));

        juce::ValueTree legal (parameterType);
        legal.setProperty (parameterIdAttribute, id, nullptr);
        legal.setProperty (parameterValueAttribute, parameter->convertFrom0to1 (normalised), nullptr);
        tree.appendChild (legal, nullptr);
    }

    // The framework would give an unnamed parameter a child without a value and save it so,
    // and the next restore would then take the default instead of the value kept here.
    for (auto* parameter : parameters.processor.getParameters())
    {
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (tree.getChildWithProperty (parameterIdAttribute, withId->paramID).isValid())
                continue;

            juce::ValueTree kept (parameterType);
            kept.setProperty (parameterIdAttribute, withId->paramID, nullptr);
            kept.setProperty (parameterValueAttribute, withId->convertFrom0to1 (withId->getValue()), nullptr);
            tree.appendChild (kept, nullptr);
        }
    }

    return tree;
}

/** The editor's size in a restored tree: 0 (none) when it is missing or no positive number; a
    zoom beyond the editor's limits is brought within them by the editor. */
float savedEditorZoom (const juce::ValueTree& tree)
{
    if (! tree.hasProperty (editorZoomAttribute))
        return 0.0f;

    const auto percent = (double) tree.getProperty (editorZoomAttribute);
    return std::isfinite (percent) && percent > 0.0 ? (float) percent : 0.0f;
}
} // namespace

juce::String KestroveProcessor::savedSamplePath() const
{
    if (const auto sample = std::atomic_load (&publishedSample))
        return sample->path;

    return sampleMissing ? missingSamplePath : juce::String();
}

void KestroveProcessor::getStateInformation (juce::MemoryBlock& destData) { writeState (destData, true); }

void KestroveProcessor::getSoundStateInformation (juce::MemoryBlock& destData) { writeState (destData, false); }

void KestroveProcessor::writeState (juce::MemoryBlock& destData, bool withEditorSize)
{
    auto state = parameters.copyState();
    state.setProperty (programAttribute, currentProgram, nullptr);

    if (const auto sample = std::atomic_load (&publishedSample))
        state.setProperty (samplePathAttribute, sample->path, nullptr);
    else if (sampleMissing)
        state.setProperty (samplePathAttribute, missingSamplePath, nullptr);
    else
        state.removeProperty (samplePathAttribute, nullptr);

    if (const float zoom = withEditorSize ? editorZoomPercent.load() : 0.0f; zoom > 0.0f)
        state.setProperty (editorZoomAttribute, std::round ((double) zoom * editorZoomSteps) / editorZoomSteps, nullptr);
    else
        state.removeProperty (editorZoomAttribute, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree KestroveProcessor::readSavedState (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! textIsSafeToRead (data, sizeInBytes))
        return {};

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return {};

    return withLegalParameters (juce::ValueTree::fromXml (*xml), parameters);
}

void KestroveProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto tree = readSavedState (data, sizeInBytes);
    if (! tree.isValid())
        return;

    // A hand-edited or foreign blob may name a program that does not exist; the host must
    // never be told of one, so such an index restores as program 0, like a missing one.
    const int savedProgram = tree.getProperty (programAttribute, 0);
    currentProgram = juce::isPositiveAndBelow (savedProgram, getNumPrograms()) ? savedProgram : 0;

    const auto savedPath = tree.getProperty (samplePathAttribute, juce::String()).toString();

    parameters.replaceState (tree);
    clearSample();
    editorZoomPercent.store (savedEditorZoom (tree));

    if (savedPath.isNotEmpty())
    {
        const float savedSnareType = readParameter ("snareType");
        const juce::File file (juce::File::isAbsolutePath (savedPath) ? juce::File (savedPath) : juce::File());

        if (file.existsAsFile() && loadSample (file).isEmpty())
        {
            // Loading switches the type to "Sample"; the project keeps the type it was saved with.
            setParameterNotifyingHost ("snareType", savedSnareType);
        }
        else
        {
            missingSamplePath = savedPath;
            sampleMissing = true;
        }
    }

    // The preset box names the restored program; the sound may differ from it.
    loadedPreset = factoryPreset (currentProgram);

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
