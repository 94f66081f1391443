#include "AudioThreadRig.h"

#include "PresetFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <mutex>

/*  The audio thread never allocates, never frees and never takes a lock of ours. Every path
    of the engine is played here on a real audio thread while the message side selects
    programs, moves parameters, loads and clears samples, restores states and loads presets,
    and every heap call and lock inside processBlock is counted. The one lock allowed is libstdc++'s own, the
    mutex pool behind std::atomic_load of the published sample.
*/

using namespace realtime;
namespace watch = audio_thread_watch;

namespace
{
constexpr float ceilingMagnitude = 0.966f;  // -0.3 dBFS, the limiter's ceiling

juce::MemoryBlock stateOf (KestroveProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

/** Notes on changing channels, keys and velocities, with note-offs, all-notes-off and
    all-sound-off, so that builds start, stop and restart all the time. */
void addHostMidi (std::int64_t block, juce::MidiBuffer& midi, int blockSize)
{
    const int at = (int) (block % 5) * blockSize / 5;
    const int channel = 1 + (int) (block % 16);
    const int note = 36 + (int) ((block / 40) % 49);

    if (block % 40 == 0)
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + (block * 7) % 127)), at);
    if (block % 40 == 25)
        midi.addEvent (juce::MidiMessage::noteOff (channel, note), at);
    if (block % 40 == 31)  // a note-on of velocity 0 is a note-off
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0), at);
    if (block % 520 == 519)
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), at);
    if (block % 730 == 729)
        midi.addEvent (juce::MidiMessage::allSoundOff (channel), at);
    if (block % 97 == 0)  // ignored messages
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1, 64), at);
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, 9000), at);
    }
}

enum class Phase : int
{
    steady,     ///< notes only
    tempo,      ///< notes, and the host's tempo jumps (or the host gives none)
    automation  ///< notes, and parameters jump to random values between blocks
};

struct Conductor
{
    std::atomic<Phase> phase { Phase::steady };
    juce::Random random { 77 };  // audio thread only

    void betweenBlocks (AudioThreadRig& rig, std::int64_t block, juce::MidiBuffer& midi)
    {
        addHostMidi (block, midi, AudioThreadRig::blockSizeFor (block));

        switch (phase.load())
        {
            case Phase::tempo:
            {
                static constexpr double tempos[] = { 140.0, 60.0, 174.0, 400.0, 20.0, 999.0, 33.3 };
                rig.playHead.bpm = tempos[(block / 50) % 7];
                rig.playHead.givesPosition = (block / 170) % 4 != 3;
                break;
            }
            case Phase::automation:
            {
                // A host moves a few parameters before most blocks, to any legal value.
                const auto& ids = parameterIds();
                for (int n = random.nextInt (4); --n >= 0;)
                    if (auto* parameter = rig.processor.parameters.getParameter (ids[random.nextInt (ids.size())]))
                        parameter->setValueNotifyingHost (random.nextFloat());
                break;
            }
            case Phase::steady:
                break;
        }
    }
};

void expectCleanAudioThread (const AudioThreadReport& report)
{
    EXPECT_EQ (report.nonFiniteSamples, 0);
    EXPECT_EQ (report.denormalSamples, 0);
    EXPECT_LE (report.largestMagnitude, ceilingMagnitude);

    const auto counts = watch::counts();
    if (! watch::hooksInstalled())
    {
        std::cout << "[ note ] no counting hooks: " << watch::whyNoHooks() << "; only the concurrency is checked\n";
        return;
    }

    EXPECT_EQ (counts.allocations, 0u) << watch::describeOffenders();
    EXPECT_EQ (counts.frees, 0u) << watch::describeOffenders();
    EXPECT_EQ (counts.locks, 0u) << watch::describeOffenders();
    // The published sample is read once per block through the framework's pool lock; seeing
    // it proves that the hooks were live on the audio thread.
    EXPECT_GT (counts.frameworkLocks, 0u);
    std::cout << "[ counts ] audio thread: " << report.blocks << " blocks, " << report.samples << " samples, "
              << counts.allocations << " allocations, " << counts.frees << " frees, " << counts.locks
              << " locks, " << counts.frameworkLocks << " shared-pointer pool locks\n";
}
} // namespace

TEST (RealtimeSafety, TheHooksCountWhatTheWatchedThreadDoes)
{
    if (! watch::hooksInstalled())
        GTEST_SKIP() << "no counting hooks: " << watch::whyNoHooks();

    watch::resetCounts();
    std::mutex mutex;
    auto shared = std::make_shared<int> (1);
    {
        const watch::ScopedWatch watching;
        auto* volatile pointer = new int (3);  // volatile: the pair may not be optimised away
        delete pointer;
        mutex.lock();
        mutex.unlock();
        const auto copy = std::atomic_load (&shared);
        ASSERT_EQ (*copy, 1);
    }

    const auto counts = watch::counts();
    EXPECT_EQ (counts.allocations, 1u);
    EXPECT_EQ (counts.frees, 1u);
    EXPECT_EQ (counts.locks, 1u);
    EXPECT_EQ (counts.frameworkLocks, 1u);

    // Nothing is counted outside a watch, nor on other threads.
    watch::resetCounts();
    std::thread ([] { int* volatile pointer = new int (4); delete pointer; }).join();
    int* volatile pointer = new int (5);
    delete pointer;
    EXPECT_TRUE (watch::counts().isClean());
}

TEST (RealtimeSafety, EveryPathOfTheEnginePlaysWithoutAllocatingOrLocking)
{
    TestFiles files;
    const auto monoSample = files.writeWav ("mono-snare.wav", TestFiles::decayingNoise (6000, 1), 44100.0);
    const auto stereoSample = files.writeWav ("stereo-snare.wav", TestFiles::decayingNoise (20000, 2), 96000.0);
    const auto missingSample = files.directory().getChildFile ("gone.wav");

    AudioThreadRig rig;
    auto& processor = rig.processor;

    // States to restore while the audio runs: with a sample, with a missing one, without.
    juce::MemoryBlock withSample, withMissing, withoutSample;
    {
        KestroveProcessor source;
        source.setCurrentProgram (9);
        ASSERT_EQ (source.loadSample (stereoSample), juce::String());
        withSample = stateOf (source);
        source.clearSample();
        source.setCurrentProgram (3);
        withoutSample = stateOf (source);

        auto xml = juce::AudioProcessor::getXmlFromBinary (withSample.getData(), (int) withSample.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("samplePath", missingSample.getFullPathName());
        juce::AudioProcessor::copyXmlToBinary (*xml, withMissing);
    }

    // The same as preset files, and one cut short, as the editor loads them.
    const auto presetOf = [] (const juce::MemoryBlock& state) { return PresetFile::write (PresetFile::componentStateFor (state), "Preset"); };
    const auto presetWithSample = presetOf (withSample), presetWithMissing = presetOf (withMissing);
    const juce::MemoryBlock presetCutShort (presetWithSample.getData(), presetWithSample.getSize() - 9);
    const juce::File presetName ("/presets/Preset.vstpreset");

    Conductor conductor;
    watch::resetCounts();
    rig.startAudioThread ([&] (std::int64_t block, juce::MidiBuffer& midi) { conductor.betweenBlocks (rig, block, midi); });

    // Every factory program, then every snare type on the defaults.
    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        processor.setCurrentProgram (program);
        rig.waitForBlocks (150);
    }

    for (int type = 0; type <= 6; ++type)
    {
        processor.setCurrentProgram (0);
        setPlain (processor, "snareType", (float) type);  // "Sample" without one plays the 909
        rig.waitForBlocks (120);
    }

    // The sample path, through all three colour filter modes, then a second sample.
    ASSERT_EQ (processor.loadSample (monoSample), juce::String());
    rig.waitForBlocks (150);
    for (const float colour : { -60.0f, 0.0f, 60.0f })
    {
        setPlain (processor, "colour", colour);
        rig.waitForBlocks (100);
    }
    ASSERT_EQ (processor.loadSample (stereoSample), juce::String());
    rig.waitForBlocks (150);

    // The mono choke.
    setPlain (processor, "mono", 1.0f);
    rig.waitForBlocks (200);
    setPlain (processor, "mono", 0.0f);

    // Voice stealing: a fast roll of long hits at a high tempo needs far more than 24 voices.
    processor.setCurrentProgram (0);
    setPlain (processor, "startRate", 4.0f);  // 1/16
    setPlain (processor, "endRate", 3.0f);    // 1/64
    setPlain (processor, "curve", -100.0f);   // to the fast notes early
    setPlain (processor, "decay", 800.0f);
    setPlain (processor, "trigger", 1.0f);
    rig.playHead.bpm = 400.0;
    rig.waitForBlocks (400);
    rig.playHead.bpm = 140.0;

    // Preview: start, stop, start again and let a note take over.
    for (const int request : { 1, 2, 1 })
    {
        processor.previewRequest.exchange (request);
        rig.waitForBlocks (60);
    }
    processor.previewRequest.exchange (2);

    // The host's tempo jumping about, with blocks that carry no position.
    conductor.phase = Phase::tempo;
    rig.waitForBlocks (700);

    // Everything at once: automation on the audio side; on this side loads, clears, program
    // changes, restores (with a sample, a missing one, none, and a blob that is not ours),
    // presets (with a sample, a missing one, and a file cut short) and saves. A block passes between publishes, so the audio thread never holds the last
    // reference of a replaced sample (see the next test for that case).
    conductor.phase = Phase::automation;
    const juce::MemoryBlock notOurs ("not a state at all", 18);
    for (int round = 0; round < 12; ++round)
    {
        EXPECT_EQ (processor.loadSample (round % 2 == 0 ? monoSample : stereoSample), juce::String());
        rig.waitForBlocks (4);
        processor.clearSample();
        rig.waitForBlocks (4);
        processor.setStateInformation (withSample.getData(), (int) withSample.getSize());
        rig.waitForBlocks (4);
        processor.setStateInformation (withMissing.getData(), (int) withMissing.getSize());
        rig.waitForBlocks (4);
        processor.setCurrentProgram (round % processor.getNumPrograms());
        rig.waitForBlocks (4);
        processor.setStateInformation (withoutSample.getData(), (int) withoutSample.getSize());
        processor.setStateInformation (notOurs.getData(), (int) notOurs.getSize());
        rig.waitForBlocks (4);
        (void) stateOf (processor);
        processor.previewRequest.exchange (1 + round % 2);
        rig.waitForBlocks (4);
        EXPECT_EQ (processor.loadPresetData (presetWithSample.getData(), presetWithSample.getSize(), presetName), "");
        rig.waitForBlocks (4);
        EXPECT_EQ (processor.loadPresetData (presetWithMissing.getData(), presetWithMissing.getSize(), presetName), "");
        EXPECT_NE (processor.loadPresetData (presetCutShort.getData(), presetCutShort.getSize(), presetName), "");
        rig.waitForBlocks (4);
    }

    const auto report = rig.stopAudioThread();

    // The paths were really taken.
    EXPECT_EQ (report.mostActiveVoices, KestroveProcessor::numVoices);
    EXPECT_TRUE (report.sawHitWithFullPool);  // so a voice was stolen
    EXPECT_TRUE (report.sawSampleVoice);
    EXPECT_TRUE (report.sawChokedVoice);
    EXPECT_TRUE (report.sawPreview);
    expectCleanAudioThread (report);
}

TEST (RealtimeSafety, PrepareAgainBetweenBlocksKeepsTheAudioThreadClean)
{
    TestFiles files;
    const auto sample = files.writeWav ("snare.wav", TestFiles::decayingNoise (8000, 2), 48000.0);

    AudioThreadRig rig;
    ASSERT_EQ (rig.processor.loadSample (sample), juce::String());
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    watch::resetCounts();
    for (const double rate : { 44100.0, 192000.0, 22050.0, 48000.0 })
    {
        // A host may prepare again at any rate, with a build and sample hits sounding.
        rig.processor.prepareToPlay (rate, AudioThreadRig::largestBlock);
        for (int block = 0; block < 300; ++block)
        {
            midi.clear();
            if (block % 60 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
            rig.processOneBlock (AudioThreadRig::blockSizeFor (block), midi);
        }
    }

    expectCleanAudioThread (rig.seen());
}

TEST (RealtimeSafety, OnlyFiveReplacementsBetweenTwoBlocksLeaveTheAudioThreadAFree)
{
    // The allowed exception, shown rather than hidden: the message side keeps the last four
    // replaced samples, so the audio thread lets go of its record without freeing it unless
    // five newer ones were published before its next block.
    if (! watch::hooksInstalled())
        GTEST_SKIP() << "no counting hooks: " << watch::whyNoHooks();

    TestFiles files;
    const auto sample = files.writeWav ("snare.wav", TestFiles::decayingNoise (8000, 2), 48000.0);

    AudioThreadRig rig;
    ASSERT_EQ (rig.processor.loadSample (sample), juce::String());
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    const auto playBlocks = [&] (int count)
    {
        for (int block = 0; block < count; ++block)
        {
            midi.clear();
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            rig.processOneBlock (256, midi);
        }
    };

    const auto publishBetweenBlocks = [&] (int replacements)
    {
        playBlocks (20);
        for (int n = 0; n < replacements; ++n)
            EXPECT_EQ (rig.processor.loadSample (sample), juce::String());
        watch::resetCounts();
        playBlocks (1);
        return watch::counts();
    };

    const auto afterFour = publishBetweenBlocks (4);
    EXPECT_TRUE (afterFour.isClean()) << watch::describeOffenders();

    const auto afterFive = publishBetweenBlocks (5);
    EXPECT_EQ (afterFive.allocations, 0u);
    EXPECT_EQ (afterFive.locks, 0u);
    EXPECT_GT (afterFive.frees, 0u) << "the audio thread dropped the last reference of the oldest replaced record";
    std::cout << "[ counts ] five replacements between two blocks: the audio thread freed " << afterFive.frees
              << " blocks of the replaced record, as allowed\n";
}
