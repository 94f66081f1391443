#include "EditorScreenshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <csignal>
 #include <cerrno>
 #include <sys/types.h>
 #include <unistd.h>
 #if JUCE_LINUX
  #include <xcb/xcb.h>

  #include <dlfcn.h>
 #endif
#endif

namespace juce
{
// JUCE's own one-step message dispatch. This build forbids modal loops, so the run-loop
// helpers are compiled out; the screenshot has to let the host and the plug-in run for a
// while without returning to a main loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kestrove_host
{
namespace
{
constexpr int firstDisplayNumber = 90;   ///< private displays are looked for from :90 on
constexpr int displayNumbersToTry = 50;
constexpr int serverStartTimeoutMs = 5000;
constexpr int windowManagerSettleMs = 300;
constexpr int firstPaintWaitMs = 1000;   ///< the plug-in's first paint arrives through the run loop
constexpr int repaintWaitMs = 500;
constexpr int grabAttempts = 8;
constexpr int toolTimeoutMs = 20000;
constexpr int forcedRedrawIntervalMs = 200;  ///< Windows under Wine: see forceRedraw()
const juce::Point<int> pointerOffWindow { 20, 20 };  ///< above and left of the window's corner
#if ! JUCE_WINDOWS
/** Room for the editor's largest window, 2624 x 1176 at 200 %, with its frame. */
const char* const screenSize = "3200x1600x24";
#endif

#if ! JUCE_WINDOWS
/** The private X server and window manager; they stay up until the process ends, because
    both JUCE copies in the process (the host's and the plug-in's) keep their connection. */
juce::File lockFile (int number) { return juce::File ("/tmp/.X" + juce::String (number) + "-lock"); }
juce::File socketFile (int number) { return juce::File ("/tmp/.X11-unix/X" + juce::String (number)); }

/** The process an X server's lock file names, or 0 for none. */
pid_t lockOwner (int number)
{
    const auto lock = lockFile (number);
    return lock.existsAsFile() ? (pid_t) lock.loadFileAsString().trim().getIntValue() : 0;
}

/** True when a process is a child of this one: the server this process started. */
bool isOurChild (pid_t pid)
{
    // /proc/PID/stat: "PID (name) state PPID ...", the name in brackets possibly with spaces.
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
    const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
    return fields.size() > 1 && fields[1].getIntValue() == (int) getpid();
}

/** Whether a live server holds a display number. A lock or socket that a killed server left
    behind is cleared, as an X server clears them, so that the number can be used again. */
bool displayIsTaken (int number)
{
    if (const auto pid = lockOwner (number); pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM))
        return true;

    return ! ((! lockFile (number).exists() || lockFile (number).deleteFile())
              && (! socketFile (number).exists() || socketFile (number).deleteFile()));
}

/** Ends a server this process started. Asked to end, it removes its lock and socket;
    ChildProcess::kill() sends SIGKILL, which leaves both behind. */
void stopServer (juce::ChildProcess& server, int number)
{
    constexpr int stopTimeoutMs = 2000;
    if (! server.isRunning())
        return;

    if (const auto pid = lockOwner (number); pid > 0 && isOurChild (pid))
        ::kill (pid, SIGTERM);
    if (! server.waitForProcessToFinish (stopTimeoutMs))
        server.kill();
}

struct PrivateDisplay
{
    ~PrivateDisplay()
    {
        if (windowManager != nullptr && windowManager->isRunning())
        {
            windowManager->kill();
            windowManager->waitForProcessToFinish (1000);
        }
        if (server != nullptr)
            stopServer (*server, number);

        windowManagerConfig.deleteFile();
    }

    std::unique_ptr<juce::ChildProcess> server, windowManager;
    int number = -1;
    juce::File windowManagerConfig;
};

PrivateDisplay& privateDisplay()
{
    static PrivateDisplay display;
    return display;
}

juce::File findExecutable (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
    {
        const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (name);
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

#if JUCE_LINUX
/** The display checks' connections, kept open for the rest of the run (see checkXDisplay). */
class KeptConnections
{
public:
    void keep (xcb_connection_t* connection, decltype (&xcb_disconnect) disconnectFunction)
    {
        connections.push_back (connection);
        disconnect = disconnectFunction;
    }

    ~KeptConnections()
    {
        for (auto* connection : connections)
            disconnect (connection);
    }

private:
    std::vector<xcb_connection_t*> connections;
    decltype (&xcb_disconnect) disconnect = nullptr;
};

KeptConnections& keptConnections()
{
    static KeptConnections kept;
    return kept;
}

/** Whether the X display can be reached and can show the editor's colours: a one-line reason
    when not. Asked on a connection of its own, through libxcb opened at run time (the tool
    needs no X library for a render), before either copy of JUCE opens the display: a display
    JUCE cannot open leaves the plug-in's copy without one, and its editor then crashes. */
juce::String checkXDisplay (const juce::String& name)
{
    constexpr int leastDepth = 16;  // what JUCE draws into (16, 24 or 32 bits); 24 gives exact colours

    void* library = dlopen ("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return "cannot open libxcb.so.1 to reach the X display " + name;

    auto connect = reinterpret_cast<decltype (&xcb_connect)> (dlsym (library, "xcb_connect"));
    auto hasError = reinterpret_cast<decltype (&xcb_connection_has_error)> (dlsym (library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<decltype (&xcb_disconnect)> (dlsym (library, "xcb_disconnect"));
    auto getSetup = reinterpret_cast<decltype (&xcb_get_setup)> (dlsym (library, "xcb_get_setup"));
    auto screens = reinterpret_cast<decltype (&xcb_setup_roots_iterator)> (dlsym (library, "xcb_setup_roots_iterator"));
    auto nextScreen = reinterpret_cast<decltype (&xcb_screen_next)> (dlsym (library, "xcb_screen_next"));

    juce::String problem;
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr || getSetup == nullptr || screens == nullptr
        || nextScreen == nullptr)
        problem = "libxcb.so.1 lacks the functions to reach the X display " + name;
    else
    {
        int screenNumber = 0;
        auto* connection = connect (name.toRawUTF8(), &screenNumber);
        if (hasError (connection) != 0)
            problem = "cannot reach the X display " + name + " (DISPLAY); unset DISPLAY to have a private Xvfb started";
        else
        {
            auto screen = screens (getSetup (connection));
            for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
                nextScreen (&screen);

            if (screen.rem > 0 && screen.data->root_depth < leastDepth)
                problem = "the X display " + name + " has " + juce::String (screen.data->root_depth)
                        + "-bit colour; the editor needs 16 bits or more (24 for exact colours), e.g. xvfb-run -s \"-screen 0 1600x1000x24\"";
        }
        // A bare X server resets when its last client leaves, and forgets every atom. Closed
        // now, this connection could be the last one, and a reset that comes after the
        // plug-in has interned its window-manager atoms on a connection of its own would take
        // them away again (BadAtom when the window opens). So a display that can be used keeps
        // this client for the rest of the run; the process's end closes it.
        if (problem.isEmpty())
        {
            keptConnections().keep (connection, disconnect);  // and libxcb stays loaded with it
            return {};
        }
        disconnect (connection);
    }

    dlclose (library);
    return problem;
}
#else
juce::String checkXDisplay (const juce::String&)
{
    return {};
}
#endif
#endif

/** Repaints the window and its children now. JUCE 7.0.5 on Windows flushes repaints on the
    display's vertical blank, which Wine 8.0 never signals (its IDXGIOutput::WaitForVBlank is a
    stub), so under Wine a window paints once and then keeps its first picture; a synchronous
    redraw brings it up to date. Real Windows does not need it, and it does no harm there. */
void forceRedraw (juce::Component& window)
{
   #if JUCE_WINDOWS
    if (auto* peer = window.getPeer())
        RedrawWindow ((HWND) peer->getNativeHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
   #else
    juce::ignoreUnused (window);
   #endif
}

void pumpMessagesFor (juce::Component& window, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    auto nextRedraw = juce::Time::getMillisecondCounter() + (juce::uint32) forcedRedrawIntervalMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);

        if (juce::Time::getMillisecondCounter() >= nextRedraw)
        {
            forceRedraw (window);
            nextRedraw = juce::Time::getMillisecondCounter() + (juce::uint32) forcedRedrawIntervalMs;
        }
    }
}

/** Runs the message loop until it has had nothing to do for a moment. JUCE 7.0.5's XEmbedComponent
    (the host side of the embedded plug-in window on Linux) answers each resize of the plug-in's
    window with an asynchronous call to itself, which fails when it runs after the window has
    gone: so the host lets every such call run before it closes the window, and then closes it
    without running the loop in between. */
void settleMessages()
{
    constexpr int idleMs = 100;
    constexpr int longestMs = 2000;
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) longestMs;
    auto idleSince = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() < giveUp
           && juce::Time::getMillisecondCounter() - idleSince < (juce::uint32) idleMs)
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            idleSince = juce::Time::getMillisecondCounter();
        else
            juce::Thread::sleep (2);
    }
}

#if ! JUCE_WINDOWS
/** Runs a shell command line of our own making (only paths of our own temporary files). */
bool runShell (const juce::String& commandLine, juce::String& errorMessage)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", commandLine }, juce::ChildProcess::wantStdErr))
    {
        errorMessage = "cannot run /bin/sh";
        return false;
    }

    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (toolTimeoutMs) || process.getExitCode() != 0)
    {
        errorMessage = "screen grab failed: " + output.trim().replaceCharacters ("\r\n", "  ");
        return false;
    }
    return true;
}

/** Grabs the window from the X server and writes it as a PNG (xwd, then netpbm). */
bool grabWindow (juce::Component& window, juce::Component&, const juce::File& pngFile, juce::String& errorMessage)
{
    const auto windowId = (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    const auto grabFile = juce::File::createTempFile (".xwd");
    const auto commandLine = "xwd -silent -id " + juce::String (windowId) + " -out '" + grabFile.getFullPathName()
                           + "' && xwdtopnm '" + grabFile.getFullPathName() + "' 2>/dev/null | pnmtopng > '"
                           + pngFile.getFullPathName() + "'";
    const bool grabbed = runShell (commandLine, errorMessage);
    grabFile.deleteFile();
    return grabbed;
}
#else
/** Copies the editor's area of the screen, after a synchronous redraw, into a PNG. The window
    is on top of a desktop of its own (Xvfb under Wine), so the screen holds what it painted,
    including the plug-in's own child window. */
bool grabWindow (juce::Component& window, juce::Component& content, const juce::File& pngFile, juce::String& errorMessage)
{
    forceRedraw (window);

    const auto area = content.getScreenBounds();
    const int width = area.getWidth();
    const int height = area.getHeight();

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    juce::Image image (juce::Image::RGB, width, height, false);

    if (bitmap != nullptr && bits != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);
        copied = BitBlt (memory, 0, 0, width, height, screen, area.getX(), area.getY(), SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto* source = static_cast<const juce::uint8*> (bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* bgrx = source + 4 * ((size_t) y * (size_t) width + (size_t) x);
                pixels.setPixelColour (x, y, juce::Colour (bgrx[2], bgrx[1], bgrx[0]));
            }

        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);

    if (! copied)
    {
        errorMessage = "screen grab failed";
        return false;
    }

    pngFile.deleteFile();
    juce::FileOutputStream stream (pngFile);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        errorMessage = "cannot write " + pngFile.getFullPathName();
        return false;
    }
    return true;
}
#endif

/** A top-level window as a DAW gives a plug-in: native frame, the editor as its whole client. */
class HostWindow final : public juce::DocumentWindow
{
public:
    HostWindow() : juce::DocumentWindow ("Kestrove", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setResizable (false, false);
    }

    void closeButtonPressed() override {}
};

/** True when the picture is the editor's size and not one flat colour (an unpainted window). */
bool looksPainted (const juce::File& pngFile, int width, int height)
{
    const auto image = juce::ImageFileFormat::loadFrom (pngFile);
    if (! image.isValid() || image.getWidth() != width || image.getHeight() != height)
        return false;

    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 7)
            if (image.getPixelAt (x, y) != first)
                return true;
    return false;
}
} // namespace

juce::String prepareScreenshotDisplay()
{
   #if JUCE_WINDOWS
    // Windows always has a desktop (under Wine, the X display Wine was started on).
    return {};
   #else
   #if JUCE_LINUX
    // Both copies of JUCE open Xlib as they start and close it as they end, and what Xlib keeps
    // for the process (its locale and resource databases) would go unreachable with it: kept
    // loaded, as in a host that links it, it stays Xlib's to the end.
    static void* const xlibForTheProcess = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE);
    juce::ignoreUnused (xlibForTheProcess);
   #endif
    if (const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}); display.isNotEmpty())
        return checkXDisplay (display);

    const auto xvfb = findExecutable ("Xvfb");
    const auto twm = findExecutable ("twm");
    if (! xvfb.existsAsFile() || ! twm.existsAsFile())
        return "no DISPLAY, and Xvfb or twm is not installed (scripts/install-deps.sh installs them)";

    auto& display = privateDisplay();

    // Test processes that CTest runs at once look for a display together: a random first
    // choice keeps them apart, and one that lost a race for a number tries the next.
    const int offset = juce::Random::getSystemRandom().nextInt (displayNumbersToTry);
    for (int attempt = 0; attempt < displayNumbersToTry; ++attempt)
    {
        const int number = firstDisplayNumber + (offset + attempt) % displayNumbersToTry;
        const auto socket = socketFile (number);
        if (displayIsTaken (number))
            continue;

        // 24-bit colour, so the grabbed pixels are the ones the editor painted.
        auto server = std::make_unique<juce::ChildProcess>();
        if (! server->start (juce::StringArray { xvfb.getFullPathName(), ":" + juce::String (number),
                                                 "-screen", "0", screenSize, "-nolisten", "tcp" }, 0))
            return "cannot start Xvfb";

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) serverStartTimeoutMs;
        while (! socket.exists() && server->isRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);

        // The lock names the server that holds the number: another process's when one got
        // there first (ours then finds the lock and ends).
        const auto owner = lockOwner (number);
        if (! socket.exists() || ! server->isRunning() || owner <= 0 || ! isOurChild (owner))
        {
            server->kill();  // it holds no lock of its own
            continue;
        }

        display.server = std::move (server);
        display.number = number;
        setenv ("DISPLAY", (":" + juce::String (number)).toRawUTF8(), 1);

        // Windows go where the program puts them, without the user placing them. A bare
        // Xvfb has no core fonts but its built-in "fixed", and twm quits without its fonts.
        display.windowManagerConfig = juce::File::createTempFile (".twmrc");
        display.windowManagerConfig.replaceWithText ("RandomPlacement\n"
                                                     "UsePPosition \"on\"\n"
                                                     "TitleFont \"fixed\"\n"
                                                     "ResizeFont \"fixed\"\n"
                                                     "MenuFont \"fixed\"\n"
                                                     "IconFont \"fixed\"\n"
                                                     "IconManagerFont \"fixed\"\n");

        display.windowManager = std::make_unique<juce::ChildProcess>();
        if (! display.windowManager->start (juce::StringArray { twm.getFullPathName(), "-f",
                                                                display.windowManagerConfig.getFullPathName() }, 0))
            return "cannot start twm";

        juce::Thread::sleep (windowManagerSettleMs);
        if (! display.windowManager->isRunning())
            return "twm stopped at once on display :" + juce::String (number);

        return {};
    }

    return "no free X display number for Xvfb";
   #endif
}

#if JUCE_WINDOWS
DesktopTurn::DesktopTurn()
{
    constexpr int longestWaitMs = 120000;  // a screenshot takes a few seconds; many may queue
    held = lock.enter (longestWaitMs);
}

DesktopTurn::~DesktopTurn()
{
    if (held)
        lock.exit();
}
#else
DesktopTurn::DesktopTurn() = default;
DesktopTurn::~DesktopTurn() = default;
#endif

juce::String saveEditorScreenshot (juce::AudioPluginInstance& plugin, const juce::File& pngFile)
{
    const DesktopTurn onlyWindowOnTheDesktop;

   #if ! JUCE_WINDOWS
    // The plug-in's own copy of JUCE looks for the display when the bundle loads, so a
    // display started only now would leave its view blank.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "no X display: call prepareScreenshotDisplay() before loading the plug-in";

    if (! findExecutable ("xwd").existsAsFile() || ! findExecutable ("xwdtopnm").existsAsFile()
        || ! findExecutable ("pnmtopng").existsAsFile())
        return "xwd, xwdtopnm or pnmtopng is not installed (scripts/install-deps.sh installs them)";
   #endif

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return "the plug-in gave no editor";

    const int width = editor->getWidth();
    const int height = editor->getHeight();

    // A window off the screen's edge would be grabbed cut short, or not at all.
    const juce::Point<int> windowPosition { 40, 40 };
    if (const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        if (! screen->totalArea.contains (juce::Rectangle<int> (width, height) + windowPosition))
            return "the screen (" + juce::String (screen->totalArea.getWidth()) + "x" + juce::String (screen->totalArea.getHeight())
                 + ") is too small for the editor's window (" + juce::String (width) + "x" + juce::String (height)
                 + " at " + windowPosition.toString() + "); give the X server a larger one, e.g. xvfb-run -s \"-screen 0 1600x1000x24\"";

    // A pointer resting on a control opens its tooltip once the waits below outlast the
    // tooltip's delay, as they do on a slow machine, and a tooltip the editor has once begun
    // follows the pointer: so it rests outside the window before the window opens.
    juce::Desktop::setMousePosition (windowPosition - pointerOffWindow);

    HostWindow window;
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (windowPosition);
    window.setVisible (true);
    window.toFront (true);

    if (window.getPeer() == nullptr)
    {
        window.clearContentComponent();
        return "no window could be opened on the desktop";
    }

    const auto pngTemp = juce::File::createTempFile (".png");

    juce::String error;
    bool painted = false;
    pumpMessagesFor (window, firstPaintWaitMs);

    for (int attempt = 0; attempt < grabAttempts && ! painted; ++attempt)
    {
        if (! grabWindow (window, *editor, pngTemp, error))
            break;

        painted = looksPainted (pngTemp, width, height);
        if (! painted)
            pumpMessagesFor (window, repaintWaitMs);
    }

    settleMessages();
    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();

    if (error.isEmpty() && ! painted)
        error = "the editor window stayed empty";

    if (error.isEmpty())
    {
        pngFile.getParentDirectory().createDirectory();
        if (! pngTemp.moveFileTo (pngFile))
            error = "cannot write " + pngFile.getFullPathName();
    }

    pngTemp.deleteFile();
    return error;
}
} // namespace kestrove_host
