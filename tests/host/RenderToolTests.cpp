// The render tool as a user runs it: the built kestrove-render program, loading the built
// bundle, with the options on its command line. What it prints, the WAV it writes and the
// state it saves must all follow the program it was told to select and every --set.

#include "HostedPluginFixture.h"
#include "support/ExpectedParameters.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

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
