/*
 * Checks the offline render of a build against live playing of the same state, both in this
 * process and through the bundle in a host. exportAndReadBack carries a processor's state through
 * the renderer into a WAV file and back, so its result includes the file's 24-bit rounding.
 * playInProcess feeds a second processor block by block and cuts off the latency, which lets the
 * two be compared sample by sample. Further tests cover where the tail ends, a silent build, a
 * stopped render and the source processor staying as it was.
 */
#include "BuildAudioRender.h"
#include "KestroveProcessor.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tests leave the sample rate in Settings alone and turn seconds into samples with this
// constant, so the two must agree.
constexpr double exportRate = 48000.0;
// About eight steps of a 24-bit sample (2^-23 is roughly 1.2e-7), which leaves room for the file's
// rounding.
constexpr float sampleTolerance = 1e-6f;

// Takes the value in the parameter's own units and maps it to the 0 to 1 that the notifying setter
// expects. ASSERT_NE returns from this helper only: an unknown id fails the test, but the test
// runs on.
void setPlain (KestroveProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock stateOf (KestroveProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** Renders the state as the export does and reads the WAV file it writes back from disk. */
juce::AudioBuffer<float> exportAndReadBack (KestroveProcessor& source, const BuildAudioRender::Settings& settings,
                                            const TestFiles& files, const juce::String& name = "export.wav")
{
    auto renderer = BuildAudioRender::createRenderer (stateOf (source), std::atomic_load (&source.publishedSample));
    // The callback's true lets the render go on; false would stop it.
    const auto audio = BuildAudioRender::render (*renderer, settings, [] (float) { return true; });
    const auto file = files.directory().getChildFile (name);
    EXPECT_EQ (BuildAudioRender::writeWavFile (audio, settings.sampleRate, file), juce::String());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded by hand and the empty buffer is left to the callers' length checks.
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }

    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, settings.sampleRate);
    juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
    reader->read (&back, 0, back.getNumSamples(), 0, true, true);
    return back;
}

/** The same build played in-process the plain way: a fresh instance from the state, the
    same seed, a one-shot note at the first sample, blocks of the export's size. */
juce::AudioBuffer<float> playInProcess (const juce::MemoryBlock& state, double bpm, juce::int64 seed, int samples)
{
    struct Tempo : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }
        double bpm = 0.0;
    } tempo;
    tempo.bpm = bpm;

    KestroveProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Set after the state is restored, since the state carries the source's own trigger value; the
    // export's renderer also plays with 1.
    setPlain (processor, "trigger", 1.0f);
    processor.setPlayHead (&tempo);
    processor.prepareToPlay (exportRate, BuildAudioRender::blockSize);
    processor.setRandomSeed (seed);

    const int lookAhead = processor.getLatencySamples();
    // The spare block lets the loop write whole blocks without passing the end. If samples and
    // look-ahead make 1000 and a block is 512, the buffer holds 1512 and the starts are 0 and 512,
    // which fill 1024.
    juce::AudioBuffer<float> played (2, samples + lookAhead + BuildAudioRender::blockSize);
    juce::AudioBuffer<float> block (2, BuildAudioRender::blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < played.getNumSamples() - BuildAudioRender::blockSize; start += BuildAudioRender::blockSize)
    {
        block.clear();
        midi.clear();
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, start, block, c, 0, BuildAudioRender::blockSize);
    }
    processor.setPlayHead (nullptr);

    // Output is late by the latency, so sample lookAhead of the played audio becomes sample 0
    // here, as in the exported file.
    juce::AudioBuffer<float> withoutLookAhead (2, samples);
    for (int c = 0; c < 2; ++c)
        withoutLookAhead.copyFrom (c, 0, played, c, lookAhead, samples);
    return withoutLookAhead;
}

// Both buffers need two channels and at least the given number of samples; a difference in length
// is not noticed here, so callers check lengths themselves.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int samples)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

float peakOf (const juce::AudioBuffer<float>& audio, int start, int count)
{
    return audio.getMagnitude (start, count);
}

TEST (BuildAudioRender, SynthesisedBuildEqualsTheInProcessPlayWithTheSameSeed)
{
    for (const float snareType : { 0.0f, 2.0f, 5.0f })  // 909, Trance noise, Snare + clap
    {
        SCOPED_TRACE (snareType);
        KestroveProcessor source;
        setPlain (source, "snareType", snareType);
        setPlain (source, "length", 0);  // 1 bar keeps the test quick
        setPlain (source, "space", 40);

        BuildAudioRender::Settings settings;
        settings.bpm = 128.0;
        // The same seed goes to playInProcess below; with another one the random draws would
        // differ and the samples could not match.
        settings.randomSeed = 4242;

        TestFiles files;
        const auto exported = exportAndReadBack (source, settings, files);
        ASSERT_GT (exported.getNumSamples(), 0);

        const auto played = playInProcess (stateOf (source), settings.bpm, 4242, exported.getNumSamples());
        EXPECT_LE (largestDifference (exported, played, exported.getNumSamples()), sampleTolerance);
        // The limiter's 1.5 ms look-ahead is 72 samples at 48000 Hz, longer than the 64 looked at,
        // so a file that still held it would not have the hit in this range.
        EXPECT_GT (peakOf (exported, 0, 64), 0.01f) << "the first hit starts the file, without the look-ahead";
    }
}

TEST (BuildAudioRender, TheTailRingsUntilQuietAndNoLonger)
{
    KestroveProcessor source;
    setPlain (source, "length", 0);
    setPlain (source, "space", 60);

    BuildAudioRender::Settings settings;
    settings.bpm = 140.0;
    TestFiles files;
    const auto audio = exportAndReadBack (source, settings, files);

    const auto buildSamples = (int) BuildAudioRender::buildSamples (source.readBuildShape(), settings);
    // 100 ms at 48000 Hz is 4800 samples. In a file of 100000 samples, 95200 to 99999 must then be
    // quiet and sample 95199 must still be loud in at least one channel.
    const int quiet = (int) std::ceil (BuildAudioRender::quietSeconds * exportRate);
    ASSERT_GT (audio.getNumSamples(), buildSamples + quiet);
    EXPECT_LE (audio.getNumSamples(), buildSamples + (int) (BuildAudioRender::longestTailSeconds * exportRate));

    const float quietLevel = juce::Decibels::decibelsToGain (BuildAudioRender::quietLevelDb);
    // The file holds 24-bit samples, and JUCE's writer keeps the top 24 bits of a 32-bit value,
    // which moves a negative sample up to one step of 2^-23 away from zero: a sample just under
    // the threshold may read back just over it, and the last loud one just under it, whatever
    // noise the clock-seeded render drew.
    const float oneStepOf24Bits = 1.0f / 8388608.0f;
    EXPECT_LT (peakOf (audio, audio.getNumSamples() - quiet, quiet), quietLevel + oneStepOf24Bits)
        << "it ends on 100 ms of quiet";
    EXPECT_GE (peakOf (audio, audio.getNumSamples() - quiet - 1, 1), quietLevel - oneStepOf24Bits)
        << "and not later than that: the sample before them is the last one above -90 dBFS";
}

TEST (BuildAudioRender, ASilentBuildGivesAShortSilentFile)
{
    // A sample of nothing but zeros plays a build whose every hit is silent.
    auto silence = std::make_shared<KestroveProcessor::SampleData>();
    silence->buffer.setSize (2, 4800);
    // setSize alone does not zero the new samples.
    silence->buffer.clear();
    silence->sampleRate = exportRate;
    silence->name = "silence.wav";

    KestroveProcessor source;
    setPlain (source, "length", 0);
    setPlain (source, "snareType", 6);
    source.publishSample (silence);

    BuildAudioRender::Settings settings;
    TestFiles files;
    const auto audio = exportAndReadBack (source, settings, files, "silent.wav");

    const auto buildSamples = (int) BuildAudioRender::buildSamples (source.readBuildShape(), settings);
    // With nothing ringing, the quiet stretch is counted from the build's end, so the length is
    // exact and not just a bound.
    EXPECT_EQ (audio.getNumSamples(), buildSamples + (int) std::ceil (BuildAudioRender::quietSeconds * exportRate));
    EXPECT_EQ (peakOf (audio, 0, audio.getNumSamples()), 0.0f);
}

TEST (BuildAudioRender, AStoppedRenderGivesNothing)
{
    KestroveProcessor source;
    auto renderer = BuildAudioRender::createRenderer (stateOf (source), nullptr);
    int calls = 0;
    // The callback agrees twice and refuses the third time. A count of exactly 3 shows that it is
    // not asked again after refusing, and the empty buffer that no partial audio is handed out.
    const auto audio = BuildAudioRender::render (*renderer, {}, [&] (float) { return ++calls < 3; });
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (audio.getNumSamples(), 0);
}

TEST (BuildAudioRender, TheRendererLeavesThePlayingInstanceAlone)
{
    KestroveProcessor source;
    setPlain (source, "length", 0);
    // Taken before the renderer exists, to be compared byte for byte with the state after the
    // render.
    const auto before = stateOf (source);

    auto renderer = BuildAudioRender::createRenderer (before, nullptr);
    EXPECT_EQ (renderer->readParameter ("trigger"), 1.0f) << "the renderer plays a one-shot";
    EXPECT_EQ (source.readParameter ("trigger"), 0.0f);
    BuildAudioRender::render (*renderer, {}, [] (float) { return true; });

    EXPECT_TRUE (stateOf (source) == before);
    EXPECT_EQ (source.hitsTriggered, 0);
}

/** Runs the render tool (the built bundle in a real host) and returns its exit code. */
int runRenderTool (const juce::StringArray& arguments, juce::String& output)
{
    juce::ChildProcess tool;
    juce::StringArray commandLine { KESTROVE_RENDER_TOOL };
    commandLine.addArray (arguments);
    if (! tool.start (commandLine))
        return -1;
    // The output is drained before the wait, because a tool that fills the pipe would block and
    // not end. A tool that cannot be started gives -1 and leaves output untouched.
    output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    return (int) tool.getExitCode();
}

TEST (BuildAudioRender, SampleBuildEqualsWhatTheBundleRendersThroughAHost)
{
    TestFiles files;
    const auto sampleFile = files.writeWav ("snare.wav", TestFiles::decayingNoise (9000), 44100.0);

    KestroveProcessor source;
    ASSERT_EQ (source.loadSample (sampleFile), juce::String());
    // The tool's command line carries no random seed, so the random variation is turned off to
    // make both renders repeatable.
    setPlain (source, "humanise", 0);
    setPlain (source, "length", 1);
    setPlain (source, "trigger", 1);  // the host plays the same one-shot
    setPlain (source, "space", 35);
    setPlain (source, "pumpDepth", 40);
    setPlain (source, "filterRise", 30);

    BuildAudioRender::Settings settings;
    settings.bpm = 132.0;
    const auto exported = exportAndReadBack (source, settings, files);
    ASSERT_GT (exported.getNumSamples(), 0);

    // The framework's VST3 host keeps the plug-in's blob as the component state.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (stateOf (source).toBase64Encoding());
    juce::MemoryBlock hostStateBlob;
    juce::AudioProcessor::copyXmlToBinary (hostState, hostStateBlob);
    const auto stateFile = files.directory().getChildFile ("state.vst3state");
    ASSERT_TRUE (stateFile.replaceWithData (hostStateBlob.getData(), hostStateBlob.getSize()));

    const int lookAhead = (int) (0.0015 * exportRate);  // the limiter's 1.5 ms
    const auto hosted = files.directory().getChildFile ("hosted.wav");
    // Covers the exported length, the 72 samples of look-ahead and 1000 to spare, so that rounding
    // the seconds to six decimals cannot leave the hosted file too short.
    const auto seconds = (double) (exported.getNumSamples() + lookAhead + 1000) / exportRate;
    juce::String output;
    // Tempo, note, velocity, block size and sample rate repeat the export's conditions; a change
    // to one side has to be made on the other.
    ASSERT_EQ (runRenderTool ({ "--state-in", stateFile.getFullPathName(), "--bpm", "132", "--note", "60", "--velocity", "127",
                                "--block", juce::String (BuildAudioRender::blockSize), "--sample-rate", "48000",
                                "--length", juce::String (seconds, 6), "--out", hosted.getFullPathName() },
                              output),
               0)
        << output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (hosted));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> played (2, (int) reader->lengthInSamples);
    reader->read (&played, 0, played.getNumSamples(), 0, true, true);
    ASSERT_GE (played.getNumSamples(), exported.getNumSamples() + lookAhead);

    juce::AudioBuffer<float> aligned (2, exported.getNumSamples());
    for (int c = 0; c < 2; ++c)
        aligned.copyFrom (c, 0, played, c, lookAhead, exported.getNumSamples());

    // Two silent renders would also be equal, so the export must first be shown to hold sound.
    EXPECT_GT (peakOf (exported, 0, exported.getNumSamples()), 0.1f);
    EXPECT_LE (largestDifference (exported, aligned, exported.getNumSamples()), sampleTolerance);
}
} // namespace
