// The render tool's --sample, as a user runs it with their own snare: the file loads as the
// editor's "Load..." loads it, or the tool stops with the loader's own message on one line of
// stderr and a non-zero exit. Crafted files and paths that are no files end within a second
// of an ordinary run, one way or the other, and never by a signal.

#include "HostedPluginFixture.h"
#include "support/CraftedContainers.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <signal.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
extern char** environ;
#endif

namespace
{
struct ToolRun
{
    bool started = false;
    bool signalled = false;   ///< ended by a signal (a crash), never by its own exit
    int exitCode = -1;
    juce::String errorOutput;
    double seconds = 0.0;
};

/** Runs kestrove-render on the built bundle and waits for it (killing it after a long while),
    with its stderr kept apart and how it ended: an exit code, or a signal. */
ToolRun runTool (const juce::StringArray& options, const juce::File& folder)
{
    juce::StringArray command { juce::String (KESTROVE_RENDER_TOOL), builtBundle().getFullPathName() };
    command.addArray (options);
    constexpr double giveUpSeconds = 60.0;

    ToolRun run;
    const auto start = juce::Time::getMillisecondCounterHiRes();

   #if JUCE_WINDOWS
    // A crash ends a Windows program with an exception code as its exit code.
    juce::ChildProcess process;
    run.started = process.start (command, juce::ChildProcess::wantStdErr);
    if (! run.started)
        return run;
    run.errorOutput = process.readAllProcessOutput();
    if (process.waitForProcessToFinish ((int) (giveUpSeconds * 1000.0)))
        run.exitCode = (int) process.getExitCode();
    else
        process.kill();
   #else
    const auto errorFile = folder.getNonexistentChildFile ("stderr", ".txt", false);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> arguments;
    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    run.started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    if (! run.started)
        return run;

    int status = 0;
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 > giveUpSeconds)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }
        juce::Thread::sleep (2);
    }

    run.signalled = WIFSIGNALED (status);
    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    run.errorOutput = errorFile.loadFileAsString();
    errorFile.deleteFile();
   #endif

    // A debug build of JUCE announces itself on stderr when it starts, the tool's copy and
    // the bundle's each: those lines are JUCE's.
    const juce::String banner = "JUCE v" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "."
                              + juce::String (JUCE_BUILDNUMBER);
    while (run.errorOutput.startsWith (banner))
        run.errorOutput = run.errorOutput.fromFirstOccurrenceOf ("\n", false, false);

    run.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return run;
}

/** A short render to a scratch file, with the sample. */
ToolRun renderWithSample (const juce::File& sample, const juce::File& folder, const juce::StringArray& more = {})
{
    juce::StringArray options { "--sample", sample.getFullPathName(), "--length", "0.2",
                                "--out", folder.getChildFile ("render.wav").getFullPathName() };
    options.addArray (more);
    return runTool (options, folder);
}

juce::File writeBytes (const juce::File& folder, const char* name, const juce::MemoryBlock& bytes)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

void expectOneLineRefusal (const ToolRun& run, const juce::String& message)
{
    EXPECT_FALSE (run.signalled);
    EXPECT_EQ (run.exitCode, 1);
    // One line, ended as the system ends lines.
    const auto line = run.errorOutput.trimCharactersAtEnd ("\r\n");
    EXPECT_EQ (line, "kestrove-render: " + message);
    EXPECT_FALSE (line.containsAnyOf ("\r\n")) << run.errorOutput;
    EXPECT_TRUE (run.errorOutput.endsWith ("\n")) << run.errorOutput;
}
} // namespace

TEST (RenderToolSample, ASampleLoadsAsLoadDoesAndARefusedOneStopsWithTheLoadersMessage)
{
    TestFiles files;
    const auto& folder = files.directory();
    const auto snare = files.writeWav ("my snare.wav", TestFiles::decayingNoise (4800), 48000.0);
    const auto savedState = folder.getChildFile ("saved.state");

    // Loaded: the saved state names the file, and the type is "Sample" as after "Load...".
    const auto loaded = renderWithSample (snare, folder, { "--state-out", savedState.getFullPathName() });
    ASSERT_TRUE (loaded.started);
    EXPECT_EQ (loaded.exitCode, 0) << loaded.errorOutput;
    EXPECT_EQ (loaded.errorOutput.trim(), juce::String());
    juce::MemoryBlock hostState;
    ASSERT_TRUE (savedState.loadFileAsData (hostState));
    const auto component = kestrove_host::componentStateOf (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("samplePath"), snare.getFullPathName());
    for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (parameter->getStringAttribute ("id") == "snareType")
        {
            EXPECT_EQ (parameter->getIntAttribute ("value"), 6);  // "Sample"
        }
    }

    // Refused with the status line's words, as the editor would show them.
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all\n"));
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    const auto silent = files.writeWav ("silent.wav", silence, 48000.0);
    const auto empty = files.writeWav ("empty.wav", TestFiles::decayingNoise (10), 48000.0);
    struct Refusal { juce::File file; juce::String message; };
    for (const auto& refusal : { Refusal { text, "Couldn't read notes.wav" },
                                 Refusal { folder.getChildFile ("gone.wav"), "Couldn't read gone.wav" },
                                 Refusal { folder, "Couldn't read " + folder.getFileName() },
                                 Refusal { silent, "silent.wav is silent" },
                                 Refusal { empty, "empty.wav is empty" } })
    {
        SCOPED_TRACE (refusal.file.getFullPathName());
        expectOneLineRefusal (renderWithSample (refusal.file, folder), refusal.message);
    }
}

TEST (RenderToolSample, CraftedFilesAndPathsThatAreNoFilesEndWithinASecondNeverByASignal)
{
    using namespace crafted;
    constexpr int frames = 3000;
    constexpr juce::int64 megabyte = 1 << 20;
    constexpr double withinSeconds = 1.0;

    TestFiles files;
    const auto& folder = files.directory();

    struct Case
    {
        juce::File file;
        bool loads;
    };

    const auto list = chunk ("LIST", text ("adtllabl") + number (8, 4), false, 0x7ffffff0);
    const auto rf64Sound = tone (frames) + list;
    const auto division = riff (chunk ("fmt ", number (1, 2) + number (1, 2) + number (0xffffffffu, 4) + number (0x80000000u, 4)
                                                   + number (2, 2) + number (72, 2))
                                + chunk ("data", tone (frames)));
    std::vector<Case> cases {
        { writeBytes (folder, "ixml-before.wav", wavWith (frames, chunk ("iXML", nestedXml (50000)))), true },
        { writeBytes (folder, "axml-after.wav", wavWith (frames, {}, chunk ("axml", nestedXml (50000)))), true },
        { writeBytes (folder, "rf64.wav", rf64 (2 * frames, (juce::uint32) rf64Sound.getSize(), rf64Sound)), true },
        { writeBytes (folder, "labels-1mb.wav", wavWith (frames, labelFlood (megabyte))), true },
        { writeBytes (folder, "labels-4mb.wav", wavWith (frames, labelFlood (4 * megabyte))), true },
        { writeBytes (folder, "categories-1mb.aif", aiffWith (frames, categoryFlood (megabyte))), true },
        { writeBytes (folder, "categories-4mb.aif", aiffWith (frames, categoryFlood (4 * megabyte))), true },
        { writeBytes (folder, "division.wav", division), false },
    };

   #if ! JUCE_WINDOWS
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    cases.push_back ({ fifo, false });
    cases.push_back ({ juce::File ("/dev/zero"), false });
   #endif

    // An ordinary run, which the others are measured against: loading the bundle and
    // rendering take their own time, more so under a sanitizer or Wine.
    const auto plain = writeBytes (folder, "plain.wav", wavWith (frames, {}));
    const auto ordinary = renderWithSample (plain, folder);
    ASSERT_TRUE (ordinary.started);
    ASSERT_EQ (ordinary.exitCode, 0) << ordinary.errorOutput;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto run = renderWithSample (c.file, folder);
        ASSERT_TRUE (run.started);
        EXPECT_LT (run.seconds, ordinary.seconds + withinSeconds);

        if (c.loads)
        {
            EXPECT_FALSE (run.signalled);
            EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
        }
        else
        {
            expectOneLineRefusal (run, "Couldn't read " + c.file.getFileName());
        }
    }
}
