#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's one font function: the default typeface at a height in points with
    juce::Font style flags (0 plain, 1 bold).

    Every caption, title and number of the editor is drawn with a font from here, so a
    change of typeface or of the way fonts are built happens in one place.
*/
juce::Font makeFont (float height, int styleFlags);
