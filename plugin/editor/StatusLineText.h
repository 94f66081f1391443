#pragma once

#include <juce_graphics/juce_graphics.h>

/** The sample status line's text laid out so that a long sample name, a load failure or a path
    can still be read: on one line when it fits, else over the lines the area has room for at
    full width, and only then narrowed and cut short.

    A line breaks after a space, a path separator, a hyphen or an underscore, as far along as the
    line has room for; a word longer than a whole line breaks where the line ends. The last line
    takes the rest: narrowed as far as JUCE's default least horizontal scale allows, then ended
    with an ellipsis for what still does not fit. A text that fits on one line is laid out exactly
    as Graphics::drawFittedText lays it out. Message thread (fonts).
*/
namespace StatusLineText
{
/** The lines the text is put on, before the last one is narrowed or cut short. */
juce::StringArray splitIntoLines (const juce::String& text, const juce::Font& font, float width, int maximumLines);

/** The text's glyphs, top-left in the area, at most maximumLines lines of the font's height. */
juce::GlyphArrangement layOut (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                               int maximumLines);

/** Draws the text laid out so, in the context's font and colour. */
void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int maximumLines);
} // namespace StatusLineText
