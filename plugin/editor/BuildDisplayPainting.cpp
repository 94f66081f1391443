// The build display: the drawing of the build the current settings will play, in the box at
// the top of the window. It is drawn from the lists computeBuildDisplay() keeps and the
// watched parameter values; painting never recomputes the build.

#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "Fonts.h"
#include "Palette.h"

#include <cmath>

namespace
{
// Plot geometry (pixels). Beat 0 is at plotLeft; the plot spans the box less 12 px each side.
constexpr float plotLeft = 32.0f;
constexpr float hitTop = 86.0f;
constexpr float baseline = 198.0f;
constexpr float hitAreaHeight = baseline - hitTop;  // 112
constexpr float barNumbersY = 56.0f, barNumbersHeight = 12.0f;
constexpr float rateLabelsY = 69.0f, rateLabelsHeight = 13.0f;
constexpr float pumpFullLevelY = 84.0f;  ///< the pump strip: full level here...
constexpr float pumpStripHeight = 12.0f; ///< ...fully ducked this far below
constexpr float displayCornerRadius = 5.0f;

/** Segments narrower than this get no rate label: "1/16" would not fit. */
constexpr float minimumLabelledSegment = 22.0f;
/** Above this many hits the bars narrow to 1 px so that dense builds stay readable. */
constexpr size_t narrowBarHitCount = 300;
/** A hit at 0 dB fills the hit area; every 40 dB less takes its full height off. */
constexpr float hitRangeDb = 40.0f;
constexpr float minimumHitHeight = 0.05f;  ///< of the hit area, so the quietest hit still shows
/** The deepest shading of the filter sweep, at 100 %: 45 % of the hit area. */
constexpr float filterSweepDepth = 50.4f;
/** The pitch line rises 100.8 px for 24 semitones; it starts 2 px above the baseline. */
constexpr float pitchLineBase = 196.0f;
constexpr float pitchPixelsPerSemitone = 100.8f / 24.0f;
/** The pitch label box, 52 x 14, sits 18 px above the line's right end, its right edge 6 px
    inside the plot's. */
constexpr float pitchLabelWidth = 52.0f, pitchLabelHeight = 14.0f;
constexpr float pitchLabelRightInset = 58.0f, pitchLabelAboveLine = 18.0f;

juce::Font rateLabelFont() { return makeFont (10.5f, juce::Font::bold); }
} // namespace

juce::String KestroveEditor::noteValueText (double intervalBeats)
{
    return "1/" + juce::String (juce::roundToInt (4.0 / intervalBeats));
}

void KestroveEditor::paintBuildDisplay (juce::Graphics& g) const
{
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (displayArea(), displayCornerRadius);

    paintBarGrid (g);
    paintRateLabels (g);
    paintFilterSweep (g);
    paintHits (g);
    paintPumpCurve (g);
    paintPitchSweep (g);
    paintPlayhead (g);
    paintSummary (g);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (displayArea(), displayCornerRadius, 1.0f);
}

void KestroveEditor::paintBarGrid (juce::Graphics& g) const
{
    const double lengthBeats = displayShape.lengthBeats;
    const int bars = juce::roundToInt (lengthBeats / 4.0);

    // Up to 8 bars every bar is numbered, up to 16 every second, beyond that every fourth.
    const int thinningMask = bars < 9 ? 0 : (bars <= 16 ? 1 : 3);

    g.setFont (makeFont (10.0f, juce::Font::plain));
    for (int i = 0; i <= bars; ++i)
    {
        const float x = (float) (i * 4.0 / lengthBeats) * plotWidth() + plotLeft;
        const bool major = (i & thinningMask) == 0;

        g.setColour (major ? Palette::outline : Palette::line);
        g.drawVerticalLine (juce::roundToInt (x), hitTop, baseline);

        // The closing line at the right end is drawn but not numbered.
        if (major && i < bars)
        {
            g.setColour (Palette::textDim);
            g.drawText (juce::String (i + 1), juce::Rectangle<float> (x + 3.0f, barNumbersY, 30.0f, barNumbersHeight),
                        juce::Justification::centredLeft, true);
        }
    }
}

std::vector<KestroveEditor::RateLabel> KestroveEditor::rateLabels() const
{
    const float plotRight = plotLeft + plotWidth();
    std::vector<RateLabel> labels;

    for (size_t k = 0; k < rateSegments.size(); ++k)
    {
        const float x0 = beatToX (rateSegments[k].beat);
        const float x1 = k + 1 < rateSegments.size() ? beatToX (rateSegments[k + 1].beat) : plotRight;

        if (x1 - x0 > minimumLabelledSegment)
            labels.push_back ({ noteValueText (rateSegments[k].intervalBeats),
                                juce::Rectangle<float> (x0, rateLabelsY, x1 - x0, rateLabelsHeight) });
    }

    // A smooth build has no segments: it glides from its start to its end note value.
    if (displayShape.motion == smoothMotion)
        labels.push_back ({ noteValueText (displayShape.startBeats) + juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  "))
                                + noteValueText (displayShape.endBeats),
                            juce::Rectangle<float> (plotLeft, rateLabelsY, plotWidth(), rateLabelsHeight) });

    return labels;
}

juce::Rectangle<float> KestroveEditor::rateLabelTextBounds (const RateLabel& label)
{
    constexpr float antialiasing = 1.0f;  ///< the glyphs' soft edges reach this far past their advance
    const float width = rateLabelFont().getStringWidthFloat (label.text) + 2.0f * antialiasing;
    return label.area.withSizeKeepingCentre (juce::jmin (width, label.area.getWidth()), label.area.getHeight());
}

void KestroveEditor::paintRateLabels (juce::Graphics& g) const
{
    g.setFont (rateLabelFont());
    g.setColour (Palette::text.withAlpha (0.85f));

    for (const auto& label : rateLabels())
        g.drawText (label.text, label.area, juce::Justification::centred, true);
}

void KestroveEditor::paintFilterSweep (juce::Graphics& g) const
{
    const float amount = watchedValues[watchedFilterRise] / 100.0f;
    if (std::abs (amount) <= 0.005f)
        return;

    // Low-pass darkens from the top down; high-pass thins from the baseline up.
    const bool lowPass = watchedValues[watchedFilterType] > 0.5f;
    const float y0 = lowPass ? hitTop : baseline;
    const float direction = lowPass ? filterSweepDepth : -filterSweepDepth;
    const float width = plotWidth();
    const float plotRight = plotLeft + width;

    juce::Path area;
    area.startNewSubPath (plotLeft, y0);
    for (int x = (int) plotLeft; (float) x <= plotRight + 1.0f; x += 2)
    {
        const float p = width > 0.0f ? juce::jlimit (0.0f, 1.0f, ((float) x - plotLeft) / width) : 0.0f;
        // A positive amount grows towards the end; a negative one starts full and shrinks away.
        const float f = amount >= 0.0f ? amount * p : (1.0f - p) * -amount;
        area.lineTo (juce::jmin ((float) x, plotRight), y0 + direction * f);
    }
    area.lineTo (plotRight, y0);
    area.closeSubPath();

    g.setColour (Palette::cyan.withAlpha (0.1f));
    g.fillPath (area);
}

void KestroveEditor::paintHits (juce::Graphics& g) const
{
    const float barWidth = displayHits.size() > narrowBarHitCount ? 1.0f : 2.0f;

    for (const auto& hit : displayHits)
    {
        const float x = beatToX (hit.beat);
        const float v = juce::jmin (1.0f, juce::jmax (minimumHitHeight, hit.levelDb / hitRangeDb + 1.0f));
        const float height = hitAreaHeight * v;

        // Main hits turn from cyan to pink through the build; ghost fills stand out in orange.
        g.setColour (hit.isFill ? Palette::orange : Palette::cyan.interpolatedWith (Palette::pink, hit.progress));
        g.fillRect (juce::Rectangle<float> (x - barWidth / 2.0f, baseline - height, barWidth, height));
    }
}

void KestroveEditor::paintPumpCurve (juce::Graphics& g) const
{
    const float depth = watchedValues[watchedPumpDepth] / 100.0f;
    const float width = plotWidth();
    if (! (depth > 0.0f) || width <= 0.0f)
        return;

    const int rateIndex = (int) watchedValues[watchedPumpRate];
    const double cycleBeats = 4.0 / std::pow (2.0, rateIndex + 1);
    const float punch = watchedValues[watchedPumpPunch] / 100.0f;
    const float plotRight = plotLeft + width;

    juce::Path curve;
    for (int x = (int) plotLeft; (float) x <= plotRight; ++x)
    {
        const double beat = ((float) x - plotLeft) / width * displayShape.lengthBeats;
        const float phase = (float) (std::fmod (beat, cycleBeats) / cycleBeats);

        // Full level until the punch point, a drop to 1 - depth, a smooth-step swell back by
        // half the cycle, then full level to its end.
        float level = 1.0f;
        if (phase < 0.5f && phase >= punch)
        {
            const float u = (phase - punch) / (0.5f - punch);
            level = (1.0f - depth) + depth * u * u * (3.0f - 2.0f * u);
        }

        const juce::Point<float> point ((float) x, pumpFullLevelY + pumpStripHeight * (1.0f - level));
        if (x == (int) plotLeft)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (Palette::orange.withAlpha (0.8f));
    g.strokePath (curve, juce::PathStrokeType (1.2f));
}

void KestroveEditor::paintPitchSweep (juce::Graphics& g) const
{
    const float semitones = watchedValues[watchedPitchRise];
    if (semitones == 0.0f)
        return;

    const float plotRight = plotLeft + plotWidth();
    const float endY = pitchLineBase - std::abs (semitones) * pitchPixelsPerSemitone;
    const juce::Line<float> line = semitones > 0.0f ? juce::Line<float> (plotLeft, pitchLineBase, plotRight, endY)
                                                    : juce::Line<float> (plotLeft, endY, plotRight, pitchLineBase);

    juce::Path path;
    path.startNewSubPath (line.getStart());
    path.lineTo (line.getEnd());

    const float dashes[] = { 4.0f, 3.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.2f).createDashedStroke (dashed, path, dashes, 2);
    g.setColour (Palette::text.withAlpha (0.5f));
    g.fillPath (dashed);

    const auto labelBox = pitchLabelBox();
    g.setColour (Palette::panel.withAlpha (0.85f));
    g.fillRoundedRectangle (labelBox, 3.0f);

    g.setFont (makeFont (10.5f, juce::Font::bold));
    g.setColour (Palette::text.withAlpha (0.8f));
    g.drawText ((semitones > 0.0f ? "+" : "") + juce::String (juce::roundToInt (semitones)) + " st", labelBox,
                juce::Justification::centred, true);
}

juce::Rectangle<float> KestroveEditor::pitchLabelBox() const
{
    const float semitones = watchedValues[watchedPitchRise];
    const float plotRight = plotLeft + plotWidth();
    // The line ends high on the right for a rise and on the baseline for a fall.
    const float rightY = semitones > 0.0f ? pitchLineBase - semitones * pitchPixelsPerSemitone : pitchLineBase;

    juce::Rectangle<float> box (plotRight - pitchLabelRightInset, rightY - pitchLabelAboveLine,
                                pitchLabelWidth, pitchLabelHeight);

    // A steep rise lifts the box into the rate labels' row, where it would cover the last
    // labels or run on from them as if one text: there it moves down, only as far as it must.
    for (const auto& label : rateLabels())
    {
        const auto text = rateLabelTextBounds (label);
        if (box.intersects (text))
            box.setY (text.getBottom());
    }
    return box;
}

void KestroveEditor::paintPlayhead (juce::Graphics& g) const
{
    if (! (shownProgress >= 0.0f))  // a NaN counts as no build
        return;

    const float xp = juce::jmin (shownProgress, 1.0f) * plotWidth() + plotLeft;

    g.setColour (Palette::text.withAlpha (0.05f));
    g.fillRect (juce::Rectangle<float> (plotLeft, hitTop, xp - plotLeft, hitAreaHeight));
    g.setColour (Palette::text);
    g.fillRect (juce::Rectangle<float> (xp - 1.0f, hitTop, 2.0f, hitAreaHeight));
}

void KestroveEditor::paintSummary (juce::Graphics& g) const
{
    g.setFont (makeFont (10.5f, juce::Font::plain));
    g.setColour (Palette::textDim);
    g.drawText (summaryText(), juce::Rectangle<int> (layoutWidth() - 480, 12, 250, 26),
                juce::Justification::centredRight, true);
}

juce::String KestroveEditor::summaryText() const
{
    // The processor never reports a tempo of 20 BPM or less, so the division is safe.
    const float tempo = owner.hostTempo.load();
    const double seconds = displayShape.lengthBeats * 60.0 / tempo;

    return juce::String ((int) displayHits.size()) + juce::String (juce::CharPointer_UTF8 (" hits  \xc2\xb7  "))
         + juce::String (seconds, 1) + " s @ " + juce::String (tempo) + " BPM";
}
