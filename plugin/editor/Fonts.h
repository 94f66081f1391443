#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's one font function: the editor's own typeface at a height in points with
    juce::Font style flags (0 plain, 1 bold).

    Every caption, title, number and control text of the editor is drawn with a font from
    here, so a change of typeface or of the way fonts are built happens in one place.

    The typeface is DejaVu Sans, regular and bold, embedded in the module: the editor looks the
    same whatever fonts the machine has, and neither JUCE's default typeface nor the host's
    other plug-ins are touched. Bold takes the bold face; underlined is kept; italic has no face
    of its own and draws upright. The faces load on first use, from whichever thread comes
    first; the fonts are for drawing on the message thread, like all of JUCE's fonts.
*/
juce::Font makeFont (float height, int styleFlags);

/** The font JUCE's own drawing asked for (a combo box's, a button's, a label's), at the same
    height, style, horizontal scale and kerning, in the editor's typeface. */
juce::Font inEditorTypeface (const juce::Font& font);

/** The embedded faces, loaded on first use and kept until JUCE shuts down; the same objects
    for every editor. Null only if the module's font data could not be read. */
juce::Typeface::Ptr editorTypeface (bool bold);
