#include "EditorScreenshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace juce
{
// JUCE's own one-step message dispatch. This build forbids modal loops, so the run-loop
// helpers are compiled out; the screenshot has to let the host and the plug-in run for a
// while without returning to a main loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kestrove_render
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

void pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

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
}

juce::String saveEditorScreenshot (juce::AudioPluginInstance& plugin, const juce::File& pngFile)
{
    // The plug-in's own copy of JUCE looks for the display when the bundle loads, so a
    // display started only now would leave its view blank.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "no X display: call prepareScreenshotDisplay() before loading the plug-in";

    if (! findExecutable ("xwd").existsAsFile() || ! findExecutable ("xwdtopnm").existsAsFile()
        || ! findExecutable ("pnmtopng").existsAsFile())
        return "xwd, xwdtopnm or pnmtopng is not installed (scripts/install-deps.sh installs them)";

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return "the plug-in gave no editor";

    const int width = editor->getWidth();
    const int height = editor->getHeight();

    HostWindow window;
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    window.toFront (true);

    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        window.clearContentComponent();
        return "no window could be opened on the X display";
    }

    const auto windowId = (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto grabFile = juce::File::createTempFile (".xwd");
    const auto pngTemp = juce::File::createTempFile (".png");
    const auto commandLine = "xwd -silent -id " + juce::String (windowId) + " -out '" + grabFile.getFullPathName()
                           + "' && xwdtopnm '" + grabFile.getFullPathName() + "' 2>/dev/null | pnmtopng > '"
                           + pngTemp.getFullPathName() + "'";

    juce::String error;
    bool painted = false;
    pumpMessagesFor (firstPaintWaitMs);

    for (int attempt = 0; attempt < grabAttempts && ! painted; ++attempt)
    {
        if (! runShell (commandLine, error))
            break;

        painted = looksPainted (pngTemp, width, height);
        if (! painted)
            pumpMessagesFor (repaintWaitMs);
    }

    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    grabFile.deleteFile();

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
} // namespace kestrove_render
