#pragma once

#include "X11Windows.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The standalone app "Kestrove" as a separate program on the private X server ($DISPLAY),
    started with a home, configuration and temporary folder of its own in a scratch folder (so
    that it neither reads nor writes the user's), watched and closed from outside as a desktop
    does: its window found by title, closed by the window manager's request. */
class StandaloneAppSession
{
public:
    static constexpr const char* windowTitle = "Kestrove";

    explicit StandaloneAppSession (const juce::File& scratchFolder);
    /** Ends the app if it still runs. */
    ~StandaloneAppSession();

    /** Starts the app: the command that runs it (its path, or a wrapper and then its path),
        with the scratch folder's environment put in front. True once it started. */
    bool start (const juce::StringArray& command);

    /** Waits for the app's window to be shown and returns its screen area (empty on time-out
        or when the app ended first; then the app's output says why). */
    juce::Rectangle<int> waitForWindow (int timeoutMs = 30000);

    /** Asks the window to close and waits for the app to end; true when it ended by itself
        with exit code 0. */
    bool closeAndWait (int timeoutMs = 20000);

    /** What the app printed so far (for failure messages). */
    juce::String output();

    juce::File home() const { return scratch.getChildFile ("home"); }
    juce::File temporary() const { return scratch.getChildFile ("tmp"); }

    X11Windows windows;

    /** Waits until the condition holds or the time is up; says whether it holds. */
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

private:
    juce::File log() const { return scratch.getChildFile ("app-output.txt"); }

    juce::File scratch;
    std::unique_ptr<juce::ChildProcess> app;
};
