// The editor's controls: where each one sits, what it says, and that each is bound to its
// parameter in both directions.

#include "EditorTestSupport.h"

#include "editor/KestroveLookAndFeel.h"

namespace editor_tests
{
namespace
{
// One row of expected geometry. The pointer refers to a member of the editor and owns nothing, so
// a table is valid only while its editor lives; the name is there for failure messages.
struct PlacedComponent
{
    juce::String name;
    const juce::Component* component;
    juce::Rectangle<int> bounds;
};

/** Every placed control and caption with the rectangle it must have at W = 1312. */
std::vector<PlacedComponent> layoutTable (const KestroveEditor& e)
{
    // Written out instead of read from the editor, so that a wrong editor width cannot shift the
    // expected positions along with the real ones.
    constexpr int w = 1312;
    // Rectangles are x, y, width, height in canvas pixels. Terms with w / 2 hang from the centre
    // and terms with w from the right edge: clearButton starts at 1056 and is 1312 - 1076 = 236
    // wide, so it ends at 1292, 20 short of the edge. A caption shares its knob's centre though it
    // is wider: DEPTH is 502 + 42 = 544 and its knob 506 + 38 = 544.
    std::vector<PlacedComponent> table {
        { "presetBar", &e.presetBar, { w / 2 - 180, 13, 240, 26 } },
        { "previewButton", &e.previewButton, { w / 2 + 70, 13, 90, 26 } },
        { "curve caption", &e.curveKnob.caption, { 660, 226, 100, 14 } },
        { "curve knob", &e.curveKnob.slider, { 675, 240, 70, 76 } },
        { "TYPE caption", &e.snareTypeChoice.caption, { 800, 232, 160, 14 } },
        { "TYPE box", &e.snareTypeChoice.box, { 800, 248, 160, 26 } },
        { "loadButton", &e.loadButton, { 970, 248, 80, 26 } },
        { "clearButton", &e.clearButton, { 1056, 248, w - 1076, 26 } },
        { "filter-type box", &e.filterTypeChoice.box, { 166, 552, 88, 22 } },
        { "RATE caption", &e.pumpRateChoice.caption, { 420, 430, 80, 14 } },
        { "RATE box", &e.pumpRateChoice.box, { 420, 468, 80, 26 } },
        { "DEPTH caption", &e.pumpKnobs[0].caption, { 502, 430, 84, 14 } },
        { "DEPTH knob", &e.pumpKnobs[0].slider, { 506, 446, 76, 100 } },
        { "PUNCH caption", &e.pumpKnobs[1].caption, { 578, 430, 84, 14 } },
        { "PUNCH knob", &e.pumpKnobs[1].slider, { 582, 446, 76, 100 } },
        { "keyTrackButton", &e.keyTrackButton, { w - 626, 552, 72, 22 } },
        { "monoButton", &e.monoButton, { w - 398, 552, 72, 22 } },
    };

    // The rhythm boxes step by 128 and are 120 wide, which leaves gaps of 8; the last one spans
    // 532 to 652, just before the curve caption at 660. The build knobs step by their own width of
    // 76, so they touch, and the last ends at 400, before the pump column at 420.
    for (int i = 0; i < 5; ++i)
    {
        table.push_back ({ "rhythm caption " + juce::String (i), &e.rhythmChoices[(size_t) i].caption, { 20 + 128 * i, 232, 120, 14 } });
        table.push_back ({ "rhythm box " + juce::String (i), &e.rhythmChoices[(size_t) i].box, { 20 + 128 * i, 248, 120, 26 } });
        table.push_back ({ "build caption " + juce::String (i), &e.buildKnobs[(size_t) i].caption, { 16 + 76 * i, 430, 84, 14 } });
        table.push_back ({ "build knob " + juce::String (i), &e.buildKnobs[(size_t) i].slider, { 20 + 76 * i, 446, 76, 100 } });
    }
    // The groove knobs use the build knobs' step of 76 but are 64 wide, so they start 6 further
    // right to keep the same centres: 26 + 32 = 58 and 20 + 38 = 58 for the first of each.
    for (int i = 0; i < 4; ++i)
    {
        table.push_back ({ "groove caption " + juce::String (i), &e.grooveKnobs[(size_t) i].caption, { 16 + 76 * i, 300, 84, 14 } });
        table.push_back ({ "groove knob " + juce::String (i), &e.grooveKnobs[(size_t) i].slider, { 26 + 76 * i, 314, 64, 80 } });
    }
    // Counted from the right edge: the first knob starts at 1312 - 628 = 684 and the eighth at 684
    // + 532 = 1216, ending at 1292. Moving one of these offsets means moving the caption's by the
    // same amount, or the two centres part.
    for (int i = 0; i < 8; ++i)
    {
        table.push_back ({ "snare caption " + juce::String (i), &e.snareKnobs[(size_t) i].caption, { w - 632 + 76 * i, 430, 84, 14 } });
        table.push_back ({ "snare knob " + juce::String (i), &e.snareKnobs[(size_t) i].slider, { w - 628 + 76 * i, 446, 76, 100 } });
    }
    return table;
}

// What one knob must show and which parameter it drives. Rows are matched to controls by position
// in a second array, not by the id.
struct KnobCase
{
    const char* parameterId;
    const char* caption;
    juce::Colour fill;
    const char* tooltip;  ///< empty for none
    float plainTarget;    ///< a legal value away from the default
};

// As KnobCase, for a drop-down. The target is a zero-based parameter index, whereas the box's item
// ids start at 1.
struct ChoiceCase
{
    const char* parameterId;
    const char* caption;
    const char* tooltip;
    int indexTarget;
};
} // namespace

TEST_F (EditorFixture, WindowOpensAt1312By588)
{
    // Other sizes are this layout zoomed (EditorZoomTests); with no size chosen, it is 100 %.
    EXPECT_EQ (editor->getWidth(), 1312);
    EXPECT_EQ (editor->getHeight(), 588);
    EXPECT_EQ (editor->zoomPercent, 100.0f);
    // The same 684 at which the first snare knob starts in the layout table; the column helpers
    // and the placed controls have to agree.
    EXPECT_EQ (editor->snareColumnX(), 1312 - 628);
    EXPECT_EQ (editor->pumpColumnX(), 420);
    EXPECT_EQ (editor->displayArea(), juce::Rectangle<float> (20.0f, 52.0f, 1272.0f, 156.0f));
    // In line with the eighth snare knob above it: both start at 1216 and are 76 wide.
    EXPECT_EQ (editor->meterArea(), juce::Rectangle<int> (1216, 552, 76, 22));
    EXPECT_EQ (editor->statusArea(), juce::Rectangle<int> (800, 286, 492, 40));
    // The display area grown by 2 pixels on each side: 20 - 2 = 18, 52 - 2 = 50, 1272 + 4 = 1276
    // and 156 + 4 = 160. A playhead drawn at the very edge is then still inside the repainted
    // part.
    EXPECT_EQ (editor->playheadRepaintArea(), juce::Rectangle<int> (18, 50, 1276, 160));
}

TEST_F (EditorFixture, TheLayoutLivesOnACanvasThatCoversTheWindow)
{
    // The window's own size is the canvas's; the canvas is what paints, so it is opaque.
    EXPECT_EQ (editor->canvas.getParentComponent(), editor.get());
    // Holds at 100 %, where layout pixels and window pixels are the same.
    EXPECT_EQ (editor->canvas.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->layoutWidth(), 1312);
    EXPECT_TRUE (editor->canvas.isVisible());
    // An opaque component promises to fill its whole area, so the framework does not draw what
    // lies behind it. If the canvas stopped painting some part, stale pixels could remain there.
    EXPECT_TRUE (editor->canvas.isOpaque());
}

TEST_F (EditorFixture, EveryControlAndCaptionSitsWhereTheLayoutPutsIt)
{
    for (const auto& placed : layoutTable (*editor))
    {
        EXPECT_EQ (placed.component->getBounds(), placed.bounds) << placed.name;
        // This reads the component's own flag, so it works without a window on the screen.
        EXPECT_TRUE (placed.component->isVisible()) << placed.name;
        // Bounds are relative to the parent, so the rectangles in the table mean what they say
        // only when the parent is the canvas itself.
        EXPECT_EQ (placed.component->getParentComponent(), &editor->canvas) << placed.name;
    }

    // The preset box keeps the program box's place; the arrows sit to its left.
    constexpr int w = 1312;
    // The box and the arrows are children of the preset bar, so their own bounds count from the
    // bar's corner. Converted to the canvas, the bar starts at 476, the arrows at 476 and 506, and
    // the box at 536; the box ends at 716, as the bar does.
    const auto inCanvas = [this] (const juce::Component& c) { return editor->canvas.getLocalArea (&c, c.getLocalBounds()); };
    EXPECT_EQ (inCanvas (editor->presetBar.box), juce::Rectangle<int> (w / 2 - 120, 13, 180, 26));
    EXPECT_EQ (inCanvas (editor->presetBar.previousButton), juce::Rectangle<int> (w / 2 - 180, 13, 26, 26));
    EXPECT_EQ (inCanvas (editor->presetBar.nextButton), juce::Rectangle<int> (w / 2 - 150, 13, 26, 26));
}

TEST_F (EditorFixture, KnobsCarryTheirCaptionColourTooltipAndParameterBothWays)
{
    // The order is curve, four groove knobs, five build knobs, eight snare knobs and two pump
    // knobs, 20 in all. It must match the pointer array below row for row.
    const KnobCase cases[] = {
        { "curve", "CURVE", Palette::orange, "Negative: speeds up early. Positive: holds back, then rushes at the end", 40.0f },
        { "fills", "FILLS", Palette::orange, "Extra ghost hits half way between the main ones, mostly leading into the next bar", 55.0f },
        { "skips", "SKIPS", Palette::orange, "Drops some hits to leave gaps (never a bar's first hit)", 30.0f },
        { "variation", "VARIATION", Palette::orange, "Picks a different pattern of fills and skips", 7.0f },
        { "altLevel", "ALT LEVEL", Palette::orange, "Level of every second hit, for an alternating accent", -6.0f },
        { "startLevel", "START LEVEL", Palette::cyan, "Level of the first hits; the build rises to full level", -24.0f },
        { "pitchRise", "PITCH SWEEP", Palette::cyan, "How far the snare pitch moves by the end of the build: up (+) or down (-)", -7.0f },
        { "filterRise", "FILTER SWEEP", Palette::cyan, "+ : the filter closes in as the build rises.  - : starts filtered and opens up to full", -80.0f },
        { "space", "SPACE", Palette::cyan, "Reverb that swells in towards the end", 60.0f },
        { "width", "WIDTH", Palette::cyan, "Stereo spread that opens up as it builds", 80.0f },
        { "tune", "TUNE", Palette::pink, "", 5.0f },
        { "colour", "COLOUR", Palette::pink, "Darker (-) or brighter (+). On a sample: low-pass below 0, high-pass above", -30.0f },
        { "snap", "SNAP", Palette::pink, "Body tone vs. noisy snare wires (synth types only)", 70.0f },
        { "decay", "DECAY", Palette::pink, "Length of each hit (on a sample: fades it out)", 300.0f },
        { "decayFollow", "DECAY FOLLOW", Palette::pink, "Faster notes get shorter hits. At 100% the decay halves each time the rate doubles (0 = every hit uses Decay)", 50.0f },
        { "humanise", "HUMANISE", Palette::pink, "Small random level and pitch changes per hit", 40.0f },
        { "output", "OUTPUT", Palette::pink, "Level going into the limiter", -6.0f },
        { "limiter", "LIMITER", Palette::pink, "Extra gain pushed into the limiter. Peaks are held at -0.3 dBFS, so turning this up makes it louder without clipping", 6.0f },
        { "pumpDepth", "DEPTH", Palette::orange, "How far the level ducks after each hit (0 = pump off)", 80.0f },
        { "pumpPunch", "PUNCH", Palette::orange, "How long the hit stays at full level before it ducks (as % of the pump cycle)", 20.0f },
    };

    // Paired with `cases` by index, and the loop counts the rows of `cases`. A new knob therefore
    // needs an entry at the same place in both arrays; one missing here would make the loop read
    // past the end.
    const KestroveEditor::KnobControl* knobs[] = {
        &editor->curveKnob, &editor->grooveKnobs[0], &editor->grooveKnobs[1], &editor->grooveKnobs[2],
        &editor->grooveKnobs[3], &editor->buildKnobs[0], &editor->buildKnobs[1], &editor->buildKnobs[2],
        &editor->buildKnobs[3], &editor->buildKnobs[4], &editor->snareKnobs[0], &editor->snareKnobs[1],
        &editor->snareKnobs[2], &editor->snareKnobs[3], &editor->snareKnobs[4], &editor->snareKnobs[5],
        &editor->snareKnobs[6], &editor->snareKnobs[7], &editor->pumpKnobs[0], &editor->pumpKnobs[1],
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // The array holds pointers to const, but the test has to move the slider. The cast is
        // valid because the editor itself is not const.
        auto& knob = const_cast<KestroveEditor::KnobControl&> (*knobs[i]);
        SCOPED_TRACE (c.parameterId);

        EXPECT_EQ (knob.caption.getText(), c.caption);
        EXPECT_EQ (knob.caption.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_FLOAT_EQ (knob.caption.getFont().getHeight(), 10.5f);
        EXPECT_TRUE (knob.caption.getFont().isBold());
        EXPECT_EQ (knob.slider.getTooltip(), c.tooltip);
        // The false keeps the parents' colours out of the lookup, so a colour inherited from the
        // canvas cannot satisfy the check.
        EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId, false), c.fill);
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.slider.isTextBoxEditable());
        EXPECT_EQ (knob.slider.getTextBoxWidth(), 76);
        EXPECT_EQ (knob.slider.getTextBoxHeight(), 18);
        // Without an attachment the two-way checks below could not work, so the test stops here
        // with a clear reason.
        ASSERT_NE (knob.attachment, nullptr);

        // The control moves the parameter...
        knob.slider.setValue (c.plainTarget, juce::sendNotificationSync);
        // The parameter works on a normalised 0 to 1 scale, and converting to it and back in
        // floats can round; hence a tolerance instead of equality.
        EXPECT_NEAR (plain (c.parameterId), c.plainTarget, 1e-3f);

        // ...and the parameter (automation, a program) moves the control.
        auto* parameter = processor->parameters.getParameter (c.parameterId);
        // The target was chosen away from the default, so the slider has to move back for the next
        // check to pass. A knob bound in one direction would stay at the target.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        EXPECT_NEAR (knob.slider.getValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()), 1e-3);
        // The ends of the normalised range, 0 and 1, turned into plain units must be the slider's
        // limits; otherwise part of the parameter's range could not be reached by hand.
        EXPECT_NEAR (knob.slider.getMinimum(), parameter->convertFrom0to1 (0.0f), 1e-4);
        EXPECT_NEAR (knob.slider.getMaximum(), parameter->convertFrom0to1 (1.0f), 1e-4);
    }
}

TEST_F (EditorFixture, ChoicesListTheirParameterItemsAndFollowItBothWays)
{
    const ChoiceCase cases[] = {
        { "length", "LENGTH", "How long the build lasts", 5 },
        { "startRate", "START", "Note value the roll starts on", 4 },
        { "endRate", "END", "Note value the roll ends on", 0 },
        { "motion", "MOTION", "Halving steps: 4 bars, 2, 1, 1 (the classic trance build). Even steps: equal time per note value. Smooth: continuous acceleration", 2 },
        { "trigger", "TRIGGER", "Note length: the build runs while the note is held (and keeps rolling past the end). One-shot: plays the full length from any note", 1 },
        { "pumpRate", "RATE", "Pump cycle: the level dips after each beat and swells back by half way (1/4 = back up half a beat later)", 3 },
        { "snareType", "TYPE", "Synthesised snare type, or Sample to use your own (drop a file anywhere on the plugin)", 6 },
        { "filterType", "", "High-pass thins the snare out; low-pass darkens it", 1 },
    };

    // Matched to `cases` by position: the five rhythm boxes, then the pump rate, the snare type
    // and the filter type. Both arrays have to change together.
    KestroveEditor::ChoiceControl* choices[] = {
        &editor->rhythmChoices[0], &editor->rhythmChoices[1], &editor->rhythmChoices[2], &editor->rhythmChoices[3],
        &editor->rhythmChoices[4], &editor->pumpRateChoice, &editor->snareTypeChoice, &editor->filterTypeChoice,
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        auto& choice = *choices[i];
        SCOPED_TRACE (c.parameterId);

        auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (processor->parameters.getParameter (c.parameterId));
        ASSERT_NE (parameter, nullptr);
        // Asserted, not expected, because the loop below indexes the box with the parameter's item
        // count.
        ASSERT_EQ (choice.box.getNumItems(), parameter->choices.size());
        for (int item = 0; item < parameter->choices.size(); ++item)
        {
            EXPECT_EQ (choice.box.getItemText (item), parameter->choices[item]);
            // In a JUCE combo box the id 0 means that nothing is selected, so the item at index 0
            // has id 1, and so on. The checks below use the same offset of one.
            EXPECT_EQ (choice.box.getItemId (item), item + 1);
        }

        EXPECT_EQ (choice.caption.getText(), c.caption);
        EXPECT_FLOAT_EQ (choice.caption.getFont().getHeight(), 10.5f);
        EXPECT_TRUE (choice.caption.getFont().isBold());
        // Only the RATE caption is centred; the others keep the label's default.
        const auto expectedJustification = juce::String (c.parameterId) == "pumpRate"
                                             ? juce::Justification (juce::Justification::centred)
                                             : juce::Label().getJustificationType();
        EXPECT_EQ (choice.caption.getJustificationType(), expectedJustification);
        EXPECT_EQ (choice.box.getTooltip(), c.tooltip);
        ASSERT_NE (choice.attachment, nullptr);

        // The box must already show the parameter's value when the editor opens, before anything
        // is touched.
        EXPECT_EQ (choice.box.getSelectedId(), parameter->getIndex() + 1);

        // For "length" the target 5 selects id 6, and the parameter must then report index 5.
        choice.box.setSelectedId (c.indexTarget + 1, juce::sendNotificationSync);
        EXPECT_EQ (parameter->getIndex(), c.indexTarget);

        // AudioParameterChoice hides getDefaultValue as a private override; through the base class
        // it is public.
        auto& asParameter = static_cast<juce::AudioProcessorParameter&> (*parameter);
        asParameter.setValueNotifyingHost (asParameter.getDefaultValue());
        EXPECT_EQ (choice.box.getSelectedId(), parameter->getIndex() + 1);
    }
}

TEST_F (EditorFixture, KeyTrackAndMonoToggleTheirSwitches)
{
    struct ButtonCase
    {
        juce::TextButton* button;
        const char* parameterId;
        const char* text;
        const char* tooltip;
    };

    const ButtonCase cases[] = {
        { &editor->keyTrackButton, "keyTrack", "Key Track", "Pitch follows the MIDI note: C3 (FL: C5) is the snare's own pitch" },
        { &editor->monoButton, "mono", "Mono", "Each hit cuts off the one before (reverb tails still ring)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterId);
        EXPECT_EQ (c.button->getButtonText(), c.text);
        EXPECT_EQ (c.button->getTooltip(), c.tooltip);
        EXPECT_TRUE (c.button->getClickingTogglesState());
        // Both switches start off, which makes the click to true below a real change.
        EXPECT_FALSE (c.button->getToggleState());

        // Setting the state with a synchronous notification does what a click does, and the
        // parameter has followed by the time the call returns.
        c.button->setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (plain (c.parameterId), 1.0f);

        // The parameter stands at 1 from the button, so first 0 and then 1 are two real changes,
        // each of which the button has to follow.
        setPlain (c.parameterId, 0.0f);
        EXPECT_FALSE (c.button->getToggleState());
        setPlain (c.parameterId, 1.0f);
        EXPECT_TRUE (c.button->getToggleState());
    }
}

TEST_F (EditorFixture, HeaderAndSampleButtonsHaveTheirTextsAndTooltips)
{
    EXPECT_EQ (editor->previewButton.getButtonText(), "Preview");
    EXPECT_EQ (editor->previewButton.getTooltip(), "Play the build at the host tempo without any MIDI");
    // Unlike Key Track and Mono, a click on Preview does not flip the button's own state.
    EXPECT_FALSE (editor->previewButton.getClickingTogglesState());
    EXPECT_EQ (editor->loadButton.getButtonText(), "Load...");
    EXPECT_EQ (editor->loadButton.getTooltip(), "Load your own snare sample (WAV, AIFF, FLAC, MP3)");
    EXPECT_EQ (editor->clearButton.getButtonText(), "Clear");
    // The empty strings here and for the preset box are deliberate checks: these controls have no
    // tooltip.
    EXPECT_EQ (editor->clearButton.getTooltip(), "");
    EXPECT_EQ (editor->presetBar.box.getName(), "");
    EXPECT_EQ (editor->presetBar.box.getTooltip(), "");
    // The title is what assistive tools announce. The box has no visible caption and the arrows no
    // text in this test, so their titles are checked by themselves.
    EXPECT_EQ (editor->presetBar.box.getTitle(), "Preset");
    EXPECT_EQ (editor->presetBar.previousButton.getTitle(), "Previous preset");
    EXPECT_EQ (editor->presetBar.previousButton.getTooltip(), "Previous preset");
    EXPECT_EQ (editor->presetBar.nextButton.getTitle(), "Next preset");
    EXPECT_EQ (editor->presetBar.nextButton.getTooltip(), "Next preset");
}

TEST_F (EditorFixture, PresetMenuListsTheFactoryProgramsAndSelectsThem)
{
    // A folder that does not exist holds no user presets, so the menu does not depend on what is
    // saved on the machine running the test.
    processor->userPresetFolder = scratchFolder ("program-menu").getChildFile ("none yet");
    const auto menu = editor->presetBar.buildMenu (editor->presetBar.library().scan());

    std::vector<std::pair<int, juce::String>> programs;
    // The menu carries other items too. The program ids run from firstProgramItem up to, but not
    // including, savePresetAsItem, and the rest are skipped. The iterator stays on the top level,
    // so the programs have to be listed there and not in a submenu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID >= PresetBar::firstProgramItem && it.getItem().itemID < PresetBar::savePresetAsItem)
            programs.emplace_back (it.getItem().itemID, it.getItem().text);

    // Asserted because the loop below reads `programs` at each program index.
    ASSERT_EQ ((int) programs.size(), processor->getNumPrograms());
    for (int i = 0; i < processor->getNumPrograms(); ++i)
    {
        EXPECT_EQ (programs[(size_t) i].second, processor->getProgramName (i));
        EXPECT_EQ (programs[(size_t) i].first, PresetBar::firstProgramItem + i);
    }
    EXPECT_EQ (editor->presetBar.box.getText(), "Classic Trance 8");

    // Picking "Trance Pump 8" in the menu selects the program, which sets its parameters.
    editor->presetBar.menuItemChosen (PresetBar::firstProgramItem + 6);
    EXPECT_EQ (processor->getCurrentProgram(), 6);
    // The parameter shows that the program was really loaded; the box's text alone could change
    // without it.
    EXPECT_EQ (plain ("pumpDepth"), 80.0f);
    EXPECT_EQ (editor->presetBar.box.getText(), "Trance Pump 8");
}

TEST (EditorConstruction, PresetBoxStartsOnTheCurrentProgram)
{
    KestroveProcessor processor;
    // Selected before the editor exists, so the box has to read the program while it is being
    // built and gets no change message for it.
    processor.setCurrentProgram (4);
    KestroveEditor editor (processor);
    EXPECT_EQ (editor.presetBar.box.getText(), "Short Fill 1");
    // Filling the box must not act as a selection: opening an editor may not load a program and
    // reset the user's settings.
    EXPECT_EQ (processor.getCurrentProgram(), 4);
}

TEST_F (EditorFixture, EveryChildUsesTheEditorsLookAndFeel)
{
    // A component without a look-and-feel of its own takes its parent's. Comparing addresses
    // catches a child that was given another one or that fell back to the default.
    for (auto* child : editor->canvas.getChildren())
        EXPECT_EQ (&child->getLookAndFeel(), editor->lookAndFeel.get()) << child->getName();

    EXPECT_NE (dynamic_cast<KestroveEditor::LookAndFeel*> (&editor->getLookAndFeel()), nullptr);
}

TEST_F (EditorFixture, ChildrenAreAddedInTheSetUpOrder)
{
    // The order decides which control is in front: the rhythm row first, Preview last.
    const juce::Component* expectedOrder[] = {
        &editor->rhythmChoices[0].box, &editor->rhythmChoices[4].caption, &editor->curveKnob.slider,
        &editor->grooveKnobs[0].slider, &editor->grooveKnobs[3].caption, &editor->buildKnobs[0].slider,
        &editor->buildKnobs[4].caption, &editor->filterTypeChoice.box, &editor->snareKnobs[0].slider,
        &editor->snareKnobs[7].caption, &editor->keyTrackButton, &editor->monoButton, &editor->pumpKnobs[0].slider,
        &editor->pumpKnobs[1].caption, &editor->pumpRateChoice.box, &editor->snareTypeChoice.box,
        &editor->loadButton, &editor->clearButton, &editor->presetBar, &editor->previewButton,
    };

    // The index of a component that is not a child is -1. Starting at -1 with a strict comparison
    // makes a control that was never added fail, even as the first in the list.
    int previous = -1;
    for (auto* component : expectedOrder)
    {
        const int index = editor->canvas.getIndexOfChildComponent (component);
        // A higher child index is drawn nearer the front, so rising indexes mean that later
        // controls lie over earlier ones where they overlap.
        EXPECT_GT (index, previous);
        previous = index;
    }
}

TEST (EditorLifetime, ClosingTheEditorLeavesTheParametersWorking)
{
    // The attachments must go with the editor: a parameter change afterwards reaches no
    // deleted control.
    KestroveProcessor processor;
    {
        // The inner scope destroys the editor while the processor lives on, as when a host closes
        // the plugin window but keeps the plugin running.
        KestroveEditor editor (processor);
        editor.curveKnob.slider.setValue (25.0, juce::sendNotificationSync);
    }
    auto* curve = processor.parameters.getParameter ("curve");
    // The editor's slider is gone by now. An attachment still listening to the parameter would be
    // called here and reach into freed memory.
    curve->setValueNotifyingHost (curve->convertTo0to1 (-50.0f));
    // The raw value is in plain units, so it is compared with -50 itself and not with a normalised
    // number.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("curve")->load(), -50.0f);

    // A second editor for the same processor picks up the current values.
    KestroveEditor again (processor);
    // Neither the 25 set through the first editor nor the default: the new slider takes its value
    // from the parameter as it is now.
    EXPECT_EQ (again.curveKnob.slider.getValue(), -50.0);
}
} // namespace editor_tests
