// Every caption, knob value, combo box text and button text of the editor shows whole. JUCE
// squeezes a line that is a little too wide for its box, down to a minimum scale, and cuts one
// that is wider still short with an ellipsis; that must not happen in the default editor nor
// in its widest states.

#include "EditorTestSupport.h"

#include <array>
#include <vector>

namespace editor_tests
{
namespace
{
/** The width JUCE lays a line of text out to, trimmed as its fitted text trims it. */
float lineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text.trim(), 0.0f, 0.0f);
    if (glyphs.getNumGlyphs() == 0)
        return 0.0f;

    return glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight() - glyphs.getGlyph (0).getLeft();
}

/** JUCE keeps a line whole, squeezed if need be, while it is narrower than the room at the
    minimum scale (GlyphArrangement::addFittedText); 0 means JUCE's default minimum. */
::testing::AssertionResult showsWhole (const juce::Font& font, const juce::String& text, int room,
                                       float minimumHorizontalScale)
{
    const float scale = minimumHorizontalScale > 0.0f ? minimumHorizontalScale
                                                      : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    const float width = lineWidth (font, text);
    if (text.trim().isEmpty() || width * scale < (float) room)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << '"' << text << "\" is " << width << " px wide; " << room
                                         << " px of room take at most " << (float) room / scale << " px";
}

void collectDescendants (juce::Component& parent, std::vector<juce::Component*>& into)
{
    for (auto* child : parent.getChildren())
    {
        into.push_back (child);
        collectDescendants (*child, into);
    }
}

/** The label that shows a slider's value, or a combo box's text. */
juce::Label& textBoxOf (juce::Component& control)
{
    for (auto* child : control.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    ADD_FAILURE() << "no text box";
    static juce::Label none;
    return none;
}

/** The editor, with the texts every check has measured. */
struct TextFit : public EditorFixture
{
    /** A text in a label, as the look-and-feel's drawLabel lays it out. */
    void expectShowsWhole (juce::Label& label, const juce::String& text)
    {
        auto& lookAndFeel = label.getLookAndFeel();
        const auto font = lookAndFeel.getLabelFont (label);
        const auto room = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        measured.addIfNotAlreadyThere (text);
        EXPECT_TRUE (showsWhole (font, text, room.getWidth(), label.getMinimumHorizontalScale()))
            << "in the label at " << editor->getLocalArea (&label, label.getLocalBounds()).toString();
    }

    /** A text on a text button, in the room LookAndFeel_V2::drawButtonText leaves it. */
    void expectShowsWhole (juce::TextButton& button, const juce::String& text)
    {
        // V2 indents the text from each side by 2 px and half the corner size (a quarter where
        // the button joins another), but never by more than 0.6 of the font's height.
        const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
        const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
        const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
        measured.addIfNotAlreadyThere (text);
        EXPECT_TRUE (showsWhole (font, text, button.getWidth() - leftIndent - rightIndent, 0.0f))
            << "on the button at " << button.getBounds().toString();
    }

    /** Every label of the editor (captions, knob value boxes, combo box texts) and every
        button as they are now. */
    void expectEverythingShowsWhole()
    {
        std::vector<juce::Component*> components;
        collectDescendants (*editor, components);
        for (auto* component : components)
        {
            if (auto* label = dynamic_cast<juce::Label*> (component))
                expectShowsWhole (*label, label->getText());
            if (auto* button = dynamic_cast<juce::TextButton*> (component))
                expectShowsWhole (*button, button->getButtonText());
        }
    }

    std::vector<KestroveEditor::ChoiceControl*> choices()
    {
        std::vector<KestroveEditor::ChoiceControl*> all;
        for (auto& control : editor->rhythmChoices)
            all.push_back (&control);
        for (auto* control : { &editor->pumpRateChoice, &editor->snareTypeChoice, &editor->filterTypeChoice })
            all.push_back (control);
        return all;
    }

    std::vector<juce::Slider*> knobs()
    {
        std::vector<juce::Slider*> all { &editor->curveKnob.slider };
        addKnobs (all, editor->buildKnobs);
        addKnobs (all, editor->snareKnobs);
        addKnobs (all, editor->pumpKnobs);
        addKnobs (all, editor->grooveKnobs);
        return all;
    }

    template <size_t count>
    static void addKnobs (std::vector<juce::Slider*>& into, std::array<KestroveEditor::KnobControl, count>& group)
    {
        for (auto& control : group)
            into.push_back (&control.slider);
    }

    juce::StringArray measured;
};
} // namespace

TEST_F (TextFit, EveryTextOfTheDefaultEditorShowsWhole)
{
    expectEverythingShowsWhole();
    EXPECT_GE (measured.size(), 40);  // the captions alone are 27 different texts
}

TEST_F (TextFit, EveryProgramsTextsShowWhole)
{
    for (int program = 0; program < processor->getNumPrograms(); ++program)
    {
        SCOPED_TRACE (processor->getProgramName (program));
        processor->setCurrentProgram (program);
        tick();
        ASSERT_EQ (editor->presetBar.box.getText(), processor->getProgramName (program));
        expectEverythingShowsWhole();
    }

    // Each name was measured, the longest among them.
    for (int program = 0; program < processor->getNumPrograms(); ++program)
        EXPECT_TRUE (measured.contains (processor->getProgramName (program))) << processor->getProgramName (program);
}

TEST_F (TextFit, EveryChoiceShowsWholeInItsBox)
{
    for (auto* control : choices())
    {
        for (int item = 0; item < control->box.getNumItems(); ++item)
        {
            control->box.setSelectedItemIndex (item, juce::sendNotificationSync);
            ASSERT_EQ (textBoxOf (control->box).getText(), control->box.getItemText (item));
            expectShowsWhole (textBoxOf (control->box), control->box.getItemText (item));
        }
    }

    for (const char* widest : { "Trance noise", "Snare + clap", "Halving steps", "Note length", "One-shot" })
        EXPECT_TRUE (measured.contains (widest)) << widest;
}

TEST_F (TextFit, EveryValueOfEveryKnobShowsWholeInItsValueBox)
{
    // Through the slider and its parameter, so the value box shows what the parameter prints.
    constexpr int positions = 400;  // finer than one knob step in the widest range shown
    for (auto* slider : knobs())
    {
        auto& valueBox = textBoxOf (*slider);
        for (int i = 0; i <= positions; ++i)
        {
            slider->setValue (slider->proportionOfLengthToValue ((double) i / positions), juce::sendNotificationSync);
            ASSERT_EQ (valueBox.getText(), slider->getTextFromValue (slider->getValue()));
            expectShowsWhole (valueBox, valueBox.getText());
        }

        // The widest value text any of the knobs' units could print.
        expectShowsWhole (valueBox, "-100.0 dB");
    }

    for (const char* widest : { "-100 %", "+100 %", "-36.0 dB", "+24.0 dB", "-12.0 st", "+24 st", "800 ms" })
        EXPECT_TRUE (measured.contains (widest)) << widest;
}

TEST_F (TextFit, ThePreviewButtonShowsStopWhole)
{
    expectShowsWhole (editor->previewButton, "Stop");
    expectShowsWhole (editor->previewButton, "Preview");
}
} // namespace editor_tests
