/*
 * Looks at and talks to windows of the X server through a connection of its own. Searches by title
 * go through findWindowId(), which walks the root window's children and compares each title from
 * titleOf(); findWindow() and askToClose() then work on the id it returns. Nothing is cached, so
 * each call sees the desktop as it is at that moment. Without a display the queries return empty,
 * zero or false.
 */
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
Display* asDisplay (void* display) { return static_cast<Display*> (display); }

juce::String titleOf (Display* display, Window window)
{
    // The framework writes the title as UTF-8 into WM_NAME (which XFetchName does not read)
    // and may write _NET_WM_NAME too.
    for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        constexpr long longestTitle = 1024;
        // The length counts 32-bit units, so 1024 lets through a title of up to 4096 bytes.
        const bool read = XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, longestTitle, False,
                                              AnyPropertyType, &type, &format, &count, &remaining, &data) == Success;
        juce::String title;
        // Only 8-bit data is text, and count is then its length in bytes, which is at least the
        // number of UTF-8 characters.
        if (read && data != nullptr && format == 8)
            title = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data)), (size_t) count);
        if (data != nullptr)
            XFree (data);
        // A missing or empty property falls through to the next name.
        if (title.isNotEmpty())
            return title;
    }
    return {};
}
} // namespace

X11Windows::X11Windows() : display (XOpenDisplay (nullptr))
{
    // A window manager makes these names exist; a program that starts later only uses them if
    // they do (the framework looks for the close request's names, it does not make them).
    if (display != nullptr)
        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
            XInternAtom (asDisplay (display), name, False);
}

X11Windows::~X11Windows()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

unsigned long X11Windows::findWindowId (const juce::String& title)
{
    if (display == nullptr)
        return 0;

    auto* x = asDisplay (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Only direct children of the root are listed: a window that a window manager has put inside a
    // frame is not among them.
    if (XQueryTree (x, DefaultRootWindow (x), &root, &parent, &children, &count) != 0)
    {
        // The children come in stacking order from the bottom up, so of two windows with the same
        // title the lower one is found.
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (x, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && titleOf (x, children[i]) == title)
                found = children[i];
        }
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

juce::Rectangle<int> X11Windows::findWindow (const juce::String& title)
{
    const auto window = findWindowId (title);
    if (window == 0)
        return {};

    auto* x = asDisplay (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (x, window, &attributes);
    int screenX = 0, screenY = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, so the window's own corner (0, 0) is
    // translated to the root instead.
    XTranslateCoordinates (x, window, DefaultRootWindow (x), 0, 0, &screenX, &screenY, &child);
    return { screenX, screenY, attributes.width, attributes.height };
}

bool X11Windows::askToClose (const juce::String& title)
{
    const auto window = findWindowId (title);
    if (window == 0)
        return false;

    auto* x = asDisplay (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (x, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // This only delivers the request: the program decides when to close, so true means asked, not
    // gone.
    XSendEvent (x, window, False, NoEventMask, &event);
    XFlush (x);
    return true;
}

bool X11Windows::isDragUnderWay()
{
    if (display == nullptr)
        return false;

    auto* x = asDisplay (display);
    return XGetSelectionOwner (x, XInternAtom (x, "XdndSelection", False)) != None;
}

juce::Colour X11Windows::pixelAt (juce::Point<int> position)
{
    if (display == nullptr)
        return {};

    auto* x = asDisplay (display);
    // The position must lie on the screen, as the server answers an area outside it with an error
    // and not with an image.
    auto* image = XGetImage (x, DefaultRootWindow (x), position.x, position.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    // The private server's screen is 24-bit TrueColor: red, green and blue bytes from the top.
    const auto pixel = XGetPixel (image, 0, 0);
    XDestroyImage (image);
    // A pixel of 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
}
