#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Screenshots of a hosted plug-in's editor, for the render tool and the hosting tests.

    The editor is opened the way a DAW opens it: the host asks the plug-in for its VST3 view,
    embeds it in a real top-level window on the X desktop and lets it paint through the
    host's run loop. The picture is then taken from the X server (xwd, converted to PNG with
    netpbm), because a snapshot of the host-side component only holds the empty embedding
    window: the plug-in paints into its own X window.

    When there is no DISPLAY, a private Xvfb server (24-bit, so the colours are exact) with the
    twm window manager, as a desktop has one, is started for the rest of the process. (The
    plug-in's editor needs no window manager; on a bare server JUCE 7.0.5 relies on the
    plug-in's WindowManagerAtoms.) The tools needed are xvfb, twm, x11-apps (xwd) and netpbm.

    On Windows the picture is copied from the screen with GDI after a synchronous redraw (under
    Wine, the X display Wine runs on, which must be up before Wine starts).
*/
namespace kestrove_host
{
/** Makes sure an X display is available, starting Xvfb and twm when DISPLAY is unset.

    Call it before the plug-in bundle is loaded: the plug-in's own copy of JUCE looks for the
    display when it loads and keeps the answer (the host side only looks when its first window
    opens). Calling it again, or with a display already there, does nothing. The server and
    window manager it starts are stopped when the process exits. Returns an empty string on
    success, else a one-line reason.
*/
juce::String prepareScreenshotDisplay();

/** Opens the plug-in's editor in a window, waits until it has painted, and writes the
    window's contents (exactly the editor's size) to a PNG file. The window is closed again
    before returning. Call on the message thread; with no DISPLAY it fails unless
    prepareScreenshotDisplay() ran before the plug-in was loaded.

    @param plugin   a plug-in instance hosted through JUCE's VST3 hosting
    @param pngFile  where to write the picture; its folder is created
    @returns        an empty string on success, else a one-line reason
*/
juce::String saveEditorScreenshot (juce::AudioPluginInstance& plugin, const juce::File& pngFile);

/** While one exists, this process alone shows a plug-in's window on a desktop that programs
    share. Under Wine every test program draws on the one desktop, and a picture copied from
    the screen would hold any other program's window opened over it; so the screenshot holds
    one, and so does a test that opens the editor in a window of its own. Elsewhere each test
    process has a display of its own (and a lock file would go in the user's home folder), so
    it does nothing there. */
class DesktopTurn
{
public:
    DesktopTurn();
    ~DesktopTurn();

private:
   #if JUCE_WINDOWS
    juce::InterProcessLock lock { "KestroveEditorDesktop" };
    bool held = false;
   #endif

    JUCE_DECLARE_NON_COPYABLE (DesktopTurn)
};
} // namespace kestrove_host
