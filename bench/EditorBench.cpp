// Speed figures for the editor: one full-window paint of a dense build, the same at 200 %
// against 100 %, and the 30 Hz timer's tick when nothing has changed (what an open window
// costs while the user does nothing).
//
// Every editor here is given its size through its project, so none reads or writes the user's
// own settings file (the size a window opens at).

#include "KestroveProcessor.h"
#include "editor/KestroveEditor.h"

#include <benchmark/benchmark.h>

#include <ctime>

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
    processor.editorZoomPercent.store (100.0f);
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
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

/** The dense build's full-window paint at 100 % and at 200 % (four times the pixels, every
    text and curve drawn afresh at that size), alternately in one loop and each timed on its
    own, so that a busy moment of the machine slows both alike. Reports each paint's CPU
    milliseconds and the 200 % one's over the 100 % one's. */
void EditorPaintAt200Against100 (benchmark::State& state)
{
    KestroveProcessor atFullSizeProcessor, zoomedProcessor;
    setDenseBuild (atFullSizeProcessor);
    setDenseBuild (zoomedProcessor);
    zoomedProcessor.editorZoomPercent.store (200.0f);

    KestroveEditor atFullSize (atFullSizeProcessor), zoomed (zoomedProcessor);
    atFullSize.timerCallback();
    zoomed.timerCallback();

    juce::Image fullSizeImage (juce::Image::RGB, atFullSize.getWidth(), atFullSize.getHeight(), true);
    juce::Image zoomedImage (juce::Image::RGB, zoomed.getWidth(), zoomed.getHeight(), true);
    auto paintInto = [] (KestroveEditor& editor, juce::Image& image)
    {
        const double start = threadCpuSeconds();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
        return threadCpuSeconds() - start;
    };

    double fullSizeSeconds = 0.0, zoomedSeconds = 0.0;
    for (auto _ : state)
    {
        fullSizeSeconds += paintInto (atFullSize, fullSizeImage);
        zoomedSeconds += paintInto (zoomed, zoomedImage);
    }

    const auto paints = (double) state.iterations();
    state.counters["ms100"] = 1000.0 * fullSizeSeconds / paints;
    state.counters["ms200"] = 1000.0 * zoomedSeconds / paints;
    state.counters["ratio"] = zoomedSeconds / fullSizeSeconds;
    state.counters["pixels200"] = (double) (zoomed.getWidth() * zoomed.getHeight());
}
BENCHMARK (EditorPaintAt200Against100)->Unit (benchmark::kMillisecond);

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
