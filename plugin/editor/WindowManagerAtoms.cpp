#include "WindowManagerAtoms.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX

 #include <xcb/xcb.h>

 #include <cstdlib>
 #include <cstring>
 #include <dlfcn.h>
 #include <mutex>
 #include <string>

namespace
{
/** JUCE 7.0.5's only-if-they-exist atoms (juce_linux_XWindowSystem.cpp, Atoms::Atoms). */
const char* const atomNames[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",
                                "_NET_WM_PING", "WM_CHANGE_STATE",     "WM_STATE",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
constexpr int numAtoms = (int) (sizeof (atomNames) / sizeof (atomNames[0]));

/** The display JUCE opens: $DISPLAY, or :0.0 without one (XWindowSystem::initialiseXDisplay). */
std::string displayJuceOpens()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 ? std::string (name) : std::string (":0.0");
}

/** Our idle connection to that display, with the atoms interned on it. xcb rather than Xlib:
    its errors come back as values, never through the process's Xlib error handler, and it may
    be used from the loading thread while the host uses Xlib on another. */
class HeldConnection
{
public:
    ~HeldConnection()
    {
        if (connection != nullptr)
            disconnect (connection);
        if (library != nullptr)
            dlclose (library);
    }

    bool ensure()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (connection != nullptr && display == displayJuceOpens())
            return true;

        if (! loadLibrary())
            return false;

        const auto name = displayJuceOpens();
        auto* opened = connect (name.c_str(), nullptr);
        if (hasError (opened) != 0)
        {
            disconnect (opened);  // xcb hands back an object to free even for a failed connection
            return false;
        }

        // Every request first, then every reply: one round trip.
        xcb_intern_atom_cookie_t cookies[numAtoms];
        for (int i = 0; i < numAtoms; ++i)
            cookies[i] = internAtom (opened, 0 /* create it if it does not exist */,
                                     (uint16_t) std::strlen (atomNames[i]), atomNames[i]);

        bool allInterned = true;
        for (int i = 0; i < numAtoms; ++i)
        {
            xcb_generic_error_t* error = nullptr;
            auto* reply = internAtomReply (opened, cookies[i], &error);
            allInterned = allInterned && reply != nullptr && reply->atom != 0;
            std::free (reply);
            std::free (error);
        }

        if (! allInterned)
        {
            disconnect (opened);
            return false;
        }

        if (connection != nullptr)
            disconnect (connection);  // held for a display JUCE no longer opens
        connection = opened;
        display = name;
        return true;
    }

private:
    bool loadLibrary()
    {
        if (library == nullptr)
            library = dlopen ("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return false;

        connect = reinterpret_cast<decltype (connect)> (dlsym (library, "xcb_connect"));
        hasError = reinterpret_cast<decltype (hasError)> (dlsym (library, "xcb_connection_has_error"));
        disconnect = reinterpret_cast<decltype (disconnect)> (dlsym (library, "xcb_disconnect"));
        internAtom = reinterpret_cast<decltype (internAtom)> (dlsym (library, "xcb_intern_atom"));
        internAtomReply = reinterpret_cast<decltype (internAtomReply)> (dlsym (library, "xcb_intern_atom_reply"));
        return connect != nullptr && hasError != nullptr && disconnect != nullptr && internAtom != nullptr
               && internAtomReply != nullptr;
    }

    std::mutex mutex;
    void* library = nullptr;
    xcb_connection_t* connection = nullptr;
    std::string display;  ///< the display `connection` is to

    decltype (&xcb_connect) connect = nullptr;
    decltype (&xcb_connection_has_error) hasError = nullptr;
    decltype (&xcb_disconnect) disconnect = nullptr;
    decltype (&xcb_intern_atom) internAtom = nullptr;
    decltype (&xcb_intern_atom_reply) internAtomReply = nullptr;
};

HeldConnection& heldConnection()
{
    static HeldConnection held;
    return held;
}

/** Runs when the module loads, before the host can create an instance (and JUCE open its
    display). */
[[maybe_unused]] const bool internedAtLoad = heldConnection().ensure();
} // namespace

bool WindowManagerAtoms::ensureInterned()
{
    return heldConnection().ensure();
}

#else

bool WindowManagerAtoms::ensureInterned()
{
    return false;
}

#endif
