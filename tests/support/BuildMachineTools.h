#pragma once

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

/** Runs one of the build machine's programs (the encoders that write the test files) from a
    test program, and reports how it went.

    On Linux the program is started directly. A Windows test program runs here under Wine,
    which starts a Unix program only when given its full Unix path, hands it the arguments as
    they are, and gives back neither a process handle to wait on nor working pipes. So there
    the program's name is looked up in the build machine's folders, our files' Windows paths
    are turned into Unix paths (by Wine's own wine_get_unix_file_name, else through the Z:
    drive, which maps the Unix root), and the program runs through /bin/sh, which leaves its
    output and exit status in files under /tmp that are read back. */
struct BuildMachineToolRun
{
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

#if JUCE_WINDOWS
/** The Unix path of an absolute Windows path under Wine; other arguments as they are. */
inline juce::String unixPathOf (const juce::String& argument)
{
    const bool absolute = argument.length() > 2 && juce::CharacterFunctions::isLetter (argument[0]) && argument[1] == ':'
                          && (argument[2] == '\\' || argument[2] == '/');
    if (! absolute)
        return argument;

    using UnixFileName = char* (CDECL*) (LPCWSTR);
    static const auto toUnix = reinterpret_cast<UnixFileName> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix != nullptr)
        if (char* unixName = toUnix (argument.toWideCharPointer()))
        {
            const auto result = juce::String::fromUTF8 (unixName);
            HeapFree (GetProcessHeap(), 0, unixName);
            return result;
        }

    if (argument.startsWithIgnoreCase ("Z:"))
        return argument.substring (2).replaceCharacter ('\\', '/');
    return argument;
}
#endif

inline BuildMachineToolRun runBuildMachineTool (const juce::StringArray& command, int timeoutMs)
{
    BuildMachineToolRun run;

   #if JUCE_WINDOWS
    const auto quoted = [] (const juce::String& argument)
    {
        return "'" + argument.replace ("'", "'\\''") + "'";
    };

    juce::StringArray unixCommand;
    for (const auto& argument : command)
        unixCommand.add (unixPathOf (argument));

    if (! unixCommand.isEmpty() && ! unixCommand[0].containsAnyOf ("/\\"))
        for (const auto* folder : { "/usr/local/bin/", "/usr/bin/", "/bin/" })
            if (juce::File ("Z:" + juce::String (folder).replaceCharacter ('/', '\\') + unixCommand[0]).existsAsFile())
            {
                unixCommand.set (0, folder + unixCommand[0]);
                break;
            }

    const auto name = "kestrove-tool-" + juce::Uuid().toString();
    const auto unixLog = "/tmp/" + name + ".log";
    const auto unixStatus = "/tmp/" + name + ".status";
    const juce::File log ("Z:" + unixLog.replaceCharacter ('/', '\\'));
    const juce::File status ("Z:" + unixStatus.replaceCharacter ('/', '\\'));

    juce::StringArray quotedCommand;
    for (const auto& argument : unixCommand)
        quotedCommand.add (quoted (argument));

    // The status file appears whole (renamed into place) only after the program has ended.
    const auto line = quotedCommand.joinIntoString (" ") + " > " + quoted (unixLog) + " 2>&1; echo $? > "
                    + quoted (unixStatus + ".part") + "; mv " + quoted (unixStatus + ".part") + " " + quoted (unixStatus);

    juce::ChildProcess shell;
    run.started = shell.start (juce::StringArray { "/bin/sh", "-c", line }, 0);
    if (! run.started)
        return run;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! status.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    run.finished = status.existsAsFile();
    if (run.finished)
        run.exitCode = status.loadFileAsString().trim().getIntValue();
    run.output = log.loadFileAsString();
    log.deleteFile();
    status.deleteFile();
   #else
    juce::ChildProcess process;
    run.started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (! run.started)
        return run;

    run.output = process.readAllProcessOutput();
    run.finished = process.waitForProcessToFinish (timeoutMs);
    if (run.finished)
        run.exitCode = (int) process.getExitCode();
   #endif

    return run;
}
