/*
 * Sends synthetic pointer and key events over its own X connection. Xlib buffers requests, so each
 * step is flushed before settle runs; click and key need an open display and a settle function
 * that can be called.
 */
#if defined(__linux__)

#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
Display* asDisplay (void* display) { return static_cast<Display*> (display); }
} // namespace

XTestInput::XTestInput (std::function<void()> afterEachEvent)
    : display (XOpenDisplay (nullptr)), settle (std::move (afterEachEvent))
{
}

XTestInput::~XTestInput()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void XTestInput::click (juce::Point<int> position)
{
    auto* x = asDisplay (display);
    // Screen -1 stands for the one the pointer is on.
    XTestFakeMotionEvent (x, -1, position.x, position.y, CurrentTime);
    XFlush (x);
    settle();
    for (const bool down : { true, false })
    {
        XTestFakeButtonEvent (x, 1, down ? True : False, CurrentTime);
        XFlush (x);
        settle();
    }
}

void XTestInput::key (const char* keysymName, bool withShift)
{
    auto* x = asDisplay (display);
    const auto code = XKeysymToKeycode (x, XStringToKeysym (keysymName));
    const auto shift = XKeysymToKeycode (x, XK_Shift_L);
    // Shift goes down before the key and up after it, so it is held for the key's press and
    // release.
    if (withShift)
        XTestFakeKeyEvent (x, shift, True, CurrentTime);
    XTestFakeKeyEvent (x, code, True, CurrentTime);
    XFlush (x);
    settle();
    XTestFakeKeyEvent (x, code, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent (x, shift, False, CurrentTime);
    XFlush (x);
    settle();
}

#endif
