// The sample status line keeps a long sample name, load failure or path readable: it fills its
// two lines at full width before it narrows the text, and cuts short only what still does not
// fit.

#include "EditorTestSupport.h"
#include "editor/Fonts.h"
#include "editor/StatusLineText.h"

#include <vector>

namespace editor_tests
{
namespace
{
/** The status line's text box in the editor: (800, 288, W - 820, 38) in 11.5 px text. */
const juce::Rectangle<int> statusText { 800, 288, KestroveEditor::editorWidth - 820, 38 };
// The most lines the layout may use. The tests on long texts expect exactly two, so changing this
// means revising them.
constexpr int statusLines = 2;

// Every width below is measured in this font, so it has to match the one the editor paints with or
// the fit checks prove nothing.
juce::Font statusFont() { return makeFont (11.5f, juce::Font::plain); }

// Measures the text on a single unwrapped, unsqueezed line, from the first glyph's left edge to
// the last one's right edge. Empty text gives 0, which also avoids asking for glyph -1.
float naturalWidth (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (statusFont(), text, 0.0f, 0.0f);
    return glyphs.getNumGlyphs() == 0 ? 0.0f : glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight() - glyphs.getGlyph (0).getLeft();
}

/** The glyphs laid out on each line (by baseline), left to right. */
std::vector<std::vector<juce::PositionedGlyph>> glyphLines (juce::GlyphArrangement glyphs)
{
    std::vector<std::vector<juce::PositionedGlyph>> lines;
    // Runs parallel to lines: entry i is the baseline of lines[i], so both must grow together.
    std::vector<float> baselines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        size_t line = 0;
        // Half a pixel absorbs rounding yet separates real lines: 300.0 and 300.2 share a line,
        // 311.5 starts a new one. Lines are numbered in order of first appearance.
        while (line < baselines.size() && std::abs (baselines[line] - glyph.getBaselineY()) > 0.5f)
            ++line;
        if (line == baselines.size())
        {
            baselines.push_back (glyph.getBaselineY());
            lines.emplace_back();
        }
        lines[line].push_back (glyph);
    }
    return lines;
}

// Rebuilds what is visibly shown, including the dots of an ellipsis. Trimming drops a space left
// at a line break.
juce::String textOf (const std::vector<juce::PositionedGlyph>& line)
{
    juce::String text;
    for (const auto& glyph : line)
        text << juce::String::charToString (glyph.getCharacter());
    return text.trim();
}

struct LongText
{
    // Becomes part of the GoogleTest test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    juce::String text;
};

// Each is wider than the line, and each would have been squeezed onto one line before.
const std::vector<LongText>& textsForTwoLines()
{
    // A function-local static is built on first use, so the list is ready whenever the suite is
    // instantiated. Other tests pick entries 0 and 2 by index, so add new ones at the end.
    static const std::vector<LongText> texts {
        { "ALittleTooWide", "Cannot load the sample: the file Snare Top Close Mic Hit 04 (Room Bleed, Take Two).wav is not an audio file" },
        { "NearlyTwoLines", "Sample: Deep Roomy Snare With A Long Tail And Plenty Of Character Recorded In A Large Hall.wav"
                            "  (set Type to Sample to use it)" },
        { "APath", "Sample not found: /home/producer/Music/SamplePacks/DrumsVolumeThree/Snares/Acoustic/Close/TopMic04.wav" },
        { "ANameWithoutBreaks", "Sample: DeepRoomySnareWithALongTailAndPlentyOfCharacterRecordedInALargeHallWithTwoMics.wav" },
    };
    return texts;
}

class StatusLineTwoLines : public ::testing::TestWithParam<LongText>
{
};

TEST_P (StatusLineTwoLines, FillsTwoLinesAtFullWidthAndLosesNothing)
{
    const auto& text = GetParam().text;
    // These two checks bracket the width: too wide for one line, but narrow enough to be squeezed
    // onto it. For a 492 px line and a minimum scale of 0.7, that is 492 to about 703 px. Outside
    // that range the text would not show that a second line is preferred to squeezing.
    ASSERT_GT (naturalWidth (text), (float) statusText.getWidth()) << "wider than one line";
    ASSERT_LT (naturalWidth (text) * juce::Font::getDefaultMinimumHorizontalScaleFactor(), (float) statusText.getWidth())
        << "one line would have taken it squeezed";

    const auto lines = StatusLineText::splitIntoLines (text, statusFont(), (float) statusText.getWidth(), statusLines);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString (" | ");
    // Spaces are ignored because a break may swallow the one it falls on.
    EXPECT_EQ (lines.joinIntoString ("").removeCharacters (" "), text.removeCharacters (" ")) << "every character shows";

    // Laid out: two lines, every glyph at its own width (nothing narrowed), no ellipsis.
    const auto laidOut = glyphLines (StatusLineText::layOut (text, statusFont(), statusText, statusLines));
    ASSERT_EQ (laidOut.size(), (size_t) 2);
    for (size_t i = 0; i < laidOut.size(); ++i)
    {
        EXPECT_EQ (textOf (laidOut[i]), lines[(int) i]);
        const auto width = laidOut[i].back().getRight() - laidOut[i].front().getLeft();
        // Squeezing would shrink this extent: a 480 px line at scale 0.9 would measure 432 px.
        EXPECT_NEAR (width, naturalWidth (lines[(int) i]), 0.01f) << "line " << i << " is not narrowed";
        EXPECT_LE (laidOut[i].back().getRight(), (float) statusText.getRight() + 0.01f);
        EXPECT_FALSE (textOf (laidOut[i]).endsWith ("...")) << textOf (laidOut[i]);
    }
    EXPECT_GE (laidOut[1].front().getTop(), laidOut[0].front().getBottom() - 0.01f) << "the second line is under the first";
    EXPECT_LE (laidOut[1].front().getBottom(), (float) statusText.getBottom());
}

INSTANTIATE_TEST_SUITE_P (Texts, StatusLineTwoLines, ::testing::ValuesIn (textsForTwoLines()),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (StatusLineText, APathBreaksAfterOneOfItsSeparators)
{
    // Entry 2 is the path.
    const auto& path = textsForTwoLines()[2].text;
    const auto lines = StatusLineText::splitIntoLines (path, statusFont(), (float) statusText.getWidth(), statusLines);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].endsWith ("/")) << lines[0];
    // Without this, a break after an early separator such as the one in "/home/" would also pass.
    EXPECT_GT (naturalWidth (lines[0]), 0.8f * (float) statusText.getWidth()) << "the first line is used to its end";
}

TEST (StatusLineText, ATextThatFitsStaysOnOneLineAsTheFrameworkLaysItOut)
{
    const juce::String text ("Drop your own snare sample anywhere on the plugin");
    EXPECT_EQ (StatusLineText::splitIntoLines (text, statusFont(), (float) statusText.getWidth(), statusLines).size(), 1);

    juce::GlyphArrangement framework;
    // The reference layout uses the same font, box and line limit, with the default minimum scale.
    framework.addFittedText (statusFont(), text, (float) statusText.getX(), (float) statusText.getY(),
                             (float) statusText.getWidth(), (float) statusText.getHeight(), juce::Justification::topLeft,
                             statusLines);
    auto ours = StatusLineText::layOut (text, statusFont(), statusText, statusLines);
    // Must hold before the loop, which uses one index for both arrangements. Glyph bounds are then
    // compared exactly, with no tolerance.
    ASSERT_EQ (ours.getNumGlyphs(), framework.getNumGlyphs());
    for (int i = 0; i < ours.getNumGlyphs(); ++i)
        EXPECT_EQ (ours.getGlyph (i).getBounds(), framework.getGlyph (i).getBounds()) << i;
}

TEST (StatusLineText, WhatDoesNotFitInTwoLinesEndsInAnEllipsisAfterAFullFirstLine)
{
    juce::String text ("Cannot load the sample:");
    // Three widths are too much even for squeezed lines: at a minimum scale of 0.7, two lines take
    // at most 2 / 0.7, or about 2.86 widths.
    while (naturalWidth (text) < 3.0f * (float) statusText.getWidth())
        text << " the file is not one of the formats the plug-in reads";

    const auto laidOut = glyphLines (StatusLineText::layOut (text, statusFont(), statusText, statusLines));
    ASSERT_EQ (laidOut.size(), (size_t) 2);
    const auto first = textOf (laidOut[0]);
    // The shortage is to be met on the second line alone, so the first must keep its natural
    // width.
    EXPECT_NEAR (laidOut[0].back().getRight() - laidOut[0].front().getLeft(), naturalWidth (first), 0.01f)
        << "the first line at full width";
    EXPECT_TRUE (text.startsWith (first));
    EXPECT_TRUE (textOf (laidOut[1]).endsWith ("...")) << textOf (laidOut[1]);
    EXPECT_LE (laidOut[1].back().getRight(), (float) statusText.getRight() + 0.5f);
}

struct StatusLinePainting : EditorFixture
{
    /** Pixels of the status line's red on each of its two lines. */
    std::pair<int, int> redPixelsPerLine()
    {
        const auto image = render();
        const int lineHeight = 13;  // 11.5 px text; the second line starts 11.5 px lower
        // The strips cover y 288 to 300 and 301 to 313. A 13 px strip keeps the descenders of the
        // first line out of the second count.
        const auto firstLine = statusText.withHeight (lineHeight);
        const auto secondLine = firstLine.translated (0, lineHeight);
        return { countPixels (image, firstLine, Palette::red, 60), countPixels (image, secondLine, Palette::red, 60) };
    }
};

TEST_F (StatusLinePainting, ALongLoadFailureIsPaintedOnTwoLines)
{
    // Setting the message directly is enough, since a load message outranks the other status rows,
    // and it needs no file.
    editor->loadMessage = textsForTwoLines()[0].text;
    const auto [first, second] = redPixelsPerLine();
    EXPECT_GT (first, 100);
    // The floor is lower because this text is only a little too wide, leaving a short remainder.
    EXPECT_GT (second, 30) << "the rest of the message goes on the second line";
}

TEST_F (StatusLinePainting, AShortMessageKeepsToTheFirstLine)
{
    editor->loadMessage = "Cannot load the sample: empty file";
    const auto [first, second] = redPixelsPerLine();
    EXPECT_GT (first, 50);
    // Exactly zero, although the message has descenders in "p" and "y": they must end within the
    // first strip.
    EXPECT_EQ (second, 0);
}
} // namespace
} // namespace editor_tests
