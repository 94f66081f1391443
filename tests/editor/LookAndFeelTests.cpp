// The editor's look-and-feel: its colours, and knobs drawn as a ring that fills from the
// start, or from the middle for a range symmetric about zero.

#include "EditorTestSupport.h"

#include "editor/Fonts.h"
#include "editor/KestroveLookAndFeel.h"

#include <cmath>
#include <map>

namespace editor_tests
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** A knob as the editor makes one, alone, drawn into its own image. */
struct KnobPicture
{
    KnobPicture (double minimum, double maximum, double value, int width = 76, int height = 82)
    {
        slider.setLookAndFeel (&lookAndFeel);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (minimum, maximum);
        slider.setValue (value, juce::dontSendNotification);
        slider.setColour (juce::Slider::rotarySliderFillColourId, Palette::orange);
        slider.setBounds (0, 0, width, height);

        image = juce::Image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        slider.paintEntireComponent (g, true);
        slider.setLookAndFeel (nullptr);
    }

    /** The pixel on the ring (radius 30 about the centre of a 76 x 82 knob) at an angle,
        clockwise from straight up. */
    juce::Colour ringAt (float angle) const { return atRadius (angle, 30.0f); }

    juce::Colour atRadius (float angle, float radius) const
    {
        const float x = 38.0f + radius * std::sin (angle);
        const float y = 41.0f - radius * std::cos (angle);
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }

    KestroveEditor::LookAndFeel lookAndFeel;
    juce::Slider slider;
    juce::Image image;
};

// JUCE's default rotary arc runs from 1.2 pi to 2.8 pi: from lower left over the top to
// lower right. These sample it on the left and right halves.
constexpr float leftHalf = 1.5f * pi;
constexpr float rightHalf = 2.5f * pi;
} // namespace

TEST (KestroveLookAndFeel, SetsThePaletteOnTheStandardControls)
{
    KestroveEditor::LookAndFeel lookAndFeel;

    const std::pair<int, juce::Colour> expected[] = {
        { juce::ComboBox::backgroundColourId, Palette::control },
        { juce::ComboBox::outlineColourId, Palette::outline },
        { juce::ComboBox::textColourId, Palette::text },
        { juce::ComboBox::arrowColourId, Palette::textDim },
        { juce::PopupMenu::backgroundColourId, Palette::panel },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::pink.withAlpha (0.5f) },
        { juce::TextButton::buttonColourId, Palette::control },
        { juce::TextButton::buttonOnColourId, Palette::pink.withAlpha (0.2f) },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::TextButton::textColourOnId, Palette::text },
        { juce::Slider::textBoxTextColourId, Palette::text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Label::textColourId, Palette::textDim },
    };

    for (const auto& [colourId, colour] : expected)
        EXPECT_EQ (lookAndFeel.findColour (colourId), colour) << "colour id 0x" << juce::String::toHexString (colourId);
}

TEST (KestroveLookAndFeel, MakeFontGivesTheEditorsOwnTypefaceAtTheHeightAndStyle)
{
    const auto bold = makeFont (10.5f, juce::Font::bold);
    EXPECT_FLOAT_EQ (bold.getHeight(), 10.5f);
    EXPECT_TRUE (bold.isBold());
    EXPECT_EQ (bold.getTypefaceName(), "DejaVu Sans");
    ASSERT_NE (editorTypeface (true), nullptr);
    EXPECT_EQ (bold.getTypefacePtr(), editorTypeface (true));

    const auto plain = makeFont (22.0f, juce::Font::plain);
    EXPECT_FLOAT_EQ (plain.getHeight(), 22.0f);
    EXPECT_FALSE (plain.isBold());
    EXPECT_FALSE (plain.isItalic());
    EXPECT_EQ (plain.getTypefaceName(), "DejaVu Sans");
    ASSERT_NE (editorTypeface (false), nullptr);
    EXPECT_EQ (plain.getTypefacePtr(), editorTypeface (false));
}

TEST (KestroveLookAndFeel, OnlyRangesSymmetricAboutZeroFillFromTheMiddle)
{
    struct Case
    {
        double minimum, maximum;
        bool fromMiddle;
    };

    const Case cases[] = {
        { -24.0, 24.0, true },
        { -100.0, 100.0, true },
        { 0.0, 100.0, false },
        { -10.0, 20.0, false },
        { -36.0, 0.0, false },  // ends at 0: not bipolar
        { -24.0, 0.0, false },
        { -1.0, 1.0005, true }, // within the tolerance
        { -1.0, 1.01, false },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setRange (c.minimum, c.maximum);
        const float origin = KestroveEditor::LookAndFeel::originAngle (slider, 1.2f * pi, 2.8f * pi);
        EXPECT_FLOAT_EQ (origin, c.fromMiddle ? 2.0f * pi : 1.2f * pi) << c.minimum << " to " << c.maximum;
    }
}

TEST_F (EditorFixture, TheBipolarKnobsAreExactlyTheSixCentredParameters)
{
    const std::pair<const KestroveEditor::KnobControl*, bool> knobs[] = {
        { &editor->curveKnob, true },         { &editor->buildKnobs[0], false }, { &editor->buildKnobs[1], true },
        { &editor->buildKnobs[2], true },     { &editor->buildKnobs[3], false }, { &editor->buildKnobs[4], false },
        { &editor->snareKnobs[0], true },     { &editor->snareKnobs[1], true },  { &editor->snareKnobs[2], false },
        { &editor->snareKnobs[3], false },    { &editor->snareKnobs[4], false }, { &editor->snareKnobs[5], false },
        { &editor->snareKnobs[6], true },     { &editor->snareKnobs[7], false }, { &editor->pumpKnobs[0], false },
        { &editor->pumpKnobs[1], false },     { &editor->grooveKnobs[0], false }, { &editor->grooveKnobs[1], false },
        { &editor->grooveKnobs[2], false },   { &editor->grooveKnobs[3], false },
    };

    for (const auto& [knob, fromMiddle] : knobs)
    {
        const auto params = knob->slider.getRotaryParameters();
        const float origin = KestroveEditor::LookAndFeel::originAngle (knob->slider, params.startAngleRadians,
                                                                       params.endAngleRadians);
        const float expected = fromMiddle ? (params.startAngleRadians + params.endAngleRadians) / 2.0f
                                          : params.startAngleRadians;
        EXPECT_FLOAT_EQ (origin, expected) << knob->caption.getText();
    }
}

TEST (KestroveLookAndFeel, BipolarKnobFillsFromTheMiddleTowardsItsValue)
{
    const KnobPicture atTop (-24.0, 24.0, 24.0);
    EXPECT_TRUE (channelDistance (atTop.ringAt (rightHalf), Palette::orange) <= 3);
    EXPECT_TRUE (channelDistance (atTop.ringAt (leftHalf), Palette::outline) <= 3);

    const KnobPicture atBottom (-24.0, 24.0, -24.0);
    EXPECT_TRUE (channelDistance (atBottom.ringAt (leftHalf), Palette::orange) <= 3);
    EXPECT_TRUE (channelDistance (atBottom.ringAt (rightHalf), Palette::outline) <= 3);

    // At 0 the value arc has no length: both halves show the track.
    const KnobPicture atZero (-24.0, 24.0, 0.0);
    EXPECT_TRUE (channelDistance (atZero.ringAt (leftHalf), Palette::outline) <= 3);
    EXPECT_TRUE (channelDistance (atZero.ringAt (rightHalf), Palette::outline) <= 3);
}

TEST (KestroveLookAndFeel, UnipolarKnobsFillFromTheStart)
{
    // Half way on 0..100 and on the lopsided -10..20 both fill the left half only.
    for (const auto& range : { std::pair<double, double> { 0.0, 100.0 }, { -10.0, 20.0 } })
    {
        const KnobPicture half (range.first, range.second, (range.first + range.second) / 2.0);
        EXPECT_TRUE (channelDistance (half.ringAt (leftHalf), Palette::orange) <= 3) << range.first;
        EXPECT_TRUE (channelDistance (half.ringAt (rightHalf), Palette::outline) <= 3) << range.first;
    }
}

TEST (KestroveLookAndFeel, KnobHasABodyAndAPointerAtTheValue)
{
    // 76 x 82 bounds: r = 33, body diameter 46.2, pointer from 10.56 to 22.44 px out.
    const KnobPicture right (0.0, 100.0, 100.0 * (2.5 - 1.2) / 1.6);  // value angle 2.5 pi: pointing right

    EXPECT_TRUE (pixelIs (right.image, 38, 41, Palette::control));             // centre of the body
    EXPECT_TRUE (pixelIs (right.image, 38 - 16, 41, Palette::control));        // body, opposite the pointer
    EXPECT_TRUE (pixelIs (right.image, 38 + 16, 40, Palette::text));           // the pointer
    EXPECT_TRUE (pixelIs (right.image, 38 + 21, 40, Palette::text));
    EXPECT_TRUE (pixelIs (right.image, 38, 41 - 16, Palette::control));        // no pointer straight up
    EXPECT_EQ (right.atRadius (rightHalf, 25.5f).getAlpha(), 0);               // the gap between body and ring
    EXPECT_TRUE (channelDistance (right.ringAt (rightHalf - 0.2f), Palette::orange) <= 3);
}

TEST (KestroveLookAndFeel, KnobUsesTheSlidersOwnColourNotAParents)
{
    juce::Component parent;
    parent.setColour (juce::Slider::rotarySliderFillColourId, Palette::red);
    KestroveEditor::LookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0);
    slider.setColour (juce::Slider::rotarySliderFillColourId, Palette::cyan);
    parent.addAndMakeVisible (slider);
    slider.setBounds (0, 0, 76, 82);

    juce::Image image (juce::Image::ARGB, 76, 82, true);
    juce::Graphics g (image);
    slider.paintEntireComponent (g, true);
    slider.setLookAndFeel (nullptr);

    const float x = 38.0f + 30.0f * std::sin (leftHalf), y = 41.0f - 30.0f * std::cos (leftHalf);
    EXPECT_TRUE (pixelIs (image, (int) x, (int) y, Palette::cyan));
}

TEST_F (EditorFixture, ToggledOnButtonShowsThePinkFaceWithLightText)
{
    auto& button = editor->keyTrackButton;
    const auto face = juce::Point<int> (button.getX() + 4, button.getY() + 11);
    const auto textArea = button.getBounds().reduced (12, 5);

    auto offImage = render();
    const auto offFace = offImage.getPixelAt (face.x, face.y);
    EXPECT_GT (countPixels (offImage, textArea, Palette::text, 12), 0);
    EXPECT_EQ (countPixels (offImage, textArea, Palette::background, 3), 0);

    button.setToggleState (true, juce::sendNotificationSync);
    auto onImage = render();

    // JUCE's V4 button lowers the face's saturation slightly when it has no focus.
    const auto expectedFace = Palette::background.overlaidWith (Palette::pink.withAlpha (0.2f).withMultipliedSaturation (0.9f));
    EXPECT_TRUE (pixelIs (onImage, face.x, face.y, expectedFace, 4));
    EXPECT_GT (channelDistance (offFace, onImage.getPixelAt (face.x, face.y)), 10);
    EXPECT_GT (countPixels (onImage, textArea, Palette::text, 12), 0);
    EXPECT_EQ (countPixels (onImage, textArea, Palette::background, 3), 0);
}
} // namespace editor_tests

namespace editor_tests
{
namespace
{
/** WCAG's relative luminance of an opaque colour. */
double relativeLuminance (juce::Colour colour)
{
    auto linear = [] (juce::uint8 channel)
    {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

/** WCAG's contrast ratio, 1 (none) to 21 (black on white). */
double contrastRatio (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

struct CaptionContrast
{
    juce::Colour fill;
    int captionPixels = 0;    // pixels that differ from the fill: the caption, edges included
    int readablePixels = 0;   // of those, the ones at 4.5 to 1 or more against the fill
    double strongest = 1.0;   // the best contrast any caption pixel reaches
};

/** Measures a button's caption against its face in a painted editor. The face is the most
    common colour inside the button (its rounded corners and outline left out). */
CaptionContrast measureCaption (const juce::Image& image, juce::Rectangle<int> button)
{
    constexpr int cornerInset = 3;       // clear of the outline and the rounded corners
    constexpr int captionDistance = 24;  // a channel this far off the face belongs to the caption
    constexpr double readableContrast = 4.5;

    const auto inside = button.reduced (cornerInset);
    std::map<juce::uint32, int> counts;
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    CaptionContrast result;
    int mostCommon = 0;
    for (const auto& [argb, count] : counts)
        if (count > mostCommon)
            mostCommon = count, result.fill = juce::Colour (argb);

    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (channelDistance (pixel, result.fill) <= captionDistance)
                continue;
            ++result.captionPixels;
            const double contrast = contrastRatio (pixel, result.fill);
            result.strongest = juce::jmax (result.strongest, contrast);
            if (contrast >= readableContrast)
                ++result.readablePixels;
        }
    return result;
}
} // namespace

TEST_F (EditorFixture, EveryButtonCaptionReadsAgainstItsFaceOnAndOff)
{
    // Key Track and Mono switched on, and Preview while a preview plays ("Stop"), and the
    // same three off: each caption must reach 4.5 to 1 against its face, over the core of
    // its strokes and not in one stray pixel.
    constexpr int leastReadablePixels = 20;

    for (const bool on : { true, false })
    {
        setPlain ("keyTrack", on ? 1.0f : 0.0f);
        setPlain ("mono", on ? 1.0f : 0.0f);
        processor->previewActive = on;
        tick();
        ASSERT_EQ (editor->keyTrackButton.getToggleState(), on);
        ASSERT_EQ (editor->monoButton.getToggleState(), on);
        ASSERT_EQ (editor->previewButton.getToggleState(), on);
        ASSERT_EQ (editor->previewButton.getButtonText(), on ? "Stop" : "Preview");

        const auto image = render();
        for (const juce::TextButton* button : { static_cast<const juce::TextButton*> (&editor->keyTrackButton), static_cast<const juce::TextButton*> (&editor->monoButton), static_cast<const juce::TextButton*> (&editor->previewButton) })
        {
            const auto caption = measureCaption (image, button->getBounds());
            const auto where = button->getButtonText() + (on ? " (on)" : " (off)") + ", face #"
                             + caption.fill.toDisplayString (false);
            EXPECT_GT (caption.captionPixels, leastReadablePixels) << where;
            EXPECT_GE (caption.strongest, 4.5) << where;
            EXPECT_GE (caption.readablePixels, leastReadablePixels) << where;
        }
    }
}
} // namespace editor_tests
