#pragma once

// Linux only: an X server of the test's own.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

/** A private Xvfb on a free display number, with no window manager: a bare X server, as
    xvfb-run, a kiosk or a render machine gives one. Nothing is changed in the process's own
    environment; a test that wants the framework to use it sets DISPLAY to displayName(). */
class PrivateXServer
{
public:
    /** @param firstDisplayToTry  where the search for a free number starts; processes that
                                  CTest runs at once start at a random place within 60 numbers
        @param screen             Xvfb's screen: width x height x depth */
    explicit PrivateXServer (int firstDisplayToTry, juce::String screen = "1920x1080x24")
        : firstDisplay (firstDisplayToTry), screenGeometry (std::move (screen))
    {
    }

    ~PrivateXServer() { stop(); }

    /** Starts the server; an empty string on success, else why not. */
    juce::String start()
    {
        if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
            return "Xvfb is not installed (scripts/install-deps.sh installs it)";

        // A random first choice keeps test processes that CTest runs at once apart.
        const int offset = juce::Random::getSystemRandom().nextInt (displaysToTry);
        for (int attempt = 0; attempt < displaysToTry; ++attempt)
        {
            const int number = firstDisplay + (offset + attempt) % displaysToTry;
            if (displayIsTaken (number))
                continue;

            server = std::make_unique<juce::ChildProcess>();
            if (! server->start (juce::StringArray { "/usr/bin/Xvfb", ":" + juce::String (number), "-screen", "0",
                                                     screenGeometry, "-nolisten", "tcp" },
                                 0))
                return "cannot start Xvfb";

            const auto socket = socketFile (number);
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;
            while (server->isRunning() && ! socket.exists() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (10);

            // Two processes may pick the same free number at once: the lock names the server
            // that got it, and the other one, about to end, must not take its socket for its own.
            const auto owner = lockOwner (number);
            if (server->isRunning() && socket.exists() && owner > 0 && isOurChild (owner))
            {
                displayNumber = number;
                return {};
            }
            server->kill();
        }
        return "no free display number for Xvfb";
    }

    /** ":N" once started. */
    juce::String displayName() const { return ":" + juce::String (displayNumber); }

    bool isRunning() const { return server != nullptr && server->isRunning(); }

    /** Asked to end, the server removes its lock and socket; ChildProcess::kill() sends SIGKILL,
        which leaves both behind, and in time every display number would look taken. */
    void stop()
    {
        if (server == nullptr || ! server->isRunning())
            return;

        if (const auto pid = lockOwner (displayNumber); pid > 0)
            ::kill (pid, SIGTERM);
        if (! server->waitForProcessToFinish (stopTimeoutMs))
            server->kill();
    }

    /** A display number that no server holds, for a test of an unreachable display. */
    static int freeDisplayNumber (int firstDisplayToTry)
    {
        for (int number = firstDisplayToTry; number < firstDisplayToTry + displaysToTry; ++number)
            if (! displayIsTaken (number))
                return number;
        return -1;
    }

private:
    static constexpr int displaysToTry = 60;
    static constexpr int startTimeoutMs = 5000;
    static constexpr int stopTimeoutMs = 2000;

    static juce::File lockFile (int number) { return juce::File ("/tmp/.X" + juce::String (number) + "-lock"); }
    static juce::File socketFile (int number) { return juce::File ("/tmp/.X11-unix/X" + juce::String (number)); }

    /** The process that an X server's lock file names, or 0 for none. */
    static pid_t lockOwner (int number)
    {
        const auto lock = lockFile (number);
        return lock.existsAsFile() ? (pid_t) lock.loadFileAsString().trim().getIntValue() : 0;
    }

    /** True when a process is a child of this one: the server this process started. */
    static bool isOurChild (pid_t pid)
    {
        // /proc/PID/stat: "PID (name) state PPID ...", the name in brackets possibly with spaces.
        const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
        return fields.size() > 1 && fields[1].getIntValue() == (int) getpid();
    }

    /** Whether a live server holds the display. When none does, a lock or socket that a killed
        server left behind is cleared, as an X server clears them: the wait for the new
        server's socket must not find the old one and connect to nothing. */
    static bool displayIsTaken (int number)
    {
        if (const auto pid = lockOwner (number); pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM))
            return true;

        return ! (lockFile (number).deleteFile() && socketFile (number).deleteFile());
    }

    const int firstDisplay;
    const juce::String screenGeometry;
    std::unique_ptr<juce::ChildProcess> server;
    int displayNumber = -1;
};
