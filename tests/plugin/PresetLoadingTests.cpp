// Loading a preset's sound into the processor: every parameter through the host inside its own
// gesture, the program and the sample as a restore has them, sounding voices left alone, and
// the loaded preset remembered so that the box can mark a sound that moved on.

#include "support/PresetTestSupport.h"
#include "support/TestFiles.h"

namespace
{
using namespace preset_tests;

/** What a host hears of the processor, in order. */
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.add ("set " + juce::String (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            events.add ("program changed");
    }

    juce::AudioProcessor& processor;
    juce::StringArray events;
};

juce::MemoryBlock stateOf (KestroveProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::String load (KestroveProcessor& processor, const juce::MemoryBlock& file, const juce::String& name = "Loaded")
{
    return processor.loadPresetData (file.getData(), file.getSize(), juce::File ("/presets/" + name + ".vstpreset"));
}
} // namespace

TEST (PresetLoading, EveryParameterThatDiffersIsSetThroughTheHostInAGestureOfItsOwn)
{
    KestroveProcessor source;
    shapeSound (source);
    const auto file = source.presetFileContents ("Shaped");

    KestroveProcessor target;
    target.setParameterNotifyingHost ("space", 15.0f);  // program 4's value, so no change there
    HostLog log (target);
    ASSERT_EQ (load (target, file), "");

    juce::StringArray expected;
    for (auto* parameter : target.getParameters())
    {
        const int i = parameter->getParameterIndex();
        EXPECT_EQ (parameter->getValue(), source.getParameters()[i]->getValue()) << parameter->getName (64);

        KestroveProcessor fresh;
        fresh.setParameterNotifyingHost ("space", 15.0f);
        if (fresh.getParameters()[i]->getValue() != source.getParameters()[i]->getValue())
            expected.addArray ({ "begin " + juce::String (i), "set " + juce::String (i), "end " + juce::String (i) });
    }
    expected.add ("program changed");
    EXPECT_EQ (log.events, expected);
    EXPECT_GE (expected.size(), 3 * 8);  // program 4's seven settings less space, and the five edits

    EXPECT_EQ (target.getCurrentProgram(), 4);
    EXPECT_EQ (stateOf (target), stateOf (source));

    // The same preset once more changes nothing, so the host records nothing.
    log.events.clear();
    ASSERT_EQ (load (target, file), "");
    EXPECT_EQ (log.events, juce::StringArray ("program changed"));
}

TEST (PresetLoading, TheSampleComesBackAsARestoreBringsItBackAndTheTypeAsSaved)
{
    TestFiles files;
    const auto snare = files.writeWav ("preset snare.wav", TestFiles::decayingNoise (4800), 48000.0);

    KestroveProcessor source;
    ASSERT_EQ (source.loadSample (snare), "");
    source.setParameterNotifyingHost ("snareType", 2.0f);  // a synth type, with the sample kept
    const auto file = source.presetFileContents ("With sample");

    KestroveProcessor target;
    HostLog log (target);
    ASSERT_EQ (load (target, file), "");
    const auto sample = std::atomic_load (&target.publishedSample);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->path, snare.getFullPathName());
    EXPECT_EQ (target.readParameter ("snareType"), 2.0f);
    EXPECT_FALSE (target.sampleMissing);

    // Every change the host heard was inside a gesture: the sample did not switch the type.
    for (int i = 0; i < log.events.size(); ++i)
    {
        if (log.events[i].startsWith ("set "))
        {
            EXPECT_TRUE (i > 0 && log.events[i - 1] == "begin " + log.events[i].substring (4)) << log.events[i];
        }
    }

    // The file gone: the preset loads with the sample missing, and saves its path again.
    ASSERT_TRUE (snare.deleteFile());
    KestroveProcessor later;
    ASSERT_EQ (load (later, file), "");
    EXPECT_EQ (std::atomic_load (&later.publishedSample), nullptr);
    EXPECT_TRUE (later.sampleMissing);
    EXPECT_EQ (later.sampleDisplayName(), "preset snare.wav");
    EXPECT_EQ (later.savedSamplePath(), snare.getFullPathName());

    // A preset without a sample drops the one loaded.
    KestroveProcessor plain;
    const auto noSample = plain.presetFileContents ("Plain");
    ASSERT_EQ (load (later, noSample), "");
    EXPECT_FALSE (later.sampleMissing);
    EXPECT_EQ (later.savedSamplePath(), "");
}

TEST (PresetLoading, SoundingVoicesAndTheRunningBuildAreLeftAlone)
{
    KestroveProcessor source;
    source.setParameterNotifyingHost ("decay", 900.0f);
    const auto file = source.presetFileContents ("Long");

    KestroveProcessor processor;
    processor.setParameterNotifyingHost ("decay", 900.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
    processor.processBlock (buffer, midi);
    midi.clear();

    int sounding = 0;
    for (const auto& voice : processor.voices)
        sounding += voice.active ? 1 : 0;
    ASSERT_GT (sounding, 0);
    ASSERT_TRUE (processor.buildActive);

    ASSERT_EQ (load (processor, file), "");
    int stillSounding = 0;
    for (const auto& voice : processor.voices)
        stillSounding += voice.active ? 1 : 0;
    EXPECT_EQ (stillSounding, sounding);
    EXPECT_TRUE (processor.buildActive);

    processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (PresetLoading, TheLoadedPresetIsMarkedWhileTheSoundDiffersFromIt)
{
    TestFiles files;
    const auto snare = files.writeWav ("marked.wav", TestFiles::decayingNoise (4800), 48000.0);

    KestroveProcessor processor;
    EXPECT_EQ (processor.loadedPreset.name, "Classic Trance 8");
    EXPECT_FALSE (processor.soundDiffersFromLoadedPreset());

    // A factory program: its parameters count, the sample does not.
    processor.setCurrentProgram (6);
    EXPECT_EQ (processor.loadedPreset.name, "Trance Pump 8");
    EXPECT_FALSE (processor.soundDiffersFromLoadedPreset());
    processor.setParameterNotifyingHost ("pumpDepth", 50.0f);
    EXPECT_TRUE (processor.soundDiffersFromLoadedPreset());
    processor.setParameterNotifyingHost ("pumpDepth", 80.0f);
    EXPECT_FALSE (processor.soundDiffersFromLoadedPreset());

    // A preset file: its parameters and its sample.
    ASSERT_EQ (processor.loadSample (snare), "");
    const auto file = processor.presetFileContents ("Mine");
    ASSERT_EQ (load (processor, file, "Mine"), "");
    EXPECT_EQ (processor.loadedPreset.name, "Mine");
    EXPECT_EQ (processor.loadedPreset.factoryProgram, -1);
    EXPECT_FALSE (processor.soundDiffersFromLoadedPreset());
    processor.clearSample();
    EXPECT_TRUE (processor.soundDiffersFromLoadedPreset());
    ASSERT_EQ (processor.loadSample (snare), "");
    EXPECT_FALSE (processor.soundDiffersFromLoadedPreset());
    processor.setParameterNotifyingHost ("tune", 3.0f);
    EXPECT_TRUE (processor.soundDiffersFromLoadedPreset());

    // A restored state names its program, marked when the state's sound is not the program's.
    KestroveProcessor edited;
    edited.setCurrentProgram (1);
    edited.setParameterNotifyingHost ("tune", 7.0f);
    const auto state = stateOf (edited);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (processor.loadedPreset.name, "Big Room 4");
    EXPECT_TRUE (processor.soundDiffersFromLoadedPreset());
    edited.setParameterNotifyingHost ("tune", 2.0f);  // the program's own value
    const auto unedited = stateOf (edited);
    processor.setStateInformation (unedited.getData(), (int) unedited.getSize());
    EXPECT_FALSE (processor.soundDiffersFromLoadedPreset());
}

TEST (PresetLoading, TheHostsProgramListStaysTheFactoryPrograms)
{
    KestroveProcessor source;
    shapeSound (source);
    const auto file = source.presetFileContents ("Not a program");

    KestroveProcessor processor;
    ASSERT_EQ (load (processor, file, "Not a program"), "");
    ASSERT_EQ (processor.getNumPrograms(), 11);
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_NE (processor.getProgramName (i), "Not a program");
    EXPECT_EQ (processor.getProgramName (10), "Falling 4");
    EXPECT_EQ (processor.getCurrentProgram(), 4);  // the program the sound was made from
}
