// Speed figures for loading a sample file whose metadata was made to stall JUCE's readers:
// label, note and text sub-chunks too short for their fields (WAV), and category chunks of a
// few bytes (AIFF), at 1 and 4 MB ahead of a short sound. The load must grow with the file's
// size, not with its square; a plain ten-second WAV of the same machine's time is beside them.

#include "KestroveProcessor.h"
#include "support/CraftedContainers.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int toneFrames = 3000;
constexpr juce::int64 megabyte = 1 << 20;

juce::File benchFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

void loadRepeatedly (benchmark::State& state, const juce::File& file)
{
    KestroveProcessor processor;

    for (auto _ : state)
        if (processor.loadSample (file).isNotEmpty())
            state.SkipWithError ("the file did not load");

    state.counters["fileMB"] = (double) file.getSize() / (double) megabyte;
    file.deleteFile();
}

void LoadLabelFlood (benchmark::State& state)
{
    const auto file = benchFile ("kestrove-bench-labels.wav");
    const auto bytes = crafted::wavWith (toneFrames, crafted::labelFlood (state.range (0) * megabyte));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    loadRepeatedly (state, file);
}
BENCHMARK (LoadLabelFlood)->Unit (benchmark::kMillisecond)->ArgName ("MB")->Arg (1)->Arg (4);

void LoadCategoryFlood (benchmark::State& state)
{
    const auto file = benchFile ("kestrove-bench-categories.aif");
    const auto bytes = crafted::aiffWith (toneFrames, crafted::categoryFlood (state.range (0) * megabyte));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    loadRepeatedly (state, file);
}
BENCHMARK (LoadCategoryFlood)->Unit (benchmark::kMillisecond)->ArgName ("MB")->Arg (1)->Arg (4);

void LoadTenSecondWav (benchmark::State& state)
{
    constexpr int frames = 480000;  // ten seconds at 48 kHz, mono 16-bit: about 1 MB
    const auto file = benchFile ("kestrove-bench-plain.wav");
    const auto bytes = crafted::wavWith (frames, {});
    file.replaceWithData (bytes.getData(), bytes.getSize());
    loadRepeatedly (state, file);
}
BENCHMARK (LoadTenSecondWav)->Unit (benchmark::kMillisecond);
} // namespace
