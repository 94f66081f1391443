#include "AudioThreadRig.h"
#include "editor/BuildExporter.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

/*  Dragging the build out renders it on an instance of its own on a thread of its own; the
    playing instance's audio thread must neither wait nor allocate because of it. Here the
    playing instance plays builds on a real audio thread, with every heap call and lock inside
    its processBlock counted, while exports of its current build (a sample one and a
    synthesised one) render beside it.
*/

using namespace realtime;
namespace watch = audio_thread_watch;

namespace
{
void renderAnExport (AudioThreadRig& rig, BuildExporter& exporter)
{
    ASSERT_EQ (exporter.startAudioRender (exporter.currentRequest()), juce::String());
    ASSERT_TRUE (exporter.isRendering());

    juce::String message;
    for (int wait = 0; wait < 2000 && ! exporter.collectFinishedRender (message); ++wait)
        rig.waitForBlocks (4);

    EXPECT_FALSE (exporter.isRendering());
    EXPECT_EQ (message, juce::String());
}

TEST (ExportWhilePlaying, TheAudioThreadNeitherWaitsNorAllocates)
{
    TestFiles files;
    const auto sample = files.writeWav ("snare.wav", TestFiles::decayingNoise (8000, 2), 48000.0);

    AudioThreadRig rig;
    ASSERT_EQ (rig.processor.loadSample (sample), juce::String());
    rig.processor.setParameterNotifyingHost ("length", 0);  // 1 bar: quick exports

    BuildExporter exporter (rig.processor);
    exporter.folder = files.directory().getChildFile ("Kestrove");

    watch::resetCounts();
    rig.startAudioThread ([] (std::int64_t block, juce::MidiBuffer& midi)
    {
        if (block % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    });

    renderAnExport (rig, exporter);
    rig.processor.setParameterNotifyingHost ("snareType", 0);  // "909"
    renderAnExport (rig, exporter);

    const auto report = rig.stopAudioThread();
    EXPECT_GT (report.blocks, 0);
    EXPECT_EQ (report.nonFiniteSamples, 0);

    if (! watch::hooksInstalled())
        GTEST_SKIP() << "no counting hooks: " << watch::whyNoHooks() << "; only the concurrency is checked";

    const auto counts = watch::counts();
    EXPECT_EQ (counts.allocations, 0u) << watch::describeOffenders();
    EXPECT_EQ (counts.frees, 0u) << watch::describeOffenders();
    EXPECT_EQ (counts.locks, 0u) << watch::describeOffenders();
    EXPECT_GT (counts.frameworkLocks, 0u) << "the hooks were live on the audio thread";
}
} // namespace
