#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Makes the framework read its X events again.

    The framework reads its X connection only when the connection's socket becomes readable.
    Events that one of its own round trips (a query of the pointer, say) has already pulled
    into Xlib's queue therefore wait there for the next byte from the server. A desktop's
    traffic brings that byte at once; a private server on a busy machine can leave a press, a
    release or a drop request waiting for seconds. A message that means nothing, sent to one
    of the framework's windows, is that byte. The X headers stay in the .cpp.
*/
class X11Wake
{
public:
    X11Wake();
    ~X11Wake();

    /** Sends the component's window a message that means nothing; nothing without a window. */
    void nudge (juce::Component& onScreen);

    /** Runs the message loop for a while, nudging the component's window every
        nudgeEveryMs (nothing is nudged while it is null). */
    void pumpFor (juce::Component* onScreen, int milliseconds);

    /** Runs the message loop as pumpFor() does until the condition holds or the time is up;
        says whether it holds. Every wait on the X server is one of these: on a loaded machine
        each step of a gesture can take far longer to arrive than it does on a quiet one. */
    bool pumpUntil (juce::Component* onScreen, const std::function<bool()>& condition, int timeoutMs = 20000);

    static constexpr int nudgeEveryMs = 50;

private:
    void* display = nullptr;  ///< the X Display
    unsigned long meaningless = 0;  ///< the message's type, an atom no one else uses

    JUCE_DECLARE_NON_COPYABLE (X11Wake)
};
