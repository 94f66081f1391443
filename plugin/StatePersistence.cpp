#include "KestroveProcessor.h"

/*  The saved state is the parameter tree as binary XML (root "Kestrove", one "PARAM" child per
    parameter) with two attributes of our own: "program", the current program index, and
    "samplePath", the file of the loaded (or missing) sample. The audio is never stored: the
    sample is loaded again from its path, and a path that fails is remembered so that saving
    the project again does not lose it.
*/

namespace
{
const juce::Identifier programAttribute { "program" };
const juce::Identifier samplePathAttribute { "samplePath" };
} // namespace

void KestroveProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (programAttribute, currentProgram, nullptr);

    if (const auto sample = std::atomic_load (&publishedSample))
        state.setProperty (samplePathAttribute, sample->path, nullptr);
    else if (sampleMissing)
        state.setProperty (samplePathAttribute, missingSamplePath, nullptr);
    else
        state.removeProperty (samplePathAttribute, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KestroveProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // A hand-edited or foreign blob may name a program that does not exist; the host must
    // never be told of one, so such an index restores as program 0, like a missing one.
    const int savedProgram = tree.getProperty (programAttribute, 0);
    currentProgram = juce::isPositiveAndBelow (savedProgram, getNumPrograms()) ? savedProgram : 0;

    const auto savedPath = tree.getProperty (samplePathAttribute, juce::String()).toString();

    parameters.replaceState (tree);
    clearSample();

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

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
