#include "StatusLineText.h"

namespace
{
/** A line may end after one of these, so that a path or a file's name breaks between its parts. */
bool endsAPart (juce::juce_wchar character) noexcept
{
    return juce::CharacterFunctions::isWhitespace (character) || character == '/' || character == '\\' || character == '-'
           || character == '_';
}
} // namespace

juce::StringArray StatusLineText::splitIntoLines (const juce::String& text, const juce::Font& font, float width,
                                                  int maximumLines)
{
    juce::StringArray lines;
    auto rest = text.trim();

    while (rest.isNotEmpty())
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;  // offsets[i] is where character i starts; one more for the end
        font.getGlyphPositions (rest, glyphs, offsets);
        const int length = glyphs.size();

        if (lines.size() + 1 >= maximumLines || offsets[length] - offsets[0] <= width)
        {
            lines.add (rest);
            break;
        }

        // The longest start that fits, ended after a part where there is one.
        int fits = 0;
        while (fits < length && offsets[fits + 1] - offsets[0] <= width)
            ++fits;

        int end = fits;
        while (end > 0 && ! endsAPart (rest[end - 1]))
            --end;

        // Inside a word where the break between parts would push the rest past the lines left
        // and breaking at the line's end would not, or would leave this line less than half
        // full: a name with no breaks in it, a word longer than the line.
        const float roomAfter = width * (float) (maximumLines - lines.size() - 1);
        auto restFits = [&] (int breakAt) { return font.getStringWidthFloat (rest.substring (breakAt).trim()) <= roomAfter; };
        const bool partBreakWorks = end > 0 && (restFits (end) || (! restFits (fits) && offsets[end] - offsets[0] >= 0.5f * width));
        if (! partBreakWorks)
            end = juce::jmax (1, fits);

        lines.add (rest.substring (0, end).trimEnd());
        rest = rest.substring (end).trimStart();
    }

    return lines;
}

juce::GlyphArrangement StatusLineText::layOut (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                                               int maximumLines)
{
    juce::GlyphArrangement glyphs;
    const auto box = area.toFloat();
    const auto lines = splitIntoLines (text, font, box.getWidth(), juce::jmax (1, maximumLines));

    if (lines.size() <= 1)
    {
        // One line: as the framework's fitted text has always drawn it.
        glyphs.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                              juce::Justification::topLeft, maximumLines);
        return glyphs;
    }

    const float lineHeight = font.getHeight();
    for (int i = 0; i < lines.size(); ++i)
        glyphs.addFittedText (font, lines[i], box.getX(), box.getY() + (float) i * lineHeight, box.getWidth(), lineHeight,
                              juce::Justification::topLeft, 1);

    return glyphs;
}

void StatusLineText::draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int maximumLines)
{
    const auto font = g.getCurrentFont();
    if (splitIntoLines (text, font, (float) area.getWidth(), juce::jmax (1, maximumLines)).size() <= 1)
    {
        g.drawFittedText (text, area, juce::Justification::topLeft, maximumLines);
        return;
    }

    if (g.clipRegionIntersects (area))
        layOut (text, font, area, maximumLines).draw (g);
}
