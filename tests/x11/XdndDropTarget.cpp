// kestrove-xdnd-target: a window that takes one file dropped on it by the X drag-and-drop
// protocol (XDND), as a DAW's arrange window does, and records what it was given.
//
//     kestrove-xdnd-target OUTPUT X Y SIZE
//
// Opens a SIZE x SIZE window at X, Y on $DISPLAY that says it speaks XDND, writes OUTPUT.ready
// once the window is mapped, accepts any drag that offers "text/uri-list" with the copy action
// (writing OUTPUT.accepting when it first says so: a test lets go only after that, as a source
// that has not heard it drops nothing), and on the drop asks the source for the list, writes
// the dropped paths (one a line, the "file://" taken off and the escapes decoded) to OUTPUT,
// tells the source the drop is done and exits 0. It exits 1 after 60 s without a drop, or 2
// on a drop it could not read.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
constexpr long xdndVersion = 5;      // the version this side speaks
constexpr int giveUpSeconds = 60;
constexpr long acceptFlag = 1;       // XdndStatus: the drop would be accepted
constexpr long wantPositionsFlag = 2;  // XdndStatus: send every position, not just on leaving a rectangle
constexpr long typeListFlag = 1;     // XdndEnter: more than three types, read them from XdndTypeList

struct Atoms
{
    explicit Atoms (Display* display)
        : aware (XInternAtom (display, "XdndAware", False)),
          enter (XInternAtom (display, "XdndEnter", False)),
          position (XInternAtom (display, "XdndPosition", False)),
          status (XInternAtom (display, "XdndStatus", False)),
          leave (XInternAtom (display, "XdndLeave", False)),
          drop (XInternAtom (display, "XdndDrop", False)),
          finished (XInternAtom (display, "XdndFinished", False)),
          selection (XInternAtom (display, "XdndSelection", False)),
          typeList (XInternAtom (display, "XdndTypeList", False)),
          actionCopy (XInternAtom (display, "XdndActionCopy", False)),
          uriList (XInternAtom (display, "text/uri-list", False)),
          property (XInternAtom (display, "KESTROVE_DROPPED", False))
    {
    }

    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionCopy, uriList, property;
};

std::string decodeUri (const std::string& line)
{
    std::string path = line.rfind ("file://", 0) == 0 ? line.substr (7) : line;
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] == '%' && i + 2 < path.size())
        {
            decoded += (char) std::strtol (path.substr (i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        }
        else
            decoded += path[i];
    }
    return decoded;
}

bool offersUriList (Display* display, const Atoms& atoms, const XClientMessageEvent& enter)
{
    const auto source = (Window) enter.data.l[0];

    if ((enter.data.l[1] & typeListFlag) == 0)
    {
        for (int i = 2; i < 5; ++i)
            if ((Atom) enter.data.l[i] == atoms.uriList)
                return true;
        return false;
    }

    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty (display, source, atoms.typeList, 0, 1024, False, XA_ATOM, &type, &format, &count,
                            &remaining, &data)
            == Success
        && data != nullptr)
    {
        const auto* types = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || types[i] == atoms.uriList;
        XFree (data);
    }
    return found;
}

void sendToSource (Display* display, Window source, Window self, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = source;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) self;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent (display, source, False, NoEventMask, &event);
    XFlush (display);
}

bool writeText (const std::string& file, const std::string& text)
{
    if (FILE* out = std::fopen (file.c_str(), "w"))
    {
        std::fputs (text.c_str(), out);
        return std::fclose (out) == 0;
    }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: kestrove-xdnd-target OUTPUT X Y SIZE\n");
        return 64;
    }

    const std::string output = argv[1];
    const int x = std::atoi (argv[2]), y = std::atoi (argv[3]);
    const auto size = (unsigned int) std::atoi (argv[4]);

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "kestrove-xdnd-target: cannot open the display\n");
        return 69;
    }

    const Atoms atoms (display);
    const int screen = DefaultScreen (display);

    // No window manager places it: override-redirect keeps it exactly where it was asked to be.
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel (display, screen);
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
    const Window window = XCreateWindow (display, RootWindow (display, screen), x, y, size, size, 0, CopyFromParent,
                                         InputOutput, static_cast<Visual*> (nullptr),  // the parent's visual
                                         CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XChangeProperty (display, window, atoms.aware, XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&xdndVersion), 1);
    XMapRaised (display, window);
    XFlush (display);

    Window source = None;
    bool accepting = false, saidAccepting = false;
    const auto deadline = std::time (nullptr) + giveUpSeconds;

    for (;;)
    {
        if (XPending (display) == 0)
        {
            if (std::time (nullptr) > deadline)
                return 1;

            fd_set readable;
            FD_ZERO (&readable);
            FD_SET (ConnectionNumber (display), &readable);
            timeval wait { 0, 100000 };  // a tenth of a second, then look at the clock again
            select (ConnectionNumber (display) + 1, &readable, nullptr, nullptr, &wait);
            continue;
        }

        XEvent event;
        XNextEvent (display, &event);

        if (event.type == MapNotify && event.xmap.window == window)
        {
            XSync (display, False);
            writeText (output + ".ready", "ready\n");
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atoms.enter)
        {
            source = (Window) event.xclient.data.l[0];
            accepting = (event.xclient.data.l[1] >> 24) >= 3 && offersUriList (display, atoms, event.xclient);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atoms.position)
        {
            source = (Window) event.xclient.data.l[0];
            sendToSource (display, source, window, atoms.status, (accepting ? acceptFlag : 0) | wantPositionsFlag, 0, 0,
                          accepting ? (long) atoms.actionCopy : (long) None);
            if (accepting && ! saidAccepting)
                saidAccepting = writeText (output + ".accepting", "accepting\n");
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atoms.leave)
        {
            source = None;
            accepting = false;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atoms.drop)
        {
            source = (Window) event.xclient.data.l[0];
            XConvertSelection (display, atoms.selection, atoms.uriList, atoms.property, window,
                               (Time) event.xclient.data.l[2]);
            XFlush (display);
        }
        else if (event.type == SelectionNotify && event.xselection.requestor == window)
        {
            if (event.xselection.property == None)
                return 2;

            Atom type;
            int format;
            unsigned long count, remaining;
            unsigned char* data = nullptr;
            std::string list;
            if (XGetWindowProperty (display, window, atoms.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                    &count, &remaining, &data)
                    == Success
                && data != nullptr)
            {
                list.assign (reinterpret_cast<const char*> (data), count);
                XFree (data);
            }

            std::string paths;
            size_t start = 0;
            while (start < list.size())
            {
                auto end = list.find_first_of ("\r\n", start);
                if (end == std::string::npos)
                    end = list.size();
                if (end > start && list[start] != '#')
                    paths += decodeUri (list.substr (start, end - start)) + "\n";
                start = end + 1;
            }

            sendToSource (display, source, window, atoms.finished, paths.empty() ? 0 : 1,
                          paths.empty() ? (long) None : (long) atoms.actionCopy, 0, 0);
            XSync (display, False);
            const bool written = ! paths.empty() && writeText (output, paths);
            XCloseDisplay (display);
            return written ? 0 : 2;
        }
    }
}
