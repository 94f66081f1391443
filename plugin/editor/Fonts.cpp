#include "Fonts.h"

juce::Font makeFont (float height, int styleFlags)
{
    // JUCE 7 builds fonts from a height and style flags; this is the form its later
    // font options describe, with the default typeface.
    return juce::Font (height, styleFlags);
}
