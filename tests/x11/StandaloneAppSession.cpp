#include "StandaloneAppSession.h"

namespace
{
constexpr int pollMs = 20;
} // namespace

StandaloneAppSession::StandaloneAppSession (const juce::File& scratchFolder) : scratch (scratchFolder)
{
    home().getChildFile (".config").createDirectory();
    temporary().createDirectory();
}

StandaloneAppSession::~StandaloneAppSession()
{
    if (app != nullptr && app->isRunning())
        app->kill();
}

bool StandaloneAppSession::start (const juce::StringArray& command)
{
    // The app's output goes to a file, so that however much it prints it never waits for a
    // reader; and every folder a desktop program may write to is in the scratch folder.
    juce::StringArray line { "/bin/sh", "-c", "exec \"$@\" > \"$0\" 2>&1", log().getFullPathName(),
                             "/usr/bin/env",
                             "HOME=" + home().getFullPathName(),
                             "XDG_CONFIG_HOME=" + home().getChildFile (".config").getFullPathName(),
                             "XDG_DATA_HOME=" + home().getChildFile (".local/share").getFullPathName(),
                             "XDG_CACHE_HOME=" + home().getChildFile (".cache").getFullPathName(),
                             "TMPDIR=" + temporary().getFullPathName(),
                             "DISPLAY=" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) };
    line.addArray (command);

    app = std::make_unique<juce::ChildProcess>();
    return app->start (line, 0);
}

juce::String StandaloneAppSession::output() { return log().loadFileAsString(); }

bool StandaloneAppSession::waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (pollMs);
    return condition();
}

juce::Rectangle<int> StandaloneAppSession::waitForWindow (int timeoutMs)
{
    juce::Rectangle<int> area;
    waitUntil ([&]
               {
                   area = windows.findWindow (windowTitle);
                   return ! area.isEmpty() || app == nullptr || ! app->isRunning();
               },
               timeoutMs);
    return area;
}

bool StandaloneAppSession::closeAndWait (int timeoutMs)
{
    if (app == nullptr || ! app->isRunning())
        return false;

    // Asked again now and then: a request that came while the app was still setting its window
    // up may have gone unheard.
    constexpr int askAgainMs = 2000;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (app->isRunning() && juce::Time::getMillisecondCounter() < end)
    {
        windows.askToClose (windowTitle);
        app->waitForProcessToFinish (askAgainMs);
    }

    if (app->isRunning())
    {
        app->kill();
        return false;
    }
    return app->getExitCode() == 0;
}
