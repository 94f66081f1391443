#include "EditorScreenshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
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
/** The private X server and window manager; they stay up until the process ends, because
    both JUCE copies in the process (the host's and the plug-in's) keep their connection. */
struct PrivateDisplay
{
    ~PrivateDisplay()
    {
        for (auto* process : { windowManager.get(), server.get() })
            if (process != nullptr && process->isRunning())
            {
                process->kill();
                process->waitForProcessToFinish (1000);
            }

        windowManagerConfig.deleteFile();
    }

    std::unique_ptr<juce::ChildProcess> server, windowManager;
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
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        return {};

    const auto xvfb = findExecutable ("Xvfb");
    const auto twm = findExecutable ("twm");
    if (! xvfb.existsAsFile() || ! twm.existsAsFile())
        return "no DISPLAY, and Xvfb or twm is not installed (scripts/install-deps.sh installs them)";

    auto& display = privateDisplay();

    for (int number = firstDisplayNumber; number < firstDisplayNumber + displayNumbersToTry; ++number)
    {
        const juce::File socket ("/tmp/.X11-unix/X" + juce::String (number));
        if (socket.exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;

        // 24-bit colour, so the grabbed pixels are the ones the editor painted.
        auto server = std::make_unique<juce::ChildProcess>();
        if (! server->start (juce::StringArray { xvfb.getFullPathName(), ":" + juce::String (number),
                                                 "-screen", "0", "1600x1000x24", "-nolisten", "tcp" }, 0))
            return "cannot start Xvfb";

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) serverStartTimeoutMs;
        while (! socket.exists() && server->isRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);

        if (! socket.exists() || ! server->isRunning())
        {
            server->kill();
            continue;  // another server took this number meanwhile
        }

        display.server = std::move (server);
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

juce::String saveEditorScreenshot (juce::AudioPluginInstance& plugin, const juce::File& pngFile)
{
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

    // A pointer resting on a control opens its tooltip once the waits below outlast the
    // tooltip's delay, as they do on a slow machine, and a tooltip the editor has once begun
    // follows the pointer: so it rests outside the window before the window opens.
    const juce::Point<int> windowPosition { 40, 40 };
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
