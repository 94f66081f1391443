// libFuzzer target: setStateInformation with any bytes. A blob that is not ours (not the
// framework's binary XML, or another root) must leave every parameter, the program and the
// sample exactly as they were; one that is ours must restore legal values only, keep the
// sample state consistent, save again as it restores, and play finite audio.

#include "FuzzSupport.h"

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

        // A state with a loaded sample and edits, so that a refusal has something to keep.
        const auto sample = fuzz::scratchFolder().getChildFile ("baseline.wav");
        fuzz::writeNoiseWav (sample, 2000, 2, 48000.0, 3);
        b.processor->setCurrentProgram (4);
        if (b.processor->loadSample (sample).isNotEmpty())
            fuzz::fail ("the baseline sample does not load");
        b.processor->setParameterNotifyingHost ("snareType", 2.0f);
        b.processor->setParameterNotifyingHost ("decay", 321.0f);
        b.processor->setParameterNotifyingHost ("keyTrack", 1.0f);
        b.processor->getStateInformation (b.state);
        return b;
    }();
    return made;
}

juce::MemoryBlock saved (KestroveProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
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
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& b = baseline();
    auto& processor = *b.processor;
    const auto before = fuzz::snapshot (processor);

    processor.setStateInformation (data, (int) size);

    if (! fuzz::isOurState (data, (int) size))
    {
        const auto after = fuzz::snapshot (processor);
        if (! (after == before))
            fuzz::fail ("a refused blob changed the state: " + after.differenceFrom (before));
        return 0;
    }

    // Ours: legal values, a consistent sample state, and a save that restores to itself.
    fuzz::checkParametersAreLegal (processor);

    const auto first = saved (processor);
    {
        KestroveProcessor fresh;
        fresh.setStateInformation (first.getData(), (int) first.getSize());
        if (saved (fresh) != first)
            fuzz::fail ("the restored state does not save as it was restored");
    }

    fuzz::playAndCheck (processor);

    // Back to the baseline for the next input.
    processor.setStateInformation (b.state.getData(), (int) b.state.getSize());
    return 0;
}
