// The render tool as a user runs it: the built kestrove-render program, loading the built
// bundle, with the options on its command line. What it prints, the WAV it writes and the
// state it saves must all follow the program it was told to select and every --set.

#include "HostedPluginFixture.h"
#include "PresetFile.h"
#include "support/ExpectedParameters.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

#if JUCE_LINUX
 #include <sys/resource.h>
#endif

namespace
{
constexpr double renderTempo = 140.0;     // the tool's default tempo
constexpr double renderRate = 48000.0;    // the tool's default sample rate
constexpr double renderTail = 3.0;        // seconds the tool renders after the note ends
constexpr double beatsPerBar = 4.0;

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs kestrove-render on the built bundle with the given options and waits for it. */
ToolRun runTool (const juce::StringArray& options)
{
    juce::StringArray command { juce::String (KESTROVE_RENDER_TOOL), builtBundle().getFullPathName() };
    command.addArray (options);

    ToolRun run;
    juce::ChildProcess process;
    // Under Wine, with many test programs starting at once, creating the child now and then
    // fails outright; a few tries tell that apart from a tool that does not start.
    constexpr int startAttempts = 3;
    bool started = false;
    for (int attempt = 0; attempt < startAttempts && ! started; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (500);
        started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }
    if (! started)
    {
        run.output = "the render tool could not be started: " + command.joinIntoString (" ");
        return run;
    }

    run.output = process.readAllProcessOutput();
    constexpr int waitMs = 120000;  // a generous bound: a render takes well under a second
    if (process.waitForProcessToFinish (waitMs))
        run.exitCode = (int) process.getExitCode();
    return run;
}

/** The value texts that --info prints, by display name. */
std::map<juce::String, juce::String> infoValues (const juce::String& output)
{
    std::map<juce::String, juce::String> values;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        // "  12 544145961 "Pitch Sweep" = +12 st"
        if (! line.startsWith ("  ") || ! line.contains ("\" = "))
            continue;
        const auto name = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        auto text = line.fromFirstOccurrenceOf ("\" = ", false, false)
                        .upToFirstOccurrenceOf (" (not automatable)", false, false);
        // A discrete parameter's line ends in its step count ("Halving steps steps 3").
        if (text.fromLastOccurrenceOf (" steps ", false, false).containsOnly ("0123456789"))
            text = text.upToLastOccurrenceOf (" steps ", false, false);
        values[name] = text;
    }
    return values;
}

/** A factory program as a user sees it: its name, its build length and the value texts of
    the parameters it sets (all others read their defaults). */
struct ProgramView
{
    const char* name;
    int bars;
    std::map<juce::String, juce::String> settings;  // display name -> value text
};

const std::vector<ProgramView>& factoryPrograms()
{
    static const std::vector<ProgramView> programs {
        { "Classic Trance 8", 8, {} },
        { "Big Room 4", 4, { { "Length", "4 bars" }, { "Motion", "Even steps" }, { "Start Level", "-12.0 dB" },
                             { "Filter Sweep", "+50 %" }, { "Space", "25 %" }, { "Snap", "62 %" },
                             { "Decay", "140 ms" }, { "Tune", "+2.0 st" } } },
        { "Long Uplift 16", 16, { { "Length", "16 bars" }, { "Start Rate", "1/2" }, { "End Rate", "1/64" },
                                  { "Start Level", "-24.0 dB" }, { "Pitch Sweep", "+19 st" }, { "Filter Sweep", "+40 %" },
                                  { "Space", "50 %" }, { "Width", "70 %" }, { "Snare Type", "Trance noise" } } },
        { "Smooth Accel 8", 8, { { "End Rate", "1/64" }, { "Motion", "Smooth" }, { "Curve", "+40 %" }, { "Space", "40 %" } } },
        { "Short Fill 1", 1, { { "Length", "1 bar" }, { "Start Rate", "1/8" }, { "Motion", "Even steps" },
                               { "Start Level", "-6.0 dB" }, { "Pitch Sweep", "+5 st" }, { "Space", "15 %" },
                               { "Filter Sweep", "+15 %" } } },
        { "Psy Roll 2", 2, { { "Length", "2 bars" }, { "Start Rate", "1/16" }, { "End Rate", "1/64" },
                             { "Motion", "Even steps" }, { "Pitch Sweep", "+7 st" }, { "Decay", "90 ms" },
                             { "Snap", "70 %" }, { "Space", "15 %" }, { "Snare Type", "Rim" } } },
        { "Trance Pump 8", 8, { { "Pump Depth", "80 %" }, { "Space", "50 %" }, { "Decay", "260 ms" }, { "Start Level", "-12.0 dB" } } },
        { "Clap Build 4", 4, { { "Length", "4 bars" }, { "End Rate", "1/16" }, { "Snare Type", "Clap" },
                               { "Space", "45 %" }, { "Decay", "300 ms" }, { "Pitch Sweep", "+7 st" } } },
        { "Dark Opener 8", 8, { { "Filter Type", "Low-pass" }, { "Filter Sweep", "-80 %" }, { "Snare Type", "Snare + clap" },
                                { "Space", "45 %" }, { "Start Level", "-18.0 dB" } } },
        { "Groove Fill 8", 8, { { "Fills", "55 %" }, { "Skips", "30 %" }, { "Alt Level", "-6.0 dB" },
                                { "Variation", "3" }, { "Space", "30 %" } } },
        { "Falling 4", 4, { { "Length", "4 bars" }, { "Pitch Sweep", "-12 st" }, { "Filter Sweep", "-40 %" },
                            { "Snare Type", "808" }, { "Tune", "+5.0 st" }, { "Decay", "240 ms" } } },
    };
    return programs;
}

/** All thirty value texts of a program: its own settings over the defaults. */
std::map<juce::String, juce::String> expectedTexts (const ProgramView& program)
{
    std::map<juce::String, juce::String> texts;
    for (const auto& parameter : expectedParameters)
        texts[parameter.name] = parameter.defaultText;
    for (const auto& [name, text] : program.settings)
        texts[name] = text;
    return texts;
}

void expectOwnValues (const std::map<juce::String, juce::String>& printed,
                      const std::map<juce::String, juce::String>& expected,
                      const juce::String& where)
{
    for (const auto& [name, text] : expected)
    {
        const auto found = printed.find (name);
        ASSERT_NE (found, printed.end()) << where << ": no line for " << name;
        EXPECT_EQ (found->second, text) << where << ": " << name;
    }
}

juce::int64 wavFrames (const juce::File& file, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return -1;
    sampleRate = reader->sampleRate;
    return reader->lengthInSamples;
}

/** The frames the tool renders for a build of this many bars held for its own length. */
juce::int64 defaultRenderFrames (int bars)
{
    const double holdSeconds = bars * beatsPerBar * 60.0 / renderTempo;
    return (juce::int64) std::ceil ((holdSeconds + renderTail) * renderRate);
}

/** The plug-in's own saved parameter values in a state file the tool wrote (the host's
    state, with the plug-in's blob inside). */
std::map<juce::String, double> savedValues (const juce::File& stateFile)
{
    std::map<juce::String, double> values;
    juce::MemoryBlock hostState;
    if (! stateFile.loadFileAsData (hostState))
        return values;

    const auto component = kestrove_host::componentStateOf (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}
} // namespace

TEST (RenderTool, EachProgramsDefaultRenderLastsItsOwnBuild)
{
    TestFiles files;
    const auto& programs = factoryPrograms();

    for (size_t index = 0; index < programs.size(); ++index)
    {
        const auto& program = programs[index];
        const auto out = files.directory().getChildFile ("program-" + juce::String ((int) index) + ".wav");
        const auto run = runTool ({ "--program", program.name, "--out", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << program.name << ": " << run.output;

        double sampleRate = 0.0;
        EXPECT_EQ (wavFrames (out, sampleRate), defaultRenderFrames (program.bars)) << program.name;
        EXPECT_EQ (sampleRate, renderRate) << program.name;
    }
}

TEST (RenderTool, InfoListsEachProgramsOwnValues)
{
    const auto& programs = factoryPrograms();

    for (size_t index = 0; index < programs.size(); ++index)
    {
        const auto& program = programs[index];
        const auto run = runTool ({ "--program", juce::String ((int) index), "--info" });
        ASSERT_EQ (run.exitCode, 0) << program.name << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("current program: " + juce::String ((int) index))) << run.output;
        expectOwnValues (infoValues (run.output), expectedTexts (program), program.name);
    }
}

TEST (RenderTool, SettingsApplyOnTopOfTheChosenProgram)
{
    // "Long Uplift 16" with a shorter length and a tune of its own: the settings win where they
    // are given, the program everywhere else.
    ProgramView edited = factoryPrograms()[2];
    edited.settings["Length"] = "2 bars";
    edited.settings["Tune"] = "+3.0 st";
    const juce::StringArray settings { "--program", "Long Uplift 16", "--set", "length=1", "--set", "tune=3" };

    auto infoOptions = settings;
    infoOptions.add ("--info");
    const auto info = runTool (infoOptions);
    ASSERT_EQ (info.exitCode, 0) << info.output;
    expectOwnValues (infoValues (info.output), expectedTexts (edited), "--info");

    // Without a hold of its own the note lasts the edited 2 bars; the state saved afterwards
    // holds the program's values with the settings over them.
    TestFiles files;
    const auto out = files.directory().getChildFile ("edited.wav");
    const auto state = files.directory().getChildFile ("edited.state");
    auto renderOptions = settings;
    renderOptions.addArray ({ "--out", out.getFullPathName(), "--state-out", state.getFullPathName() });
    const auto render = runTool (renderOptions);
    ASSERT_EQ (render.exitCode, 0) << render.output;

    double sampleRate = 0.0;
    EXPECT_EQ (wavFrames (out, sampleRate), defaultRenderFrames (2));

    const auto saved = savedValues (state);
    ASSERT_FALSE (saved.empty());
    EXPECT_DOUBLE_EQ (saved.at ("length"), 1.0);
    EXPECT_DOUBLE_EQ (saved.at ("tune"), 3.0);
    EXPECT_DOUBLE_EQ (saved.at ("pitchRise"), 19.0);
    EXPECT_DOUBLE_EQ (saved.at ("endRate"), 3.0);
    EXPECT_DOUBLE_EQ (saved.at ("snareType"), 2.0);

    // The saved state brings the same values back into the tool.
    const auto restored = runTool ({ "--state-in", state.getFullPathName(), "--info" });
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    expectOwnValues (infoValues (restored.output), expectedTexts (edited), "--state-in");
}

TEST (RenderTool, ZoomSizesTheEditorsPicture)
{
    TestFiles files;
    struct Row
    {
        const char* zoom;
        int width, height;
    };
    for (const auto& row : { Row { "150", 1968, 882 }, Row { "200", 2624, 1176 } })
    {
        const auto png = files.directory().getChildFile (juce::String ("editor-") + row.zoom + ".png");
        const auto run = runTool ({ "--zoom", row.zoom, "--editor-png", png.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto picture = juce::ImageFileFormat::loadFrom (png);
        EXPECT_EQ (picture.getWidth(), row.width) << row.zoom;
        EXPECT_EQ (picture.getHeight(), row.height) << row.zoom;
    }

    // Outside the editor's sizes, or without a picture to size, it says so and fails.
    const auto picture = files.directory().getChildFile ("unused.png").getFullPathName();
    for (const auto& options : { juce::StringArray { "--zoom", "50", "--editor-png", picture },
                                 juce::StringArray { "--zoom", "large", "--editor-png", picture },
                                 juce::StringArray { "--zoom", "150" } })
    {
        const auto run = runTool (options);
        EXPECT_EQ (run.exitCode, 1) << options.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("--zoom")) << run.output;
    }
}

namespace
{
/** What a debug build of the framework prints of its own (its version, and the objects still
    alive when the tool exits early): not the tool's. */
bool isDebugFrameworkLine (const juce::String& line)
{
    return line.startsWith ("JUCE v") || line.startsWith ("*** Leaked objects detected") || line.startsWith ("JUCE Assertion failure");
}

/** A refused run: exit 1 and one line on stderr, the tool's own. */
::testing::AssertionResult refusedWithOneLine (const ToolRun& run, const juce::String& saying)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (run.output.trim()))
        if (! isDebugFrameworkLine (line))
            lines.add (line);
    if (run.exitCode == 1 && lines.size() == 1 && lines[0].startsWith ("kestrove-render: ") && lines[0].contains (saying))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "exit " << run.exitCode << ", output:\n" << run.output;
}

juce::File writeBytes (const TestFiles& files, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = files.directory().getChildFile (name);
    if (bytes.isEmpty())
        file.create();  // replaceWithData() deletes the file for no bytes
    else
        file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock binaryXml (const juce::String& tag)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement (tag), bytes);
    return bytes;
}
} // namespace

TEST (RenderTool, StateInTakesAStateAsAHostSavedIt)
{
    // The plug-in's component state as a VST3 host keeps it in a project: "Smooth Accel 8".
    const auto saved = juce::File (KESTROVE_GOLDEN_DIR).getChildFile ("program-03-smooth-accel-8.vst3state");
    ASSERT_TRUE (saved.existsAsFile());
    const auto run = runTool ({ "--state-in", saved.getFullPathName(), "--info" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("current program: 3")) << run.output;
    expectOwnValues (infoValues (run.output), expectedTexts (factoryPrograms()[3]), "a host's state");
}

TEST (RenderTool, StateInRefusesAFileItCannotUse)
{
    TestFiles files;
    juce::MemoryBlock garbage (500);
    juce::Random (23).fillBitsRandomly (garbage.getData(), garbage.getSize());

    const auto otherPlugin = binaryXml ("SomeoneElsesPlugin");
    const struct
    {
        const char* name;
        juce::File file;
        const char* saying;
    } cases[] {
        { "missing", files.directory().getChildFile ("missing.state"), "cannot read the state file" },
        { "empty", writeBytes (files, "empty.state", {}), "is empty" },
        { "garbage", writeBytes (files, "garbage.state", garbage), "not a Kestrove state" },
        { "text", writeBytes (files, "notes.txt", juce::MemoryBlock ("a text, not a state", 19)), "not a Kestrove state" },
        { "another plug-in's blob", writeBytes (files, "other.vst3state", otherPlugin), "not a Kestrove state" },
        { "a host state around another plug-in's blob",
          writeBytes (files, "other-host.state", kestrove_host::hostStateWithComponent (otherPlugin)), "not a Kestrove state" },
        { "a host state around garbage",
          writeBytes (files, "garbage-host.state", kestrove_host::hostStateWithComponent (garbage)), "not a Kestrove state" },
    };

    for (const auto& testCase : cases)
    {
        const auto out = files.directory().getChildFile (juce::String (testCase.name) + ".wav");
        const auto run = runTool ({ "--state-in", testCase.file.getFullPathName(), "--out", out.getFullPathName() });
        EXPECT_TRUE (refusedWithOneLine (run, testCase.saying)) << testCase.name;
        EXPECT_FALSE (out.exists()) << testCase.name << ": nothing is rendered";
    }
}

TEST (RenderTool, TemposThePluginFallsBackFromAreRefused)
{
    for (const char* tempo : { "20", "19.99", "1", "0", "-120" })
        EXPECT_TRUE (refusedWithOneLine (runTool ({ "--bpm", tempo, "--info" }), "plays tempos above 20 BPM")) << tempo;

    // Just above the fallback, the tempo is played and written as given.
    TestFiles files;
    const auto midi = files.directory().getChildFile ("slow.mid");
    ASSERT_EQ (runTool ({ "--bpm", "20.5", "--set", "length=1 bar", "--midi-out", midi.getFullPathName() }).exitCode, 0);
    juce::MidiFile file;
    juce::FileInputStream stream (midi);
    ASSERT_TRUE (file.readFrom (stream));
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 20.5, 1e-3);
}

TEST (RenderTool, WholeNumbersAndNamesAreWhole)
{
    const struct
    {
        juce::StringArray options;
        const char* saying;
    } cases[] {
        { { "--note", "60.7" }, "a whole number from 0 to 127" },
        { { "--note", "6e1" }, "a whole number from 0 to 127" },
        { { "--velocity", "99.5" }, "a whole number from 1 to 127" },
        { { "--block", "512.25" }, "a whole number from 1 to 65536" },
        { { "--program", "  " }, "a program's index or name is needed" },
    };

    for (const auto& testCase : cases)
    {
        auto options = testCase.options;
        options.add ("--info");
        EXPECT_TRUE (refusedWithOneLine (runTool (options), testCase.saying)) << testCase.options.joinIntoString (" ");
    }

    const auto whole = runTool ({ "--note", "+64", "--velocity", "99", "--info" });
    EXPECT_EQ (whole.exitCode, 0) << whole.output;

   #if JUCE_LINUX
    // An empty argument, which juce::ChildProcess leaves out, through the shell.
    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "/bin/sh", "-c", "exec \"$0\" \"$1\" --program '' --info", KESTROVE_RENDER_TOOL,
                                                  builtBundle().getFullPathName() }));
    ToolRun empty;
    empty.output = shell.readAllProcessOutput();
    empty.exitCode = shell.waitForProcessToFinish (60000) ? (int) shell.getExitCode() : -1;
    EXPECT_TRUE (refusedWithOneLine (empty, "a program's index or name is needed"));
   #endif
}

TEST (RenderTool, InfoPrintsTheIdsThatSetTakes)
{
    const auto run = runTool ({ "--info" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto& parameter : expectedParameters)
    {
        // "  12 544145961 pitchRise "Pitch Sweep" = +12 st"
        const auto vst3Id = kestrove_host::vst3ParameterIdFor (parameter.id);
        const auto expected = " " + vst3Id + " " + parameter.id + " \"" + parameter.name + "\" = ";
        EXPECT_TRUE (run.output.contains (expected)) << "no line with" << expected << "\n" << run.output;
    }
}

#if JUCE_LINUX
TEST (RenderTool, ALongRenderIsWrittenAsItGoesInMemoryOfABlock)
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator holds freed memory back, so a child's size says nothing of the render's";
   #endif

    // The most memory any child process has had so far: the short render's, then the long one's.
    auto largestChildKilobytes = []
    {
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        return (long) usage.ru_maxrss;
    };

    TestFiles files;
    const auto shortRender = runTool ({ "--length", "1", "--out", files.directory().getChildFile ("short.wav").getFullPathName() });
    ASSERT_EQ (shortRender.exitCode, 0) << shortRender.output;
    const long shortKilobytes = largestChildKilobytes();

    // Four minutes at 48 kHz: 92 MB as floats, were it held before being written.
    const auto longFile = files.directory().getChildFile ("long.wav");
    const auto longRender = runTool ({ "--length", "240", "--out", longFile.getFullPathName() });
    ASSERT_EQ (longRender.exitCode, 0) << longRender.output;
    double sampleRate = 0.0;
    EXPECT_EQ (wavFrames (longFile, sampleRate), (juce::int64) 240 * 48000);

    const long grewBy = largestChildKilobytes() - shortKilobytes;
    std::cout << "the 240 s render took " << grewBy << " kB more than the 1 s one" << std::endl;
    EXPECT_LT (grewBy, 30 * 1024);
}
#endif

TEST (RenderTool, PresetOutWritesTheSettingsAsSavePresetDoesAndStateInReadsPresets)
{
    // "Long Uplift 16" shortened and retuned, saved as a preset after a MIDI-only run.
    ProgramView edited = factoryPrograms()[2];
    edited.settings["Length"] = "2 bars";
    edited.settings["Tune"] = "+3.0 st";
    const juce::StringArray settings { "--program", "Long Uplift 16", "--set", "length=1", "--set", "tune=3" };

    TestFiles files;
    const auto preset = files.directory().getChildFile ("Uplift Short.vstpreset");
    auto options = settings;
    options.addArray ({ "--midi-out", files.directory().getChildFile ("build.mid").getFullPathName(),
                        "--preset-out", preset.getFullPathName() });
    const auto written = runTool (options);
    ASSERT_EQ (written.exitCode, 0) << written.output;

    // The file the plug-in's own code writes for the same settings, named after the file.
    auto same = loadBuiltPlugin();
    ASSERT_NE (same, nullptr);
    same->setCurrentProgram (2);
    setHosted (*same, "length", "1");
    setHosted (*same, "tune", "3");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    EXPECT_EQ (bytes, PresetFile::write (componentState (*same), "Uplift Short"));

    // --state-in takes it back, and a preset JUCE's hosting made from a host state.
    const auto ours = runTool ({ "--state-in", preset.getFullPathName(), "--info" });
    ASSERT_EQ (ours.exitCode, 0) << ours.output;
    expectOwnValues (infoValues (ours.output), expectedTexts (edited), "--state-in of our preset");

    const auto hostMade = files.directory().getChildFile ("host made.vstpreset");
    const auto made = kestrove_host::hostMadePreset (*same);
    ASSERT_TRUE (hostMade.replaceWithData (made.getData(), made.getSize()));
    const auto theirs = runTool ({ "--state-in", hostMade.getFullPathName(), "--info" });
    ASSERT_EQ (theirs.exitCode, 0) << theirs.output;
    expectOwnValues (infoValues (theirs.output), expectedTexts (edited), "--state-in of a host-made preset");

    // A bad preset stops the tool with a line that names the file and the fault.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* error;
    };
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeoneElse"), foreign);
    const Case cases[] = {
        { "cut.vstpreset", juce::MemoryBlock (bytes.getData(), bytes.getSize() - 3), "cut.vstpreset is cut short: its chunk list ends early" },
        { "foreign.vstpreset", PresetFile::write (PresetFile::componentStateFor (foreign), "Foreign"),
          "foreign.vstpreset does not hold a Kestrove sound" },
        { "empty.vstpreset", {}, "empty.vstpreset is not a VST3 preset" },
    };
    for (const auto& c : cases)
    {
        const auto file = writeBytes (files, c.name, c.bytes);
        EXPECT_TRUE (refusedWithOneLine (runTool ({ "--state-in", file.getFullPathName(), "--info" }), c.error)) << c.name;
    }

    // A project saved at 150 %: the preset keeps the sound and leaves the window's size out, as
    // the editor's own save does.
    auto sized = savedPluginXml (*same);
    ASSERT_NE (sized, nullptr);
    sized->setAttribute ("editorZoom", 150.0);
    juce::MemoryBlock sizedBlob;
    juce::AudioProcessor::copyXmlToBinary (*sized, sizedBlob);
    const auto sizedState = writeBytes (files, "sized.state", hostStateWithComponent (sizedBlob));
    const auto fromSized = files.directory().getChildFile ("Uplift Short.vstpreset");
    const auto resaved = runTool ({ "--state-in", sizedState.getFullPathName(), "--midi-out",
                                    files.directory().getChildFile ("again.mid").getFullPathName(), "--preset-out",
                                    fromSized.getFullPathName() });
    ASSERT_EQ (resaved.exitCode, 0) << resaved.output;
    juce::MemoryBlock resavedBytes;
    ASSERT_TRUE (fromSized.loadFileAsData (resavedBytes));
    EXPECT_EQ (resavedBytes, bytes);
}
