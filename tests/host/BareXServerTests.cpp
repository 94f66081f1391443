// The bundle's editor on an X server where no window manager runs (a bare Xvfb, xvfb-run, a
// kiosk or a render machine), opened by a host as a DAW opens it: the render tool's
// --editor-png, started on a server of the test's own. The editor must paint the kept picture
// and the host must live on; the plug-in's copy of JUCE would otherwise send a property change
// with atom 0 and Xlib would end the host. Linux only: X11.

#include "HostedPluginFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include "support/PrivateXServer.h"
 #include "support/TestFiles.h"
#endif

namespace
{
#if JUCE_LINUX
/** Clear of the numbers desktops, the render tool (90 on) and the drag tests (140 on) use. */
constexpr int firstDisplay = 200;
constexpr int toolWaitMs = 120000;  // a generous bound: the picture takes a second or two

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

ToolRun run (const juce::StringArray& command)
{
    ToolRun result;
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "cannot start " + command.joinIntoString (" ");
        return result;
    }

    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (toolWaitMs))
        result.exitCode = (int) process.getExitCode();
    return result;
}

/** kestrove-render on the built bundle with these options, on this X display. */
ToolRun runToolOn (const juce::String& display, const juce::StringArray& options)
{
    juce::StringArray command { "/usr/bin/env", "DISPLAY=" + display, KESTROVE_RENDER_TOOL,
                                builtBundle().getFullPathName() };
    command.addArray (options);
    return run (command);
}

/** The same under xvfb-run with these server arguments, on a display number of the test's
    choosing (xvfb-run's own -a may pick the number another test process picks at once). */
ToolRun runToolUnderXvfbRun (const juce::String& serverArguments, const juce::StringArray& options)
{
    constexpr int attempts = 3;
    ToolRun result;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const int number = PrivateXServer::freeDisplayNumber (firstDisplay + juce::Random::getSystemRandom().nextInt (40));
        juce::StringArray command { "/usr/bin/xvfb-run", "-n", juce::String (number), "-s", serverArguments,
                                    KESTROVE_RENDER_TOOL, builtBundle().getFullPathName() };
        command.addArray (options);
        result = run (command);
        if (! result.output.contains ("Xvfb failed to start"))
            break;
    }
    return result;
}

/** Pixels of the picture that differ from the kept reference picture by more than a little,
    within an area of it (all of it when empty). */
int pixelsDifferingFromTheReference (const juce::File& png, juce::Rectangle<int> within = {})
{
    constexpr int channelTolerance = 24;  // as the other pictures of the editor are compared

    const auto actual = juce::ImageFileFormat::loadFrom (png);
    const auto reference = juce::ImageFileFormat::loadFrom (juce::File (KESTROVE_TEST_REFERENCE_DIR).getChildFile ("editor-default.png"));
    if (! actual.isValid() || ! reference.isValid() || actual.getBounds() != reference.getBounds())
        return -1;

    const auto area = within.isEmpty() ? actual.getBounds() : within;
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = actual.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            const int distance = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                             std::abs (a.getBlue() - b.getBlue()) });
            differing += distance > channelTolerance ? 1 : 0;
        }
    return differing;
}

/** Editor pictures on the same X server and on another one agree but for a cursor's worth. */
constexpr int differingPixelsAllowed = 50;

/** What a debug build of the framework prints of its own (its version, and the objects still
    alive when the tool exits early): not the tool's. */
bool isDebugFrameworkLine (const juce::String& line)
{
    return line.startsWith ("JUCE v") || line.startsWith ("*** Leaked objects detected") || line.startsWith ("JUCE Assertion failure");
}

/** A refused run: exit 1 and one line of the tool's own. */
::testing::AssertionResult refusedWithOneLine (const ToolRun& result, const juce::String& saying)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (result.output.trim()))
        if (! isDebugFrameworkLine (line))
            lines.add (line);
    if (result.exitCode == 1 && lines.size() == 1 && lines[0].startsWith ("kestrove-render: ") && lines[0].contains (saying))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "exit " << result.exitCode << ", output:\n" << result.output;
}
#endif
} // namespace

TEST (BareXServer, TheBundlesEditorPaintsTheKeptPictureAndTheHostLivesOn)
{
   #if JUCE_LINUX
    PrivateXServer server (firstDisplay, "1600x1000x24");
    const auto problem = server.start();
    ASSERT_TRUE (problem.isEmpty()) << problem;

    TestFiles files;
    const auto png = files.directory().getChildFile ("editor.png");
    const auto result = runToolOn (server.displayName(), { "--editor-png", png.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("BadAtom")) << result.output;
    EXPECT_TRUE (server.isRunning());

    const int differing = pixelsDifferingFromTheReference (png);
    EXPECT_GE (differing, 0) << "no picture of the editor's size at " << png.getFullPathName();
    EXPECT_LE (differing, differingPixelsAllowed);
   #else
    GTEST_SKIP() << "X11 only: a Windows host has no X server";
   #endif
}

TEST (BareXServer, UnderXvfbRunTheEditorPaintsTheKeptPicture)
{
   #if JUCE_LINUX
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it with xvfb)";

    TestFiles files;
    const auto png = files.directory().getChildFile ("editor.png");
    const auto result = runToolUnderXvfbRun ("-screen 0 1600x1000x24 -nolisten tcp", { "--editor-png", png.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;

    const int differing = pixelsDifferingFromTheReference (png);
    EXPECT_GE (differing, 0) << "no picture of the editor's size at " << png.getFullPathName();
    EXPECT_LE (differing, differingPixelsAllowed);
   #else
    GTEST_SKIP() << "X11 only: xvfb-run is a Linux tool";
   #endif
}

TEST (BareXServer, EditorPngSaysWhyADisplayCannotShowTheEditor)
{
   #if JUCE_LINUX
    TestFiles files;
    const auto png = files.directory().getChildFile ("editor.png");
    const juce::StringArray options { "--editor-png", png.getFullPathName() };

    const int nobody = PrivateXServer::freeDisplayNumber (firstDisplay + 40);
    ASSERT_GT (nobody, 0);
    EXPECT_TRUE (refusedWithOneLine (runToolOn (":" + juce::String (nobody), options), "cannot reach the X display"));

    PrivateXServer eightBits (firstDisplay, "1600x1000x8");
    ASSERT_TRUE (eightBits.start().isEmpty());
    EXPECT_TRUE (refusedWithOneLine (runToolOn (eightBits.displayName(), options), "the editor needs 16 bits or more"));

    // xvfb-run's own screen, 1280 x 1024: narrower than the editor's window.
    PrivateXServer small (firstDisplay, "1280x1024x24");
    ASSERT_TRUE (small.start().isEmpty());
    EXPECT_TRUE (refusedWithOneLine (runToolOn (small.displayName(), options), "is too small for the editor's window"));

    EXPECT_FALSE (png.exists());
   #else
    GTEST_SKIP() << "X11 only";
   #endif
}

TEST (BareXServer, EditorPngShowsTheTempoGivenAndWritesWhatElseIsAskedFor)
{
   #if JUCE_LINUX
    PrivateXServer server (firstDisplay, "1600x1000x24");
    ASSERT_TRUE (server.start().isEmpty());

    TestFiles files;
    const auto png = files.directory().getChildFile ("editor.png");
    const auto midi = files.directory().getChildFile ("build.mid");
    const auto wav = files.directory().getChildFile ("build.wav");
    const auto result = runToolOn (server.displayName(), { "--editor-png", png.getFullPathName(), "--bpm", "128", "--midi-out",
                                                           midi.getFullPathName(), "--out", wav.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // Only the header's summary ("80 hits  ·  15.0 s @ 128 BPM") differs from the default picture.
    const juce::Rectangle<int> summary (1312 - 480, 12, 250, 26);
    EXPECT_GT (pixelsDifferingFromTheReference (png, summary), 20) << "the summary shows the tempo given";
    EXPECT_LE (pixelsDifferingFromTheReference (png) - pixelsDifferingFromTheReference (png, summary), differingPixelsAllowed);

    juce::MidiFile file;
    juce::FileInputStream stream (midi);
    ASSERT_TRUE (file.readFrom (stream));
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 128.0, 1e-3);
    EXPECT_GT (wav.getSize(), 1000);
   #else
    GTEST_SKIP() << "X11 only";
   #endif
}
