#include "X11Wake.h"

#include <X11/Xlib.h>

#include <cstring>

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
    XSendEvent (asDisplay (display), window, False, NoEventMask, &event);
    XFlush (asDisplay (display));
}
