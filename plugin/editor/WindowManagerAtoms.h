#pragma once

/** Keeps the plug-in's editor from ending its host on an X server where no window manager runs
    (a bare Xvfb, xvfb-run, a kiosk or render machine). Linux only; elsewhere it does nothing.

    JUCE 7.0.5 looks some window-manager atoms up only if they exist (WM_PROTOCOLS, WM_STATE and
    the rest of XWindowSystemUtilities::Atoms) and uses atom 0 where they do not: in the
    WM_PROTOCOLS property of every window it makes and in the WM_STATE read that follows, which
    the server answers with BadAtom, and Xlib's default error handler (a plug-in's JUCE installs
    none) ends the whole process. A window manager interns them when it starts; without one,
    nobody has.

    JUCE looks them up once, when the plug-in's message thread first opens the display, which is
    before any code of the plug-in's own runs (the first instance's creation). So they are
    interned when the module loads, on a connection of our own to the display JUCE will open
    ($DISPLAY, else :0.0). Atoms belong to the server, so JUCE's connection finds them; but a
    server with no client left resets and forgets them, so the connection is kept, idle, while
    the module is loaded, for as long as JUCE may open its display again (it does after its last
    instance has gone). libxcb is opened at run time, as JUCE opens Xlib: the module needs no X
    library to load.
*/
namespace WindowManagerAtoms
{
/** Interns the atoms on the display JUCE uses, unless that was done already (at load), and
    keeps the connection. True when they exist there. Message thread, before an editor's
    window is made; a host with no display gets false and nothing else happens. */
bool ensureInterned();
} // namespace WindowManagerAtoms
