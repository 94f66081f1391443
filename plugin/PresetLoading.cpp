// The processor's side of user presets: the sound a preset file holds, and loading one as a
// user expects of a preset browser, with the host following every change.

#include "KestroveProcessor.h"

#include "PresetFile.h"

#include <cmath>

namespace
{
const juce::Identifier programAttribute { "program" };
const juce::Identifier samplePathAttribute { "samplePath" };
const juce::Identifier parameterIdAttribute { "id" };
const juce::Identifier parameterValueAttribute { "value" };

/** What a problem with a preset of ours is called when the file itself was fine. */
constexpr const char* notOurSound = "does not hold a Kestrove sound";
} // namespace

juce::MemoryBlock KestroveProcessor::presetComponentState()
{
    // A preset is a sound: the editor's size, which a project keeps, stays out of it, so that a
    // host applying the file never resizes the window.
    juce::MemoryBlock state;
    getSoundStateInformation (state);
    return PresetFile::componentStateFor (state);
}

juce::MemoryBlock KestroveProcessor::presetFileContents (const juce::String& presetName)
{
    return PresetFile::write (presetComponentState(), presetName);
}

juce::MemoryBlock KestroveProcessor::soundInPresetData (const void* data, size_t size, const juce::File& file,
                                                        juce::String& problem)
{
    const auto contents = PresetFile::read (data, size);
    if (! contents.isGood())
    {
        problem = PresetFile::messageFor (file, contents.problem);
        return {};
    }

    auto state = PresetFile::pluginStateIn (contents.componentState);
    if (state.isEmpty() || state.getSize() > (size_t) std::numeric_limits<int>::max()
        || ! readSavedState (state.getData(), (int) state.getSize()).isValid())
    {
        problem = PresetFile::messageFor (file, notOurSound);
        return {};
    }

    problem.clear();
    return state;
}

juce::String KestroveProcessor::loadPreset (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (const auto problem = PresetFile::loadBytes (file, bytes); problem.isNotEmpty())
        return PresetFile::messageFor (file, problem);

    return loadPresetData (bytes.getData(), bytes.getSize(), file);
}

juce::String KestroveProcessor::loadPresetData (const void* data, size_t size, const juce::File& file)
{
    juce::String problem;
    const auto state = soundInPresetData (data, size, file, problem);
    if (state.isEmpty())
        return problem;

    if (! applyPresetState (state))
        return PresetFile::messageFor (file, notOurSound);

    rememberPresetFile (file);
    return {};
}

bool KestroveProcessor::applyPresetState (const juce::MemoryBlock& pluginState)
{
    if (pluginState.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;

    const auto tree = readSavedState (pluginState.getData(), (int) pluginState.getSize());
    if (! tree.isValid())
        return false;

    const int savedProgram = tree.getProperty (programAttribute, 0);
    currentProgram = juce::isPositiveAndBelow (savedProgram, getNumPrograms()) ? savedProgram : 0;

    // The sample first, as a restore has it (a file that is gone or unreadable is kept as
    // missing), but without loadSample's switch to "Sample": the parameters below then change
    // once each, and every change is inside its gesture.
    const auto savedPath = tree.getProperty (samplePathAttribute, juce::String()).toString();
    clearSample();
    if (savedPath.isNotEmpty())
    {
        const juce::File sampleFile (juce::File::isAbsolutePath (savedPath) ? juce::File (savedPath) : juce::File());
        if (! (sampleFile.existsAsFile() && publishSampleFile (sampleFile).isEmpty()))
        {
            missingSamplePath = savedPath;
            sampleMissing = true;
        }
    }

    // Every parameter through the host, each in its own gesture, as a user's edit would be:
    // hosts record gestures as edits (and undo them as one), while a change without one is only
    // a value to show. Parameters already at their value are left alone, so that loading the
    // same preset twice records nothing the second time.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto saved = tree.getChildWithProperty (parameterIdAttribute, ranged->paramID);
        if (! saved.isValid())
            continue;

        const float target = ranged->convertTo0to1 ((float) saved.getProperty (parameterValueAttribute));
        if (ranged->convertTo0to1 (ranged->convertFrom0to1 (target)) == ranged->getValue())
            continue;

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (target);
        ranged->endChangeGesture();
    }

    // The program index changed with the sound; the host shows it.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    return true;
}

void KestroveProcessor::rememberPresetFile (const juce::File& file)
{
    LoadedPreset preset;
    preset.name = file.getFileNameWithoutExtension();
    preset.file = file;
    preset.includesSample = true;
    preset.samplePath = savedSamplePath();

    for (auto* parameter : getParameters())
        preset.values.push_back (parameter->getValue());

    loadedPreset = std::move (preset);
}

bool KestroveProcessor::soundDiffersFromLoadedPreset() const
{
    const auto& all = getParameters();
    if (loadedPreset.values.size() != (size_t) all.size())
        return true;

    // A value restored from a saved state may differ from the preset's in its last digits (the
    // state keeps plain values as text); holdsProgram() allows the same.
    constexpr float sameValue = 1.0e-5f;
    for (int i = 0; i < all.size(); ++i)
        if (! (std::abs (all[i]->getValue() - loadedPreset.values[(size_t) i]) <= sameValue))
            return true;

    return loadedPreset.includesSample && savedSamplePath() != loadedPreset.samplePath;
}
