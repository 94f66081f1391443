#pragma once

#include <juce_graphics/juce_graphics.h>

/** Other programs' windows on $DISPLAY, seen and told as a window manager sees and tells them:
    found by title, asked to close, and read pixel by pixel. The X headers stay in the .cpp. */
class X11Windows
{
public:
    /** Opens $DISPLAY; make it before the programs it is to see start. */
    X11Windows();
    ~X11Windows();

    bool isOpen() const noexcept { return display != nullptr; }

    /** The screen area of a shown top-level window with this title; empty when there is none. */
    juce::Rectangle<int> findWindow (const juce::String& title);

    /** Asks the shown window with this title to close, as a window manager's close button does
        (WM_DELETE_WINDOW). False when there is no such window. */
    bool askToClose (const juce::String& title);

    /** True while a program owns the drag-and-drop selection: an XDND drag is under way. */
    bool isDragUnderWay();

    /** The colour of one pixel of the screen. */
    juce::Colour pixelAt (juce::Point<int> position);

private:
    /** The window's X id, or 0. */
    unsigned long findWindowId (const juce::String& title);

    void* display = nullptr;  ///< the X Display

    JUCE_DECLARE_NON_COPYABLE (X11Windows)
};
