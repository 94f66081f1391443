// Speed figures for the editor: one full-window paint of a dense build, and the 30 Hz timer's
// tick when nothing has changed (what an open window costs while the user does nothing).

#include "KestroveProcessor.h"
#include "editor/KestroveEditor.h"

#include <benchmark/benchmark.h>

namespace
{
/** The densest drawing the editor makes: 32 bars rolling from "1/16" to "1/64" with fills,
    the pump curve, both sweeps and a playhead. */
void setDenseBuild (KestroveProcessor& processor)
{
    processor.setParameterNotifyingHost ("length", 5);    // "32 bars"
    processor.setParameterNotifyingHost ("startRate", 4); // "1/16"
    processor.setParameterNotifyingHost ("endRate", 3);   // "1/64"
    processor.setParameterNotifyingHost ("motion", 0);    // "Even steps"
    processor.setParameterNotifyingHost ("fills", 100);
    processor.setParameterNotifyingHost ("pumpDepth", 80);
    processor.setParameterNotifyingHost ("filterRise", 60);
    processor.buildProgress.store (0.6f);
}

void EditorPaint (benchmark::State& state)
{
    KestroveProcessor processor;
    setDenseBuild (processor);
    KestroveEditor editor (processor);
    editor.timerCallback();  // takes up the dense build's display lists

    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }

    state.counters["hits"] = (double) editor.displayHits.size();
}
BENCHMARK (EditorPaint)->Unit (benchmark::kMillisecond);

void EditorIdleTick (benchmark::State& state)
{
    KestroveProcessor processor;
    setDenseBuild (processor);
    KestroveEditor editor (processor);
    editor.timerCallback();

    for (auto _ : state)
        editor.timerCallback();
}
BENCHMARK (EditorIdleTick)->Unit (benchmark::kMicrosecond);
} // namespace
