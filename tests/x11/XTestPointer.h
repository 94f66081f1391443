#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The pointer of the X server on $DISPLAY, driven as a user's hand would through the XTest
    extension. Between two events it lets the caller run its message loop, so that every
    window on the way hears of each movement. The X headers stay in the .cpp: their macros
    clash with other libraries' names. */
class XTestPointer
{
public:
    explicit XTestPointer (std::function<void()> afterEachEvent);
    ~XTestPointer();

    /** Hosts install an X error handler that carries on; the framework leaves that to them in
        a plug-in, and Xlib's default one ends the process at the first error (a bare server
        without a window manager lacks atoms the framework asks for). Call before any window. */
    static void carryOnAfterXErrors();

    bool isOpen() const noexcept { return display != nullptr; }

    void moveTo (juce::Point<int> position);
    /** Moves in small steps, as a hand does. */
    void glideTo (juce::Point<int> from, juce::Point<int> to, int steps);
    /** Presses or releases a button: 1 the first (left), 3 the third (right, the menu's). */
    void button (bool down, int number = 1);

private:
    void* display = nullptr;  ///< the X Display
    std::function<void()> settle;
};
