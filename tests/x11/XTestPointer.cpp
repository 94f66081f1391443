/*
 * Sends fake pointer events to the X server, flushes each one at once and then runs the caller's
 * settle function before the next. Movements and buttons use the display unchecked, so isOpen()
 * must hold first.
 */
#include "XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* asDisplay (void* display) { return static_cast<Display*> (display); }

constexpr int currentScreen = -1;

int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

void XTestPointer::carryOnAfterXErrors()
{
    // The handler applies to the whole process, so it also covers the connections of the
    // framework.
    XSetErrorHandler (ignoreError);
}

XTestPointer::XTestPointer (std::function<void()> afterEachEvent)
    : display (XOpenDisplay (nullptr)), settle (std::move (afterEachEvent))
{
}

XTestPointer::~XTestPointer()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void XTestPointer::moveTo (juce::Point<int> position)
{
    XTestFakeMotionEvent (asDisplay (display), currentScreen, position.x, position.y, CurrentTime);
    XFlush (asDisplay (display));
    settle();
}

void XTestPointer::glideTo (juce::Point<int> from, juce::Point<int> to, int steps)
{
    // Multiplying before dividing keeps the steps even and the last exactly on the target: 0 to 10
    // in 4 steps gives 2, 5, 7, 10.
    for (int i = 1; i <= steps; ++i)
        moveTo (from + (to - from) * i / steps);
}

void XTestPointer::button (bool down, int number)
{
    XTestFakeButtonEvent (asDisplay (display), (unsigned int) number, down ? True : False, CurrentTime);
    XFlush (asDisplay (display));
    settle();
}
