#include "BlockProcessingRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace blockrig;

namespace
{
/** Beats per sample at a tempo and the rig's 48 kHz. */
double beatsPerSample (double bpm) { return bpm / 60.0 / sampleRate; }

juce::int64 exactBeat (double beats) { return (juce::int64) std::llround (beats * samplesPerExactBeat); }

int latency (const KestroveProcessor& processor) { return processor.getLatencySamples(); }
} // namespace

//==============================================================================
TEST (BlockProcessing, PrepareEndsAnyBuildAndReportsTheLookAhead)
{
    ProcessorRig rig;
    EXPECT_EQ (latency (rig.processor), 72);
    EXPECT_FALSE (rig.processor.buildActive);
    EXPECT_EQ (rig.processor.buildProgress.load(), -1.0f);

    rig.processor.previewRequest = 1;
    rig.run (4096);
    ASSERT_TRUE (rig.processor.buildActive);
    ASSERT_GT (rig.activeVoices(), 0);
    ASSERT_GE (rig.processor.buildProgress.load(), 0.0f);

    rig.currentRate = 44100.0;
    rig.prepare();
    EXPECT_FALSE (rig.processor.buildActive);
    EXPECT_FALSE (rig.processor.previewActive.load());
    EXPECT_EQ (rig.processor.buildProgress.load(), -1.0f);
    EXPECT_EQ (rig.activeVoices(), 0);
    EXPECT_EQ (latency (rig.processor), 66);

    // Nothing plays until a note or a preview arrives.
    const auto out = rig.run (44100);
    EXPECT_EQ (out.peak(), 0.0f);
    EXPECT_EQ (rig.processor.buildProgress.load(), -1.0f);
}

//==============================================================================
TEST (BlockProcessing, NoteOnSoundsFromItsOwnSample)
{
    for (const juce::int64 noteSample : { (juce::int64) 100, (juce::int64) 3 * 512 + 100, (juce::int64) 511 })
    {
        ProcessorRig rig;
        rig.useCleanHits();
        const auto out = rig.run (8192, { noteOn (noteSample) });

        const auto onsets = out.onsets();
        ASSERT_FALSE (onsets.empty());
        EXPECT_EQ (onsets.front(), noteSample + latency (rig.processor)) << "note at " << noteSample;
        EXPECT_EQ (out.hitBlocks.front(), noteSample / 512 * 512);
    }
}

TEST (BlockProcessing, HitsLandOnTheSameSamplesWhateverTheBlockSize)
{
    // A one-bar build through every note value, released mid-way through a later block.
    const auto render = [] (const std::vector<int>& blockSizes)
    {
        ProcessorRig rig;
        rig.useCleanHits();
        rig.set ("length", 0.0f);  // "1 bar"
        return rig.run (96000, { noteOn (1234), noteOff (1234 + 75000) }, blockSizes);
    };

    const auto reference = render ({ 1 });
    const auto expectedOnsets = reference.onsets();

    // Two hits each of 1, 1/2, 1/4 and 1/8 beat up to the release at beat 3.65.
    ASSERT_EQ (expectedOnsets.size(), 2u + 2u + 2u + 2u);
    ASSERT_EQ (reference.hitBlocks.size(), expectedOnsets.size());
    for (size_t i = 0; i < expectedOnsets.size(); ++i)
        EXPECT_EQ (expectedOnsets[i], reference.hitBlocks[i] + 72) << i;
    EXPECT_EQ (expectedOnsets.front(), 1234 + 72);

    const std::vector<std::vector<int>> blockPlans { { 17 }, { 512 }, { 4096 }, { 1, 300, 4096, 7, 64, 2000, 13, 512 } };
    for (const auto& plan : blockPlans)
    {
        const auto out = render (plan);
        EXPECT_EQ (out.onsets(), expectedOnsets) << "first block size " << plan.front();
        // With the output stage neutral, the audio itself is identical sample for sample.
        EXPECT_TRUE (out.left == reference.left && out.right == reference.right) << "first block size " << plan.front();
    }
}

TEST (BlockProcessing, AnEventOnEverySampleChangesNothing)
{
    // Between events and sweep segments the build takes its quiet samples at once; an event
    // that does nothing, on every sample, makes it take each one by itself. The whole output
    // stage plays (sweep, reverb, pump, limiter), and a one-shot build ends within the run, on
    // the exact beat where its next hit would fall.
    TestPlayHead host (exactTempo);
    for (const int motion : { 0, 1, 2 })
    {
        const auto render = [&] (bool eventOnEverySample)
        {
            ProcessorRig rig;
            rig.processor.setPlayHead (&host);
            rig.set ("length", 0.0f);  // "1 bar"
            rig.set ("motion", (float) motion);
            rig.set ("trigger", 1.0f);  // "One-shot"
            rig.set ("pumpDepth", 60.0f);

            const auto length = exactBeat (5.0);
            std::vector<Event> events { noteOn (300) };
            if (eventOnEverySample)
                for (juce::int64 sample = 0; sample < length; ++sample)
                    events.push_back (controller (sample, 1));  // the modulation wheel, which the build ignores

            auto out = rig.run (length, events);
            EXPECT_FALSE (rig.processor.buildActive) << "motion " << motion;
            return out;
        };

        const auto quick = render (false), sampleBySample = render (true);
        EXPECT_GT (quick.peak(), 0.1f);
        EXPECT_TRUE (quick.left == sampleBySample.left && quick.right == sampleBySample.right) << "motion " << motion;
    }
}

//==============================================================================
TEST (BlockProcessing, DefaultBuildHeldToItsEndPlaysTheExpectedHits)
{
    struct Case { int motion; juce::int64 hits; };
    const Case cases[] = { { 0, 120 }, { 1, 80 }, { 2, 108 } };

    // The samples of exactly 32 beats at 140 BPM, rounded down: no sample reaches beat 32.
    const auto buildSamples = (juce::int64) std::floor (32.0 / beatsPerSample (140.0));

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.set ("motion", (float) c.motion);
        rig.run (buildSamples, { noteOn (0) });
        EXPECT_EQ (rig.processor.hitsTriggered, c.hits) << "motion " << c.motion;
        EXPECT_TRUE (rig.processor.buildActive);
        EXPECT_EQ (rig.processor.hostTempo.load(), 140.0f);
    }
}

//==============================================================================
TEST (BlockProcessing, OneShotEndsAtTheLengthWithoutTheHitDueThere)
{
    // One bar at an exact tempo: the next 1/32 hit after the last one falls exactly on beat 4.
    TestPlayHead host (exactTempo);
    const auto setUp = [&] (ProcessorRig& rig, int trigger)
    {
        rig.processor.setPlayHead (&host);
        rig.set ("length", 0.0f);
        rig.set ("trigger", (float) trigger);
    };

    ProcessorRig held;
    setUp (held, 0);
    held.run (exactBeat (4.0), { noteOn (0) });
    const auto hitsWithinLength = held.processor.hitsTriggered;
    ASSERT_EQ (hitsWithinLength, 2 + 2 + 2 + 4);

    ProcessorRig oneShot;
    setUp (oneShot, 1);
    oneShot.run (exactBeat (8.0), { noteOn (0), noteOff (exactBeat (1.5)) });  // the note-off does nothing
    EXPECT_EQ (oneShot.processor.hitsTriggered, hitsWithinLength);
    EXPECT_FALSE (oneShot.processor.buildActive);
    EXPECT_EQ (oneShot.processor.buildProgress.load(), -1.0f);

    // "Note length" held past the length plays the hit on beat 4 and rolls on in 1/32 notes.
    held.run (exactBeat (1.0));
    EXPECT_EQ (held.processor.hitsTriggered, hitsWithinLength + 8);
    EXPECT_TRUE (held.processor.buildActive);
    EXPECT_FLOAT_EQ (held.processor.buildProgress.load(), 1.25f);
}

TEST (BlockProcessing, ReleasingTheNoteStopsHitsOnItsSample)
{
    // Default 8 bars at an exact tempo: the first 16 hits fall on whole beats.
    struct Case
    {
        const char* what;
        Event release;
        juce::int64 expectedHits;
        bool stops;
    };
    const Case cases[] = {
        { "note-off on the beat", noteOff (exactBeat (4.0)), 4, true },
        { "note-off a sample after", noteOff (exactBeat (4.0) + 1), 5, true },
        { "velocity-0 note-on", noteOn (exactBeat (4.0), 60, 0), 4, true },
        { "note-off on another channel", noteOff (exactBeat (4.0), 60, 9), 4, true },
        { "note-off of another note", noteOff (exactBeat (4.0), 61), 8, false },
    };

    for (const auto& c : cases)
    {
        TestPlayHead host (exactTempo);
        ProcessorRig rig;
        rig.processor.setPlayHead (&host);
        rig.run (exactBeat (8.0) - 1, { noteOn (0), c.release });
        EXPECT_EQ (rig.processor.hitsTriggered, c.expectedHits) << c.what;
        EXPECT_EQ (rig.processor.buildActive, ! c.stops) << c.what;
        EXPECT_EQ (rig.processor.buildProgress.load() < 0.0f, c.stops) << c.what;
    }
}

TEST (BlockProcessing, AllNotesOffAndAllSoundOffStopEveryKindOfBuildButNotItsHits)
{
    for (const int number : { 123, 120 })
    {
        for (const int kind : { 0, 1, 2 })  // "Note length", "One-shot", preview
        {
            ProcessorRig rig;
            rig.set ("trigger", kind == 1 ? 1.0f : 0.0f);
            rig.set ("decay", 800.0f);
            if (kind == 2)
                rig.processor.previewRequest = 1;

            const auto stopAt = (juce::int64) (2.5 * samplesPerFallbackBeat);
            std::vector<Event> events { controller (stopAt, number) };
            if (kind != 2)
                events.push_back (noteOn (0));

            rig.run (stopAt, events);
            ASSERT_TRUE (rig.processor.buildActive);
            ASSERT_EQ (rig.processor.previewActive.load(), kind == 2);
            const auto hitsBefore = rig.processor.hitsTriggered;

            const auto after = rig.run ((juce::int64) (2 * samplesPerFallbackBeat), events);
            EXPECT_FALSE (rig.processor.buildActive) << number << "/" << kind;
            EXPECT_FALSE (rig.processor.previewActive.load());
            EXPECT_EQ (rig.processor.hitsTriggered, hitsBefore);

            // The last hit (at beat 2) still rings after the stop.
            EXPECT_GT (std::abs (after.left[1000]) + std::abs (after.right[1000]), 0.0f);
        }
    }
}

TEST (BlockProcessing, SecondNoteOnRestartsTheBuildFromBeatZero)
{
    TestPlayHead host (exactTempo);
    ProcessorRig rig;
    rig.processor.setPlayHead (&host);
    rig.set ("keyTrack", 1.0f);

    const auto restart = exactBeat (10.5);  // between two 1-beat hits
    rig.run (restart, { noteOn (0, 60, 127) });
    ASSERT_EQ (rig.processor.hitsTriggered, 11);
    const int ringingBefore = rig.activeVoices();
    ASSERT_GT (ringingBefore, 0);

    rig.block (1, { { 0, juce::MidiMessage::noteOn (3, 72, (juce::uint8) 64) } });
    EXPECT_EQ (rig.processor.hitsTriggered, 12);  // its first hit on the same sample
    EXPECT_EQ (rig.processor.timeline.position, 1.0 / samplesPerExactBeat);
    EXPECT_EQ (rig.processor.currentNote, 72);
    EXPECT_FLOAT_EQ (rig.processor.velocityLevel, 0.35f + 0.65f * 64.0f / 127.0f);
    EXPECT_EQ (rig.processor.keyOffset, 12.0f);
    EXPECT_EQ (rig.activeVoices(), ringingBefore + 1);  // the earlier hit rings on

    // The next hit is one beat after the restart, not on the old build's grid.
    rig.run (exactBeat (1.0) - 1);
    EXPECT_EQ (rig.processor.hitsTriggered, 12);
    rig.run (1);
    EXPECT_EQ (rig.processor.hitsTriggered, 13);
}

//==============================================================================
TEST (BlockProcessing, PreviewPlaysOneLengthAtTheHostTempo)
{
    TestPlayHead host (exactTempo);
    ProcessorRig rig;
    rig.processor.setPlayHead (&host);
    rig.set ("keyTrack", 1.0f);

    rig.processor.previewRequest = 1;
    rig.run (512, { noteOff (100, 60) });  // a stray note-off does not stop a preview
    EXPECT_EQ (rig.processor.previewRequest.load(), 0);
    EXPECT_TRUE (rig.processor.previewActive.load());
    EXPECT_TRUE (rig.processor.buildIsPreview);
    EXPECT_EQ (rig.processor.currentNote, -1);
    EXPECT_FLOAT_EQ (rig.processor.velocityLevel, 0.9025f);
    EXPECT_EQ (rig.processor.keyOffset, 0.0f);

    // "Note length" is the trigger, yet the preview plays the full 8 bars once and stops.
    rig.run (exactBeat (40.0));
    EXPECT_EQ (rig.processor.hitsTriggered, 80);
    EXPECT_FALSE (rig.processor.buildActive);
    EXPECT_FALSE (rig.processor.previewActive.load());
    EXPECT_EQ (rig.processor.buildProgress.load(), -1.0f);
}

TEST (BlockProcessing, PreviewStopsOnRequestAndGivesWayToANote)
{
    ProcessorRig rig;
    rig.processor.previewRequest = 1;
    rig.run (4096);
    ASSERT_TRUE (rig.processor.previewActive.load());

    rig.processor.previewRequest = 7;  // not a request: ignored, and taken
    rig.run (512);
    EXPECT_TRUE (rig.processor.previewActive.load());
    EXPECT_EQ (rig.processor.previewRequest.load(), 0);

    rig.processor.previewRequest = 2;
    rig.run (512);
    EXPECT_FALSE (rig.processor.previewActive.load());
    EXPECT_FALSE (rig.processor.buildActive);

    rig.processor.previewRequest = 1;
    rig.run (4096);
    ASSERT_TRUE (rig.processor.previewActive.load());
    const auto hitsBefore = rig.processor.hitsTriggered;
    rig.run (512, { noteOn (rig.position + 10, 64, 90) });
    EXPECT_FALSE (rig.processor.previewActive.load());
    EXPECT_FALSE (rig.processor.buildIsPreview);
    EXPECT_TRUE (rig.processor.buildActive);
    EXPECT_EQ (rig.processor.currentNote, 64);
    EXPECT_EQ (rig.processor.hitsTriggered, hitsBefore + 1);

    // Now a note build: its release stops it.
    rig.run (512, { noteOff (rig.position + 5, 64) });
    EXPECT_FALSE (rig.processor.buildActive);
}

//==============================================================================
TEST (BlockProcessing, TempoComesFromThePlayHeadOrFallsBackTo140)
{
    struct Case
    {
        const char* what;
        bool withPlayHead;
        TestPlayHead::Answer answer;
        double hostBpm;
        double expected;
    };
    const Case cases[] = {
        { "no play head", false, TestPlayHead::Answer::tempo, 0.0, 140.0 },
        { "no position", true, TestPlayHead::Answer::noPosition, 0.0, 140.0 },
        { "no tempo", true, TestPlayHead::Answer::noTempo, 0.0, 140.0 },
        { "20 BPM", true, TestPlayHead::Answer::tempo, 20.0, 140.0 },
        { "0 BPM", true, TestPlayHead::Answer::tempo, 0.0, 140.0 },
        { "negative", true, TestPlayHead::Answer::tempo, -90.0, 140.0 },
        { "not a number", true, TestPlayHead::Answer::tempo, std::numeric_limits<double>::quiet_NaN(), 140.0 },
        { "infinite", true, TestPlayHead::Answer::tempo, std::numeric_limits<double>::infinity(), 140.0 },
        { "20.5 BPM", true, TestPlayHead::Answer::tempo, 20.5, 20.5 },
        { "128 BPM", true, TestPlayHead::Answer::tempo, 128.0, 128.0 },
    };

    for (const auto& c : cases)
    {
        TestPlayHead host (c.hostBpm, c.answer);
        ProcessorRig rig;
        if (c.withPlayHead)
            rig.processor.setPlayHead (&host);

        rig.run (512, { noteOn (0) });
        EXPECT_FLOAT_EQ (rig.processor.hostTempo.load(), (float) c.expected) << c.what;
        EXPECT_NEAR (rig.processor.timeline.position, 512.0 * beatsPerSample (c.expected), 1.0e-12) << c.what;
    }
}

TEST (BlockProcessing, TempoChangeActsFromTheNextBlockAndKeepsThePosition)
{
    TestPlayHead host (exactTempo);
    ProcessorRig rig;
    rig.processor.setPlayHead (&host);

    // Half a beat at the exact tempo, then twice as fast: the hit on beat 1 comes a quarter
    // of the old beat later.
    rig.run (exactBeat (0.5), { noteOn (0) });
    EXPECT_EQ (rig.processor.timeline.position, 0.5);
    EXPECT_EQ (rig.processor.hitsTriggered, 1);

    host.bpm = 2.0 * exactTempo;
    rig.run (exactBeat (0.25));
    EXPECT_EQ (rig.processor.hitsTriggered, 1);
    EXPECT_FLOAT_EQ (rig.processor.hostTempo.load(), (float) (2.0 * exactTempo));
    rig.run (1);
    EXPECT_EQ (rig.processor.hitsTriggered, 2);
    EXPECT_EQ (rig.processor.timeline.position, 1.0 + 2.0 / samplesPerExactBeat);
}

TEST (BlockProcessing, ParameterChangesReachARunningBuildAtTheNextBlock)
{
    TestPlayHead host (exactTempo);
    ProcessorRig rig;
    rig.processor.setPlayHead (&host);
    rig.run (exactBeat (2.0) + 10, { noteOn (0) });
    ASSERT_EQ (rig.processor.hitsTriggered, 3);

    // From "8 bars" to "1 bar": the position carries on, and the build is now past its
    // first half, so it plays 1/2-beat hits from the next grid point (2.5).
    rig.set ("length", 0.0f);
    rig.run (1);
    EXPECT_EQ (rig.processor.timeline.shape.lengthBeats, 4.0);
    EXPECT_EQ (rig.processor.timeline.position, 2.0 + 11.0 / samplesPerExactBeat);
    rig.run (exactBeat (0.5) - 11);
    EXPECT_EQ (rig.processor.hitsTriggered, 3);
    rig.run (1);
    EXPECT_EQ (rig.processor.hitsTriggered, 4);
}

//==============================================================================
TEST (BlockProcessing, ChangingTheSampleStopsSampleVoicesOnly)
{
    const auto makeSample = [] (float level)
    {
        auto sample = std::make_shared<KestroveProcessor::SampleData>();
        sample->sampleRate = sampleRate;
        sample->buffer.setSize (2, 3 * (int) sampleRate);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < sample->buffer.getNumSamples(); ++i)
                sample->buffer.setSample (channel, i, level * std::sin (0.01f * (float) i));
        sample->name = "test.wav";
        sample->path = "/nowhere/test.wav";
        return sample;
    };

    for (const bool replace : { true, false })
    {
        ProcessorRig rig;
        rig.set ("decay", 800.0f);
        rig.processor.publishSample (makeSample (1.0f));
        rig.set ("snareType", 6.0f);  // "Sample"

        rig.run (512, { noteOn (0) });
        ASSERT_EQ (rig.activeVoices(), 1);
        ASSERT_NE (rig.processor.voices[0].sampleData, nullptr);

        // A synthesised hit on beat 1 joins the ringing sample hit.
        rig.set ("snareType", 0.0f);
        rig.run ((juce::int64) samplesPerFallbackBeat);
        ASSERT_EQ (rig.activeVoices(), 2);
        ASSERT_TRUE (rig.processor.voices[0].active);

        if (replace)
            rig.processor.publishSample (makeSample (0.5f));
        else
            rig.processor.clearSample();

        rig.run (1);
        EXPECT_FALSE (rig.processor.voices[0].active) << (replace ? "replaced" : "cleared");
        EXPECT_TRUE (rig.processor.voices[1].active);
        EXPECT_EQ (rig.processor.voices[1].sampleData, nullptr);
        EXPECT_EQ (rig.activeVoices(), 1);
    }
}

TEST (BlockProcessing, EventsAtOrBeyondTheBlockEndStillAct)
{
    // A host that mislabels an event past the block still gets its note released.
    ProcessorRig rig;
    rig.run (512, { noteOn (0) });
    ASSERT_TRUE (rig.processor.buildActive);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 700);
    juce::AudioBuffer<float> buffer (2, 512);
    rig.processor.processBlock (buffer, midi);
    EXPECT_FALSE (rig.processor.buildActive);

    // A block of no samples takes its events too.
    juce::MidiBuffer start;
    start.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> empty (2, 0);
    rig.processor.processBlock (empty, start);
    EXPECT_TRUE (rig.processor.buildActive);
    EXPECT_EQ (rig.processor.currentNote, 62);
}
