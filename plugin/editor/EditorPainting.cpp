// The window chrome the editor paints itself: background, header, section titles,
// separators, the gain-reduction meter, the sample status line and the drop overlay.
// The build display has its own file.

#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "Fonts.h"
#include "Palette.h"
#include "StatusLineText.h"

namespace
{
/** The meter's full scale, in dB of gain reduction. */
constexpr float meterFullScaleDb = 12.0f;

/** snareType's index for "Sample". */
constexpr int sampleSnareType = 6;

/** The status line has room for two lines of its text. */
constexpr int statusTextLines = 2;

// Only the colour is set here, so the title comes out in whatever font the caller last set on g. A
// title too long for the 200 px box is cut with an ellipsis.
void drawSectionTitle (juce::Graphics& g, const char* title, int x, int y, juce::Colour colour)
{
    g.setColour (colour);
    g.drawText (title, juce::Rectangle<int> (x, y, 200, 14), juce::Justification::centredLeft, true);
}
} // namespace

// Paints back to front in layout coordinates, before the child controls are drawn on top.
// paintMeter and paintStatusLine leave their own font and colour set on g, so code placed after
// them must set what it needs.
void KestroveEditor::paintCanvas (juce::Graphics& g) const
{
    const int w = layoutWidth();

    // The canvas is declared opaque, so this fill has to cover every pixel and come first; without
    // it, stale pixels could show between the drawings.
    g.fillAll (Palette::background);

    g.setFont (makeFont (20.0f, juce::Font::bold));
    g.setColour (Palette::text);
    g.drawText ("Kestrove", juce::Rectangle<int> (20, 12, 200, 26), juce::Justification::centredLeft, true);
    g.setFont (makeFont (11.0f, juce::Font::plain));
    g.setColour (Palette::textDim);
    // Starting at w - 220 and 200 wide, the box ends 20 px from the right edge, mirroring the
    // title's left margin: 1092 to 1292 in a 1312 px layout.
    g.drawText ("Halvorine", juce::Rectangle<int> (w - 220, 12, 200, 26), juce::Justification::centredRight, true);

    g.setFont (makeFont (11.5f, juce::Font::bold));
    drawSectionTitle (g, "RHYTHM", 20, 214, Palette::orange);
    drawSectionTitle (g, "SOUND", 800, 214, Palette::pink);
    drawSectionTitle (g, "BUILD", 20, 412, Palette::cyan);
    drawSectionTitle (g, "GROOVE", 20, 282, Palette::orange);
    drawSectionTitle (g, "PUMP", pumpColumnX(), 412, Palette::orange);
    drawSectionTitle (g, "SNARE", snareColumnX(), 412, Palette::pink);

    paintMeter (g);

    g.setColour (Palette::line);
    g.drawHorizontalLine (404, 20.0f, (float) (w - 20));
    g.drawVerticalLine (780, 222.0f, 394.0f);

    paintStatusLine (g);
    paintBuildDisplay (g);
}

void KestroveEditor::paintMeter (juce::Graphics& g) const
{
    const float reduction = shownGainReduction;
    const juce::Rectangle<float> meter ((float) layoutWidth() - 92.0f, 554.0f, 68.0f, 18.0f);
    constexpr float cornerRadius = 3.0f;

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (meter, cornerRadius);

    // The value is negative while gain is being reduced, so dividing by -12 gives a positive
    // fraction: -3 dB gives 0.25, a 17 px bar in the 68 px meter. A positive value gives an empty
    // bar, and -18 dB is held at full width.
    const float fraction = reduction / -meterFullScaleDb;
    const float barWidth = fraction < 0.0f ? 0.0f : juce::jmin (fraction, 1.0f) * meter.getWidth();
    g.setColour (Palette::pink.withAlpha (0.55f));
    g.fillRoundedRectangle (meter.withWidth (barWidth), cornerRadius);

    g.setFont (makeFont (10.5f, juce::Font::bold));
    g.setColour (Palette::text);
    // Drawn after the bar so that the figure stays readable on top of it. The text is not capped
    // as the bar is: at -15 dB the bar is full and the text reads "GR 15.0 dB".
    g.drawText (meterText(), meter, juce::Justification::centred, true);
}

juce::String KestroveEditor::meterText() const
{
    // jmax with 0 first, so that no reduction reads 0.0 rather than -0.0.
    return "GR " + juce::String (juce::jmax (0.0f, -shownGainReduction), 1) + " dB";
}

// The first condition that holds decides the line, so the order of the checks is their priority:
// pending messages, then a missing sample, then the loaded one, then the hints.
KestroveEditor::StatusLine KestroveEditor::currentStatusLine() const
{
    const int type = (int) owner.parameters.getRawParameterValue ("snareType")->load();
    const auto name = owner.sampleDisplayName();

    if (exportMessage.isNotEmpty())  // cleared by the next load or Clear, so the newest shows
        return { exportMessage, Palette::red };
    if (presetMessage.isNotEmpty())
        return { presetMessage, Palette::red };
    if (loadMessage.isNotEmpty())
        return { loadMessage, Palette::red };
    // This has to precede the name checks, or a missing sample that still has a name would be
    // reported as loaded.
    if (owner.sampleMissing)
        return { "Sample not found: " + name, Palette::red };
    if (name.isNotEmpty() && type == sampleSnareType)
        return { "Sample: " + name, Palette::text };
    if (name.isNotEmpty())
        return { "Sample: " + name + "  (set Type to Sample to use it)", Palette::textDim };
    if (type == sampleSnareType)
        return { "No sample loaded, so the 909 plays instead. Drop a file anywhere on the plugin.", Palette::red };

    return { "Drop your own snare sample anywhere on the plugin", Palette::textDim };
}

void KestroveEditor::paintStatusLine (juce::Graphics& g) const
{
    const auto line = currentStatusLine();
    g.setFont (makeFont (11.5f, juce::Font::plain));
    g.setColour (line.colour);
    StatusLineText::draw (g, line.text, juce::Rectangle<int> (800, 288, layoutWidth() - 820, 38), statusTextLines);
}

void KestroveEditor::paintCanvasOverChildren (juce::Graphics& g) const
{
    // Painted before the early return because the ring is needed without a drag too; during a drag
    // the tint goes over it.
    focusRing.paintOver (g);

    if (! dragHighlight)
        return;

    g.fillAll (Palette::pink.withAlpha (0.12f));
    g.setColour (Palette::pink);
    g.drawRect (canvas.getLocalBounds(), 3);
    g.setFont (makeFont (22.0f, juce::Font::bold));
    g.drawText (dragHoldsPreset ? "Drop to load the preset" : "Drop to load as the snare", canvas.getLocalBounds(),
                juce::Justification::centred, true);
}
