// libFuzzer target: loading a .vstpreset file's bytes as the editor loads a preset. A file that
// is refused must leave every parameter, the program, the sample and the loaded preset exactly
// as they were; one that is taken must hold a state of ours by the state reader's own rules,
// leave legal values only, save again as it loads, and play finite audio.

#include "FuzzSupport.h"
#include "PresetFile.h"

#include <cstddef>
#include <cstdint>

namespace
{
struct Baseline
{
    KestroveProcessor* processor = nullptr;
    juce::MemoryBlock state;
};

Baseline& baseline()
{
    static Baseline made = []
    {
        fuzz::initialiseJuce();
        Baseline b;
        b.processor = new KestroveProcessor();  // alive to the end, like JUCE
        b.processor->setRandomSeed (1);
        b.processor->prepareToPlay (48000.0, 256);

        // A sound with a loaded sample and edits, so that a refusal has something to keep.
        const auto sample = fuzz::scratchFolder().getChildFile ("preset-baseline.wav");
        fuzz::writeNoiseWav (sample, 2000, 2, 48000.0, 5);
        b.processor->setCurrentProgram (2);
        if (b.processor->loadSample (sample).isNotEmpty())
            fuzz::fail ("the baseline sample does not load");
        b.processor->setParameterNotifyingHost ("decay", 222.0f);
        b.processor->setParameterNotifyingHost ("mono", 1.0f);
        b.processor->getStateInformation (b.state);
        return b;
    }();
    return made;
}

/** The processor's state as the state reader alone judges it. */
bool holdsOurState (const std::uint8_t* data, std::size_t size)
{
    const auto contents = PresetFile::read (data, size);
    if (! contents.isGood())
        return false;
    const auto state = PresetFile::pluginStateIn (contents.componentState);
    return ! state.isEmpty() && fuzz::isOurState (state.getData(), (int) state.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    (void) baseline();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& b = baseline();
    auto& processor = *b.processor;
    const auto before = fuzz::snapshot (processor);
    const auto loadedBefore = processor.loadedPreset.name;
    const juce::File named ("/fuzz/input.vstpreset");

    const auto message = processor.loadPresetData (data, size, named);

    if (message.isNotEmpty())
    {
        if (! message.startsWith ("input.vstpreset "))
            fuzz::fail ("a refusal does not name the file: " + message.toStdString());
        const auto after = fuzz::snapshot (processor);
        if (! (after == before))
            fuzz::fail ("a refused preset changed the state: " + after.differenceFrom (before));
        if (processor.loadedPreset.name != loadedBefore)
            fuzz::fail ("a refused preset became the loaded preset");
        return 0;
    }

    // Taken: it must be ours, legal, and save as a preset that loads to the same state.
    if (! holdsOurState (data, size))
        fuzz::fail ("a preset was taken whose state the state reader refuses");
    if (processor.loadedPreset.name != "input" || processor.soundDiffersFromLoadedPreset())
        fuzz::fail ("the taken preset is not the loaded preset");
    fuzz::checkParametersAreLegal (processor);

    juce::MemoryBlock first;
    processor.getStateInformation (first);
    {
        KestroveProcessor fresh;
        const auto again = processor.presetFileContents ("again");
        if (fresh.loadPresetData (again.getData(), again.getSize(), named).isNotEmpty())
            fuzz::fail ("the preset saved from a taken one is refused");
        juce::MemoryBlock second;
        fresh.getStateInformation (second);
        if (second != first)
            fuzz::fail ("the preset saved from a taken one loads to another state");
    }

    fuzz::playAndCheck (processor);

    // Back to the baseline for the next input.
    processor.setStateInformation (b.state.getData(), (int) b.state.getSize());
    return 0;
}
