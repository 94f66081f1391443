#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

private:
    void* display = nullptr;  ///< the X Display
    unsigned long meaningless = 0;  ///< the message's type, an atom no one else uses

    JUCE_DECLARE_NON_COPYABLE (X11Wake)
};
