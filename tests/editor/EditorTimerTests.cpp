// The editor's 30 Hz poll: what makes it recompute the display, how the meter moves, and how
// Preview, the program box and Clear follow the processor.

#include "EditorTestSupport.h"

#include <cmath>
#include <limits>

namespace editor_tests
{
namespace
{
/** Marks the display as stale, so that a test can tell whether the timer recomputed it. */
void markDisplayStale (KestroveEditor& editor)
{
    // A length of -1 is the marker: a recompute replaces it with a real length, while a tick that
    // skips the work leaves it.
    editor.displayHits.clear();
    editor.rateSegments.clear();
    editor.displayShape.lengthBeats = -1.0;
}

// Means something only after markDisplayStale(), since a display computed earlier also has a
// positive length.
bool displayWasRecomputed (const KestroveEditor& editor) { return editor.displayShape.lengthBeats > 0.0; }

/** A processor that counts program selections, to tell the host's from the editor's. */
struct CountingProcessor : public KestroveProcessor
{
    // Virtual, so selections the editor makes through its KestroveProcessor reference are counted
    // too, and still take effect.
    void setCurrentProgram (int index) override
    {
        ++selections;
        KestroveProcessor::setCurrentProgram (index);
    }

    int selections = 0;
};
} // namespace

TEST_F (EditorFixture, ConstructionRanOneTimerStepAndStartedTheTimer)
{
    // No tick() comes before these checks, so the values can only come from the editor's
    // construction.
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 1000 / 30);

    // The default build: 8 bars of halving steps, 80 hits in four note values.
    EXPECT_EQ (editor->displayShape.lengthBeats, 32.0);
    // The total fits a rate that doubles over 16, 8, 4 and 4 beats, starting at one hit a beat: 16
    // + 16 + 16 + 32 = 80.
    EXPECT_EQ (editor->displayHits.size(), 80u);
    ASSERT_EQ (editor->rateSegments.size(), 4u);
    EXPECT_NEAR (editor->rateSegments[1].beat, 16.0, 0.01);

    for (size_t i = 0; i < editor->watchedValues.size(); ++i)
        EXPECT_EQ (editor->watchedValues[i], plain (KestroveEditor::watchedParameterIds[i])) << KestroveEditor::watchedParameterIds[i];
    // -1 is the progress shown while no build is running.
    EXPECT_EQ (editor->shownProgress, -1.0f);
    EXPECT_EQ (editor->statusKey, "0");
}

TEST_F (EditorFixture, EachOfTheSixteenWatchedParametersRecomputesTheDisplay)
{
    // The order must be that of watchedParameterIds, because one index serves both lists. Each
    // value must also differ from the parameter's current one, or the tick would see no change.
    const std::pair<const char*, float> changes[] = {
        { "length", 4.0f },     { "startRate", 1.0f }, { "endRate", 3.0f },    { "motion", 0.0f },
        { "curve", 30.0f },     { "startLevel", -3.0f }, { "pitchRise", 5.0f }, { "filterRise", -20.0f },
        { "filterType", 1.0f }, { "pumpDepth", 40.0f }, { "pumpRate", 2.0f },  { "pumpPunch", 20.0f },
        { "fills", 50.0f },     { "skips", 25.0f },    { "variation", 9.0f },  { "altLevel", -9.0f },
    };
    // An ASSERT, because the loop indexes the editor's lists by the size of this table.
    ASSERT_EQ (std::size (changes), KestroveEditor::watchedParameterIds.size());

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        const auto& [id, value] = changes[i];
        EXPECT_STREQ (KestroveEditor::watchedParameterIds[i], id);

        // Marked again for each parameter, so a recompute caused by the one before cannot pass for
        // this one. Earlier changes stay set.
        markDisplayStale (*editor);
        setPlain (id, value);
        tick();
        EXPECT_TRUE (displayWasRecomputed (*editor)) << id;
        EXPECT_EQ (editor->watchedValues[i], value) << id;

        // Nothing moved since: the next tick leaves the lists alone.
        markDisplayStale (*editor);
        tick();
        EXPECT_FALSE (displayWasRecomputed (*editor)) << id << " recomputed again without a change";
    }
}

TEST_F (EditorFixture, ParametersTheDisplayDoesNotShowNeverRecomputeIt)
{
    for (const auto& [id, value] : { std::pair<const char*, float> { "tune", 5.0f }, { "space", 80.0f },
                                     { "snareType", 3.0f }, { "output", -6.0f }, { "decay", 400.0f },
                                     { "trigger", 1.0f }, { "keyTrack", 1.0f } })
    {
        // The changes add up here as well, so each tick sees just one new value.
        markDisplayStale (*editor);
        setPlain (id, value);
        tick();
        EXPECT_FALSE (displayWasRecomputed (*editor)) << id;
    }
}

TEST_F (EditorFixture, AnUnreadableWatchedValueCountsAsAChange)
{
    // NaN is unequal to every number, so a plain inequality test sees a change, while a test for a
    // difference above some threshold would not. Index 3 is "motion".
    editor->watchedValues[3] = std::numeric_limits<float>::quiet_NaN();
    markDisplayStale (*editor);
    tick();
    EXPECT_TRUE (displayWasRecomputed (*editor));
    // Fails if the NaN were still stored, since NaN equals nothing.
    EXPECT_EQ (editor->watchedValues[3], plain ("motion"));
}

TEST_F (EditorFixture, RecomputedDisplayMatchesTheNewSettings)
{
    setPlain ("motion", 0.0f);  // even steps: 8 + 16 + 32 + 64 main hits
    tick();
    // Each of the four rates now gets 8 of the 32 beats, at 1, 2, 4 and 8 hits a beat, which makes
    // 120 instead of 80.
    EXPECT_EQ (editor->displayHits.size(), 120u);

    setPlain ("motion", 2.0f);  // smooth: no segments
    tick();
    EXPECT_TRUE (editor->rateSegments.empty());
    EXPECT_EQ (editor->displayShape.motion, 2);
}

TEST_F (EditorFixture, MeterShowsDeeperReductionAtOnceAndRecoversBy15PercentATick)
{
    // No audio is processed in this test, so the value written here stays until the test changes
    // it.
    processor->gainReductionDb = -6.0f;
    tick();
    EXPECT_EQ (editor->shownGainReduction, -6.0f);

    processor->gainReductionDb = 0.0f;
    float previous = editor->shownGainReduction;
    tick();
    // Recovery is gradual where the drop was immediate: the first step goes from -6 to -5.1 dB.
    EXPECT_NEAR (editor->shownGainReduction, -6.0f * 0.85f, 1e-5f);

    // Each tick closes 15 % of the gap until a step would be 0.05 dB or less.
    for (int i = 0; i < 200; ++i)
    {
        previous = editor->shownGainReduction;
        tick();
        // An unchanged value means the meter has come to rest. This check comes before the 15 %
        // one, which would not hold for that tick.
        if (editor->shownGainReduction == previous)
            break;
        EXPECT_NEAR (editor->shownGainReduction, previous * 0.85f, 1e-5f);
    }

    const float resting = editor->shownGainReduction;
    // Steps end once 15 % of the remaining gap is at most 0.05 dB, so at a gap of 0.333 dB or
    // less. The last step started above that, so the rest lies beyond 0.333 * 0.85 = 0.283 dB.
    // From -6 dB it takes 18 ticks to reach about -0.32 dB.
    EXPECT_GE (resting, -0.34f);
    EXPECT_LE (resting, -0.28f);
    EXPECT_GT (-resting * 0.15f, 0.0f);
    EXPECT_LE (-resting * 0.15f, 0.05f);

    // More ticks must not let the meter creep on towards zero.
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ (editor->shownGainReduction, resting);

    // A new target moves it again.
    processor->gainReductionDb = -1.0f;
    // -1 dB is deeper than the resting value, so the meter jumps there without easing.
    tick();
    EXPECT_EQ (editor->shownGainReduction, -1.0f);
}

TEST_F (EditorFixture, MeterIgnoresMovesOfAtMostFiveHundredthsOfADecibel)
{
    processor->gainReductionDb = -0.04f;
    tick();
    EXPECT_EQ (editor->shownGainReduction, 0.0f);

    // The move is measured from the shown 0 dB, not from the ignored -0.04 dB. Against the latter
    // it would be only 0.02 dB and would be ignored too.
    processor->gainReductionDb = -0.06f;
    tick();
    EXPECT_EQ (editor->shownGainReduction, -0.06f);
}

TEST_F (EditorFixture, PreviewRequestsAStartOrAStopAndFollowsTheAudioThread)
{
    auto& button = editor->previewButton;

    // Calling the handler directly runs the click's action without JUCE's own button handling.
    // Request 1 asks for a start, 2 for a stop.
    button.onClick();
    EXPECT_EQ (processor->previewRequest.load(), 1);
    EXPECT_FALSE (button.getToggleState());  // nothing changes until the audio thread answers

    // The test plays the audio thread's part: it takes the request and reports the preview as
    // running.
    processor->previewRequest = 0;
    processor->previewActive = true;
    tick();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (button.getButtonText(), "Stop");

    button.onClick();
    EXPECT_EQ (processor->previewRequest.load(), 2);

    // The request still reads 2 here, so the button goes back because of previewActive alone.
    processor->previewActive = false;
    tick();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (button.getButtonText(), "Preview");
}

TEST_F (EditorFixture, ThePlayheadFollowsBuildProgress)
{
    processor->buildProgress = 0.3f;
    tick();
    EXPECT_EQ (editor->shownProgress, 0.3f);

    processor->buildProgress = -1.0f;
    tick();
    EXPECT_EQ (editor->shownProgress, -1.0f);
}

TEST (EditorProgramBox, FollowsAHostProgramChangeWithoutSelectingItAgain)
{
    // Not the fixture, which makes a plain KestroveProcessor. Declared before the editor, so it
    // outlives it.
    CountingProcessor processor;
    KestroveEditor editor (processor);
    EXPECT_EQ (editor.presetBar.box.getText(), "Classic Trance 8");

    processor.setCurrentProgram (8);  // the host picks "Dark Opener 8"
    // Exactly 1 also shows that constructing the editor selected no program.
    ASSERT_EQ (processor.selections, 1);
    EXPECT_EQ (editor.presetBar.box.getText(), "Classic Trance 8");  // shows only on the next tick

    editor.timerCallback();
    EXPECT_EQ (editor.presetBar.box.getText(), "Dark Opener 8");
    // Updating the box must not count as a choice, or each host change would be sent back as a
    // second selection.
    EXPECT_EQ (processor.selections, 1);

    // A choice in the menu is a selection of its own.
    editor.presetBar.menuItemChosen (PresetBar::firstProgramItem + 2);
    // Menu ids start at firstProgramItem, so the item two above it is program 2.
    EXPECT_EQ (processor.selections, 2);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    // The tick after a menu choice must not select the program again either.
    editor.timerCallback();
    EXPECT_EQ (processor.selections, 2);
}

TEST_F (EditorFixture, ClearIsEnabledExactlyWhileTheProcessorNamesASample)
{
    EXPECT_FALSE (editor->clearButton.isEnabled());

    const auto folder = scratchFolder ("clear-enabled");
    const auto file = writeWav (folder.getChildFile ("snare.wav"));
    ASSERT_EQ (processor->loadSample (file), "");
    // The button is checked after a tick, which lets the editor see the processor's new state.
    tick();
    EXPECT_EQ (processor->sampleDisplayName(), "snare.wav");
    EXPECT_TRUE (editor->clearButton.isEnabled());

    processor->clearSample();
    tick();
    EXPECT_FALSE (editor->clearButton.isEnabled());
}

TEST_F (EditorFixture, StatusKeyChangesWithTheSampleAndTheSnareType)
{
    EXPECT_EQ (editor->statusKey, "0");

    setPlain ("snareType", 6.0f);
    // Marked after the change and before the tick, to show that a new status key alone leaves the
    // display lists untouched.
    markDisplayStale (*editor);
    tick();
    EXPECT_EQ (editor->statusKey, "6");
    EXPECT_FALSE (displayWasRecomputed (*editor));

    const auto folder = scratchFolder ("status-key");
    ASSERT_EQ (processor->loadSample (writeWav (folder.getChildFile ("crack.wav"))), "");
    tick();
    // The key is the sample's name followed by the snare type, still 6 from above. With no sample
    // it is the type alone.
    EXPECT_EQ (editor->statusKey, "crack.wav6");
}
} // namespace editor_tests
