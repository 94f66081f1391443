/*
 * Holds its own connection to the X server and sends empty client messages over it to the
 * framework's windows while the message loop runs here. pumpUntil() waits in short slices of
 * pumpFor(), which dispatches messages and calls nudge() at intervals. Without a display the
 * nudges drop out, but the loop still runs.
 */
#include "X11Wake.h"

#include <X11/Xlib.h>

#include <cstring>

namespace juce
{
// The framework's one-step message dispatch (the run-loop helpers are compiled out, as modal
// loops are forbidden in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
Display* asDisplay (void* display) { return static_cast<Display*> (display); }
} // namespace

X11Wake::X11Wake() : display (XOpenDisplay (nullptr))
{
    if (display != nullptr)
        meaningless = XInternAtom (asDisplay (display), "KESTROVE_TEST_WAKE", False);
}

X11Wake::~X11Wake()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void X11Wake::nudge (juce::Component& onScreen)
{
    auto* peer = onScreen.getPeer();
    if (display == nullptr || peer == nullptr)
        return;

    const auto window = (Window) peer->getNativeHandle();
    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = meaningless;
    event.xclient.format = 32;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent (asDisplay (display), window, False, NoEventMask, &event);
    XFlush (asDisplay (display));
}

void X11Wake::pumpFor (juce::Component* onScreen, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // Due at once, so even a call shorter than nudgeEveryMs, such as a slice of pumpUntil(), sends
    // a nudge.
    auto nextNudge = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (onScreen != nullptr && juce::Time::getMillisecondCounter() >= nextNudge)
        {
            nudge (*onScreen);
            nextNudge = juce::Time::getMillisecondCounter() + (juce::uint32) nudgeEveryMs;
        }
        // Sleeps only when the queue is empty, so a backlog is worked off without pauses.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
}

bool X11Wake::pumpUntil (juce::Component* onScreen, const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        pumpFor (onScreen, 10);
    // Asked once more, so that a condition met during the last slice still counts.
    return condition();
}
