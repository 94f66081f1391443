// What the editor paints: the chrome, the build display (grid, labels, hits, sweeps, pump,
// playhead), the meter and the drop overlay, checked on pixels of the real editor.

#include "EditorTestSupport.h"

#include <cmath>

namespace editor_tests
{
namespace
{
constexpr int plotLeft = 32;
constexpr int plotWidth = 1312 - 64;  // 1248
constexpr int hitTop = 86;
constexpr int baseline = 198;

/** Any visible ink over the display box's panel colour. */
bool isInk (juce::Colour pixel) { return channelDistance (pixel, Palette::panel) > 40; }

int countInk (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
                ++count;
    return count;
}

/** The pixel in an area that stands out most from the panel. */
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = Palette::panel;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), Palette::panel) > channelDistance (best, Palette::panel))
                best = image.getPixelAt (x, y);
    return best;
}

/** A drawing fixture: a quiet display (no sweeps, no pump, no hits) unless a test adds them. */
struct DisplayDrawing : public EditorFixture
{
    DisplayDrawing()
    {
        setPlain ("pitchRise", 0.0f);
        setPlain ("filterRise", 0.0f);
        setPlain ("pumpDepth", 0.0f);
        setPlain ("startLevel", 0.0f);
        tick();
    }

    /** Shows exactly these hits, segments and shape, as a display computation would leave them. */
    void show (std::vector<DisplayHit> hits, std::vector<RateSegment> segments = {}, double lengthBeats = 32.0,
               int motion = 1)
    {
        editor->displayHits = std::move (hits);
        editor->rateSegments = std::move (segments);
        editor->displayShape.lengthBeats = lengthBeats;
        editor->displayShape.motion = motion;
    }

    static float beatX (double beat, double lengthBeats = 32.0)
    {
        return (float) (beat / lengthBeats) * (float) plotWidth + (float) plotLeft;
    }
};
} // namespace

TEST_F (DisplayDrawing, ChromeHasItsColoursWhereExpected)
{
    const auto image = render();

    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::background));
    EXPECT_TRUE (pixelIs (image, 700, 400, Palette::background));
    EXPECT_TRUE (pixelIs (image, 25, 150, Palette::panel));       // display box, left of the plot
    EXPECT_TRUE (pixelIs (image, 1288, 130, Palette::panel));     // display box, right of the plot
    EXPECT_TRUE (pixelIs (image, 10, 130, Palette::background));  // left of the box
    EXPECT_TRUE (pixelIs (image, 500, 404, Palette::line));       // horizontal separator
    EXPECT_TRUE (pixelIs (image, 1291, 404, Palette::line));
    EXPECT_TRUE (pixelIs (image, 1292, 404, Palette::background));
    EXPECT_TRUE (pixelIs (image, 780, 300, Palette::line));       // vertical separator
    EXPECT_TRUE (pixelIs (image, 781, 300, Palette::background));

    // The box's 1 px outline straddles its edge, half on each side.
    EXPECT_TRUE (pixelIs (image, 20, 130, Palette::panel.overlaidWith (Palette::outline.withAlpha (0.5f)), 5));

    // Section titles in their accents.
    EXPECT_TRUE (channelDistance (strongestInk (image, { 20, 214, 60, 14 }), Palette::orange) <= 12);  // RHYTHM
    EXPECT_TRUE (channelDistance (strongestInk (image, { 20, 282, 60, 14 }), Palette::orange) <= 12);  // GROOVE
    EXPECT_TRUE (channelDistance (strongestInk (image, { 800, 214, 60, 14 }), Palette::pink) <= 12);   // SOUND
    EXPECT_TRUE (channelDistance (strongestInk (image, { 20, 412, 60, 14 }), Palette::cyan) <= 12);    // BUILD
    EXPECT_TRUE (channelDistance (strongestInk (image, { 420, 412, 60, 14 }), Palette::orange) <= 12); // PUMP
    EXPECT_TRUE (channelDistance (strongestInk (image, { 684, 412, 60, 14 }), Palette::pink) <= 12);   // SNARE
    EXPECT_TRUE (channelDistance (strongestInk (image, { 20, 12, 120, 26 }), Palette::text) <= 12);    // Kestrove
    EXPECT_TRUE (channelDistance (strongestInk (image, { 1212, 12, 80, 26 }), Palette::textDim) <= 12); // Halvorine
}

TEST_F (DisplayDrawing, HitsTurnFromCyanAtTheStartToPinkAtTheEnd)
{
    setPlain ("length", 3.0f);  // the defaults' 8 bars, 1/4 to 1/32
    tick();
    ASSERT_GT (editor->displayHits.size(), 2u);

    const auto image = render();
    const auto& first = editor->displayHits.front();
    const auto& last = editor->displayHits.back();
    ASSERT_EQ (first.beat, 0.0);

    // A 0 dB hit fills the hit area from the baseline to its top.
    EXPECT_TRUE (pixelIs (image, plotLeft, baseline - 2, Palette::cyan));
    EXPECT_TRUE (pixelIs (image, plotLeft, hitTop + 1, Palette::cyan));
    EXPECT_FALSE (pixelIs (image, plotLeft, hitTop - 2, Palette::cyan));

    const int lastX = (int) std::floor (beatX (last.beat));
    EXPECT_GT (last.progress, 0.99f);
    EXPECT_TRUE (pixelIs (image, lastX, baseline - 20, Palette::cyan.interpolatedWith (Palette::pink, last.progress)));
    EXPECT_TRUE (channelDistance (image.getPixelAt (lastX, baseline - 20), Palette::pink) <= 3);
}

TEST_F (DisplayDrawing, HitHeightFollowsItsLevelDownToAFivePercentFloor)
{
    const double beat = (100.5 - plotLeft) / plotWidth * 32.0;  // a bar centred on x 100.5
    struct Case
    {
        float levelDb;
        float heightPixels;
    };

    for (const auto& c : { Case { 0.0f, 112.0f }, Case { -20.0f, 56.0f }, Case { -40.0f, 5.6f }, Case { -90.0f, 5.6f } })
    {
        show ({ { beat, c.levelDb, 0.0f, false } });
        const auto image = render();
        SCOPED_TRACE (c.levelDb);

        const int top = (int) std::ceil ((float) baseline - c.heightPixels);
        EXPECT_TRUE (pixelIs (image, 100, top, Palette::cyan));
        EXPECT_TRUE (pixelIs (image, 100, baseline - 1, Palette::cyan));
        EXPECT_FALSE (isInk (image.getPixelAt (100, top - 2)));
    }
}

TEST_F (DisplayDrawing, GhostFillsAreOrange)
{
    const double beat = (100.5 - plotLeft) / plotWidth * 32.0;
    show ({ { beat, 0.0f, 0.5f, true } });
    EXPECT_TRUE (pixelIs (render(), 100, 150, Palette::orange));
}

TEST_F (DisplayDrawing, BarsNarrowToOnePixelAboveThreeHundredHits)
{
    // One bar centred on x 100.5, the others far to the right of it.
    auto hitsWithCount = [] (size_t count)
    {
        std::vector<DisplayHit> hits { { (100.5 - plotLeft) / plotWidth * 32.0, 0.0f, 0.0f, false } };
        for (size_t i = 1; i < count; ++i)
            hits.push_back ({ 12.0 + 0.05 * (double) i, 0.0f, 0.0f, false });
        return hits;
    };

    show (hitsWithCount (300));
    auto image = render();
    EXPECT_TRUE (pixelIs (image, 100, 150, Palette::cyan));
    EXPECT_TRUE (pixelIs (image, 101, 150, Palette::panel.overlaidWith (Palette::cyan.withAlpha (0.5f)), 4));  // 2 px wide: half of each neighbour
    EXPECT_TRUE (pixelIs (image, 99, 150, Palette::panel.overlaidWith (Palette::cyan.withAlpha (0.5f)), 4));

    show (hitsWithCount (301));
    image = render();
    EXPECT_TRUE (pixelIs (image, 100, 150, Palette::cyan));
    EXPECT_TRUE (pixelIs (image, 101, 150, Palette::panel));
    EXPECT_TRUE (pixelIs (image, 99, 150, Palette::panel));
}

TEST_F (DisplayDrawing, BarNumbersThinOutForLongBuilds)
{
    struct Case
    {
        int lengthIndex;
        int bars;
        int numberedEvery;
    };

    for (const auto& c : { Case { 3, 8, 1 }, Case { 4, 16, 2 }, Case { 5, 32, 4 } })
    {
        SCOPED_TRACE (c.bars);
        setPlain ("length", (float) c.lengthIndex);
        tick();
        ASSERT_EQ (editor->displayShape.lengthBeats, 4.0 * c.bars);
        editor->displayHits.clear();  // the hits would cover the bar lines
        const auto image = render();

        for (int i = 0; i <= c.bars; ++i)
        {
            const int x = juce::roundToInt ((float) i / (float) c.bars * (float) plotWidth + (float) plotLeft);
            // Clipped to the box: past the closing line there is only the box's edge.
            const auto numberBox = juce::Rectangle<int> (x + 3, 56, 24, 12).getIntersection ({ 20, 52, 1270, 156 });
            const bool numbered = i % c.numberedEvery == 0 && i < c.bars;

            EXPECT_EQ (countInk (image, numberBox) > 0, numbered) << "bar " << i + 1;
            if (numbered)
            {
                // 10 px digits rarely cover a pixel fully, so the tolerance is wider than for captions.
                EXPECT_LE (channelDistance (strongestInk (image, numberBox), Palette::textDim), 24) << "bar " << i + 1;
            }

            // Every bar line is drawn; the numbered ones are the major lines.
            EXPECT_TRUE (pixelIs (image, x, 120, i % c.numberedEvery == 0 ? Palette::outline : Palette::line)) << "bar " << i + 1;
        }
    }
}

TEST_F (DisplayDrawing, RateLabelsOnlyOnSegmentsWiderThan22Pixels)
{
    // On 32 beats a beat is 39 px: the third segment, half a beat, is 19.5 px wide.
    show ({}, { { 0.0, 1.0 }, { 16.0, 0.5 }, { 24.0, 0.25 }, { 24.5, 0.125 } });
    const auto image = render();

    auto labelBox = [] (double fromBeat, double toBeat)
    {
        const int x0 = (int) std::ceil (beatX (fromBeat));
        const int x1 = (int) std::floor (beatX (toBeat));
        return juce::Rectangle<int> (x0, 69, x1 - x0, 13);
    };

    EXPECT_GT (countInk (image, labelBox (0.0, 16.0)), 0);
    EXPECT_GT (countInk (image, labelBox (16.0, 24.0)), 0);
    EXPECT_EQ (countInk (image, labelBox (24.0, 24.5)), 0);
    EXPECT_GT (countInk (image, labelBox (24.5, 32.0)), 0);  // the last runs to the right end
    EXPECT_TRUE (channelDistance (strongestInk (image, labelBox (0.0, 16.0)),
                                  Palette::panel.overlaidWith (Palette::text.withAlpha (0.85f))) <= 12);

    EXPECT_EQ (KestroveEditor::noteValueText (1.0), "1/4");
    EXPECT_EQ (KestroveEditor::noteValueText (0.0625), "1/64");
    EXPECT_EQ (KestroveEditor::noteValueText (4.0), "1/1");
}

TEST_F (DisplayDrawing, SmoothBuildsLabelTheirStartAndEndInTheMiddle)
{
    show ({}, {}, 32.0, 2);
    const auto image = render();
    EXPECT_GT (countInk (image, { 600, 69, 112, 13 }), 0);
    EXPECT_EQ (countInk (image, { 40, 69, 400, 13 }), 0);

    show ({}, {}, 32.0, 1);
    EXPECT_EQ (countInk (render(), { 600, 69, 112, 13 }), 0);
}

TEST_F (DisplayDrawing, FilterSweepRisesFromTheBaselineForHighPassAndHangsFromTheTopForLowPass)
{
    show ({});
    const auto shade = Palette::panel.overlaidWith (Palette::cyan.withAlpha (0.1f));
    const int nearStart = 40, nearEnd = 1270;

    // +100 % high-pass: nothing at the start, 50.4 px up from the baseline at the end.
    editor->watchedValues[KestroveEditor::watchedFilterRise] = 100.0f;
    editor->watchedValues[KestroveEditor::watchedFilterType] = 0.0f;
    auto image = render();
    EXPECT_TRUE (pixelIs (image, nearEnd, baseline - 5, shade, 2));
    EXPECT_TRUE (pixelIs (image, nearEnd, baseline - 48, shade, 2));
    EXPECT_TRUE (pixelIs (image, nearEnd, baseline - 53, Palette::panel, 1));
    EXPECT_TRUE (pixelIs (image, nearStart, baseline - 3, Palette::panel, 1));
    EXPECT_TRUE (pixelIs (image, nearEnd, hitTop + 3, Palette::panel, 1));

    // -100 % low-pass: hangs 50.4 px from the top at the start and closes to nothing.
    editor->watchedValues[KestroveEditor::watchedFilterRise] = -100.0f;
    editor->watchedValues[KestroveEditor::watchedFilterType] = 1.0f;
    image = render();
    EXPECT_TRUE (pixelIs (image, nearStart, hitTop + 3, shade, 2));
    EXPECT_TRUE (pixelIs (image, nearStart, hitTop + 48, shade, 2));
    EXPECT_TRUE (pixelIs (image, nearStart, hitTop + 53, Palette::panel, 1));
    EXPECT_TRUE (pixelIs (image, nearEnd, hitTop + 3, Palette::panel, 1));
    EXPECT_TRUE (pixelIs (image, nearStart, baseline - 3, Palette::panel, 1));

    // Half a percent or less draws nothing.
    editor->watchedValues[KestroveEditor::watchedFilterRise] = 0.5f;
    image = render();
    EXPECT_TRUE (pixelIs (image, nearStart, hitTop + 3, Palette::panel, 0));
}

TEST_F (DisplayDrawing, PumpCurveDipsAtEachCycleStartAndIsAbsentWithoutDepth)
{
    show ({});
    editor->watchedValues[KestroveEditor::watchedPumpDepth] = 100.0f;
    editor->watchedValues[KestroveEditor::watchedPumpPunch] = 0.0f;
    editor->watchedValues[KestroveEditor::watchedPumpRate] = 1.0f;  // 1/4: one beat, 39 px

    auto image = render();
    // Cycle 2 starts at x 71: fully ducked (y 96) right there, full level (y 84) from half way.
    EXPECT_GT (countInk (image, { 72, 94, 3, 4 }), 0);
    EXPECT_EQ (countInk (image, { 72, 82, 3, 4 }), 0);
    EXPECT_GT (countInk (image, { 95, 82, 6, 4 }), 0);
    EXPECT_EQ (countInk (image, { 95, 92, 6, 6 }), 0);

    // A 1.2 px line covers no pixel fully; its strongest pixel still reads orange.
    const auto ink = strongestInk (image, { 95, 82, 6, 4 });
    EXPECT_TRUE (ink.getRed() > ink.getGreen() && ink.getGreen() > ink.getBlue()) << ink.toDisplayString (false);

    editor->watchedValues[KestroveEditor::watchedPumpDepth] = 0.0f;
    image = render();
    EXPECT_EQ (countInk (image, { 40, 80, 60, 18 }), 0);
}

TEST_F (DisplayDrawing, PitchSweepRisesOrFallsWithItsSign)
{
    show ({});
    const juce::Rectangle<int> lowStart (33, 192, 30, 7), highStart (33, 141, 30, 8);
    const juce::Rectangle<int> lowEnd (1240, 192, 30, 7), highEnd (1240, 141, 30, 8);

    editor->watchedValues[KestroveEditor::watchedPitchRise] = 12.0f;
    auto image = render();
    EXPECT_GT (countInk (image, lowStart), 0);
    EXPECT_EQ (countInk (image, highStart), 0);
    EXPECT_GT (countInk (image, { 1222, 128, 52, 14 }), 0);  // "+12 st" above the right end (145.6)

    editor->watchedValues[KestroveEditor::watchedPitchRise] = -12.0f;
    image = render();
    EXPECT_GT (countInk (image, highStart), 0);
    EXPECT_EQ (countInk (image, lowStart), 0);
    EXPECT_EQ (countInk (image, highEnd), 0);
    EXPECT_GT (countInk (image, { 1222, 178, 52, 14 }), 0);  // "-12 st" above the right end (196)

    editor->watchedValues[KestroveEditor::watchedPitchRise] = 0.0f;
    image = render();
    EXPECT_EQ (countInk (image, lowStart) + countInk (image, highStart) + countInk (image, lowEnd), 0);
}

TEST_F (DisplayDrawing, PitchLabelNeverCoversARateLabel)
{
    // The label box is 52 x 14, 18 px above the line's right end and 6 px inside the plot's:
    // where that is clear of every rate label's text it stays; otherwise it moves straight
    // down to just below the labels' row (y 82). Swept over the extreme rises and falls and
    // the extreme lengths, rates and motions.
    const float defaultLeft = (float) (plotLeft + plotWidth - 58);
    constexpr float rowBottom = 69.0f + 13.0f;
    int moved = 0;

    for (const float semitones : { 24.0f, 23.0f, 22.0f, 19.0f, 12.0f, 1.0f, -24.0f })
        for (const float length : { 0.0f, 3.0f, 4.0f, 5.0f })       // 1, 8, 16, 32 bars
            for (const float startRate : { 0.0f, 2.0f, 4.0f })      // 1/1, 1/4, 1/16
                for (const float endRate : { 0.0f, 2.0f, 3.0f })    // 1/8, 1/32, 1/64
                    for (const float motion : { 0.0f, 1.0f, 2.0f }) // even, halving, smooth
                    {
                        setPlain ("pitchRise", semitones);
                        setPlain ("length", length);
                        setPlain ("startRate", startRate);
                        setPlain ("endRate", endRate);
                        setPlain ("motion", motion);
                        tick();

                        const auto where = juce::String (semitones) + " st, length " + juce::String (length) + ", rates "
                                         + juce::String (startRate) + " to " + juce::String (endRate) + ", motion "
                                         + juce::String (motion);
                        const float lineEnd = semitones > 0.0f ? 196.0f - semitones * 4.2f : 196.0f;
                        const juce::Rectangle<float> laidOut (defaultLeft, lineEnd - 18.0f, 52.0f, 14.0f);
                        const auto box = editor->pitchLabelBox();

                        bool laidOutIsClear = true;
                        for (const auto& label : editor->rateLabels())
                        {
                            const auto text = KestroveEditor::rateLabelTextBounds (label);
                            EXPECT_FALSE (box.intersects (text)) << where << ": covers " << label.text;
                            laidOutIsClear = laidOutIsClear && ! laidOut.intersects (text);
                        }

                        // Within a rounding of the float geometry.
                        const auto expected = laidOutIsClear ? laidOut : laidOut.withY (rowBottom);
                        EXPECT_TRUE (box.getTopLeft().getDistanceFrom (expected.getTopLeft()) < 0.01f
                                     && box.getWidth() == expected.getWidth() && box.getHeight() == expected.getHeight())
                            << where << ": box at " << box.toString() << ", expected " << expected.toString();
                        moved += laidOutIsClear ? 0 : 1;
                    }

    // The sweep includes builds whose last labels the laid-out box would cover.
    EXPECT_GT (moved, 0);
}

TEST_F (DisplayDrawing, AtTheHighestRiseTheRateLabelsRowIsLeftUntouched)
{
    // "Long Uplift 16" ends on 1/32 and 1/64 right under the box's laid-out place at +24 st:
    // the row of rate labels must look exactly as it does with no pitch label at all.
    processor->setCurrentProgram (2);
    setPlain ("filterRise", 0.0f);
    setPlain ("pitchRise", 0.0f);
    tick();
    const auto withoutLabel = render();

    setPlain ("pitchRise", 24.0f);
    tick();
    const auto withLabel = render();

    const juce::Rectangle<int> row (plotLeft, 69, plotWidth, 13);
    int differing = 0;
    for (int y = row.getY(); y < row.getBottom(); ++y)
        for (int x = row.getX(); x < row.getRight(); ++x)
            if (withLabel.getPixelAt (x, y) != withoutLabel.getPixelAt (x, y))
                ++differing;
    EXPECT_EQ (differing, 0);

    // The label is still drawn, below the row, at the right end.
    EXPECT_GT (countInk (withLabel, { plotLeft + plotWidth - 58, 82, 52, 14 }), 0);
}

TEST_F (DisplayDrawing, PlayheadStandsAtTheBuildsProgress)
{
    show ({});
    struct Case
    {
        float progress;
        int column;  ///< the first of its two columns; -1 for none
    };

    for (const auto& c : { Case { 0.5f, 655 }, Case { 0.25f, 343 }, Case { 1.5f, 1279 }, Case { -1.0f, -1 } })
    {
        SCOPED_TRACE (c.progress);
        processor->buildProgress = c.progress;
        tick();
        EXPECT_EQ (editor->shownProgress, c.progress);
        const auto image = render();

        if (c.column < 0)
        {
            EXPECT_EQ (countPixels (image, { plotLeft, 100, plotWidth, 1 }, Palette::text, 3), 0);
            continue;
        }

        EXPECT_TRUE (pixelIs (image, c.column, 150, Palette::text));
        EXPECT_TRUE (pixelIs (image, c.column + 1, 150, Palette::text));
        EXPECT_FALSE (pixelIs (image, c.column + 2, 150, Palette::text, 40));
        EXPECT_FALSE (pixelIs (image, c.column - 1, 150, Palette::text, 40));
        // The elapsed part is faintly lit, the rest is not.
        EXPECT_TRUE (pixelIs (image, c.column - 10, 150, Palette::panel.overlaidWith (Palette::text.withAlpha (0.05f)), 1));
        if (c.column + 10 < plotLeft + plotWidth)
        {
            EXPECT_TRUE (pixelIs (image, c.column + 10, 150, Palette::panel, 0));
        }
    }
}

TEST_F (DisplayDrawing, MeterBarIsAQuarterWideAtMinus3AndFullAtMinus20)
{
    const auto bar = Palette::panel.overlaidWith (Palette::pink.withAlpha (0.55f));
    struct Case
    {
        float reductionDb;
        int barEndsBefore;  ///< x of the first pixel past the bar
        const char* text;
    };

    // The meter runs from x 1220, 68 px for 12 dB.
    for (const auto& c : { Case { 0.0f, 1220, "GR 0.0 dB" }, Case { -3.0f, 1237, "GR 3.0 dB" }, Case { -20.0f, 1288, "GR 20.0 dB" } })
    {
        SCOPED_TRACE (c.reductionDb);
        processor->gainReductionDb = c.reductionDb;
        editor->shownGainReduction = 0.0f;
        tick();
        EXPECT_EQ (editor->shownGainReduction, c.reductionDb);
        EXPECT_EQ (editor->meterText(), c.text);

        const auto image = render();
        const int row = 555;  // above the text, below the rounded corners
        if (c.barEndsBefore > 1224)
        {
            EXPECT_TRUE (pixelIs (image, 1225, row, bar, 3));
            EXPECT_TRUE (pixelIs (image, c.barEndsBefore - 2, row, bar, 3));
        }
        if (c.barEndsBefore < 1284)
        {
            EXPECT_TRUE (pixelIs (image, c.barEndsBefore + 1, row, Palette::panel));
            EXPECT_TRUE (pixelIs (image, 1283, row, Palette::panel));
        }
        EXPECT_TRUE (pixelIs (image, 1218, row, Palette::background));
        EXPECT_TRUE (channelDistance (strongestInk (image, { 1230, 558, 50, 12 }), Palette::text) <= 12);
    }
}

TEST_F (DisplayDrawing, SummaryCountsHitsAndTimesTheBuildAtTheHostTempo)
{
    show (std::vector<DisplayHit> (80), {}, 32.0);
    processor->hostTempo = 140.0f;
    EXPECT_EQ (editor->summaryText(), juce::String (juce::CharPointer_UTF8 ("80 hits  \xc2\xb7  13.7 s @ 140 BPM")));

    processor->hostTempo = 128.5f;
    show (std::vector<DisplayHit> (3), {}, 4.0);
    EXPECT_EQ (editor->summaryText(), juce::String (juce::CharPointer_UTF8 ("3 hits  \xc2\xb7  1.9 s @ 128.5 BPM")));

    processor->hostTempo = 120.0f;
    EXPECT_EQ (editor->summaryText(), juce::String (juce::CharPointer_UTF8 ("3 hits  \xc2\xb7  2.0 s @ 120 BPM")));

    EXPECT_TRUE (channelDistance (strongestInk (render(), { 832, 12, 250, 26 }), Palette::textDim) <= 12);
}

TEST_F (DisplayDrawing, DropOverlayShowsOnlyWhileDragging)
{
    const juce::StringArray files { "/tmp/snare.wav" };
    const auto tint = Palette::background.overlaidWith (Palette::pink.withAlpha (0.12f));

    auto image = render();
    EXPECT_TRUE (pixelIs (image, 1, 300, Palette::background));
    EXPECT_TRUE (pixelIs (image, 10, 300, Palette::background));

    editor->fileDragEnter (files, 10, 10);
    EXPECT_TRUE (editor->dragHighlight);
    image = render();
    EXPECT_TRUE (pixelIs (image, 1, 300, Palette::pink));     // 3 px frame
    EXPECT_TRUE (pixelIs (image, 1310, 300, Palette::pink));
    EXPECT_TRUE (pixelIs (image, 10, 300, tint, 2));          // tinted background
    EXPECT_GT (countPixels (image, { 500, 280, 312, 30 }, Palette::pink, 3), 20);  // the message, centred

    editor->fileDragExit (files);
    EXPECT_FALSE (editor->dragHighlight);
    image = render();
    EXPECT_TRUE (pixelIs (image, 1, 300, Palette::background));
    EXPECT_TRUE (pixelIs (image, 10, 300, Palette::background));
}
} // namespace editor_tests
