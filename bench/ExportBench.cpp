// Speed figures for dragging the build out: the time from a press on "Audio" to a WAV file a
// host can take (the offline render on an instance of its own and the 24-bit file written),
// for the default build and for the longest one at a slow tempo, and the MIDI file of the
// densest build.

#include "BuildAudioRender.h"
#include "KestroveProcessor.h"
#include "engine/BuildMidiFile.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File benchFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

/** One export as the editor makes it: a renderer from the state, the render, the file. */
void exportWav (benchmark::State& state, KestroveProcessor& source, double bpm)
{
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    BuildAudioRender::Settings settings;
    settings.bpm = bpm;
    const auto file = benchFile ("kestrove-bench-export.wav");

    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        // Rendered straight into the file, block by block, as the editor's export writes it.
        auto renderer = BuildAudioRender::createRenderer (saved, nullptr);
        bool stopped = false;
        if (BuildAudioRender::renderWavFile (*renderer, settings, file, {}, [] (float) { return true; }, stopped).isNotEmpty())
            state.SkipWithError ("cannot write the WAV file");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        audioSeconds = reader != nullptr ? (double) reader->lengthInSamples / settings.sampleRate : 0.0;
    }

    file.deleteFile();
    state.counters["audioSeconds"] = audioSeconds;
}

void ExportWavDefaultBuild (benchmark::State& state)
{
    KestroveProcessor source;  // "Classic Trance 8": 8 bars at 140 BPM
    exportWav (state, source, 140.0);
}
BENCHMARK (ExportWavDefaultBuild)->Unit (benchmark::kMillisecond);

void ExportWav32BarsAt70 (benchmark::State& state)
{
    KestroveProcessor source;
    source.setParameterNotifyingHost ("length", 5);  // "32 bars": 110 s at 70 BPM
    exportWav (state, source, 70.0);
}
BENCHMARK (ExportWav32BarsAt70)->Unit (benchmark::kMillisecond);

void ExportMidiDenseBuild (benchmark::State& state)
{
    KestroveProcessor source;
    source.setParameterNotifyingHost ("length", 5);    // "32 bars"
    source.setParameterNotifyingHost ("startRate", 4); // "1/16"
    source.setParameterNotifyingHost ("endRate", 3);   // "1/64"
    source.setParameterNotifyingHost ("fills", 100);
    const auto file = benchFile ("kestrove-bench-export.mid");

    for (auto _ : state)
        if (BuildMidiFile::writeFile (BuildMidiFile::createFile (source.readBuildShape(), source.readGroove(),
                                                                  source.readParameter ("startLevel"), 140.0), file)
                .isNotEmpty())
            state.SkipWithError ("cannot write the MIDI file");

    file.deleteFile();
}
BENCHMARK (ExportMidiDenseBuild)->Unit (benchmark::kMillisecond);
} // namespace
