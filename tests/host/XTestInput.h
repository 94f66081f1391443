#pragma once

// Linux only: the keyboard and pointer of the X server on $DISPLAY, driven through XTest.

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** A user's hand on the X server: the pointer and the keyboard through the XTest extension,
    each event flushed, with the caller's message loop run after it so that the windows hear
    of it. The X headers stay in the .cpp: their macros clash with other libraries' names. */
class XTestInput
{
public:
    explicit XTestInput (std::function<void()> afterEachEvent);
    ~XTestInput();

    bool isOpen() const noexcept { return display != nullptr; }

    /** Moves the pointer there and clicks the first button. */
    void click (juce::Point<int> screenPosition);
    /** Presses and releases a key named by its X keysym ("Up", "Page_Up", "space", "Tab"),
        with Shift held when asked. */
    void key (const char* keysymName, bool withShift = false);

private:
    void* display = nullptr;  ///< the X Display
    std::function<void()> settle;
};
