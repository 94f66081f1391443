#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "../engine/BuildDisplay.h"
#include "Fonts.h"
#include "KestroveLookAndFeel.h"
#include "Palette.h"

namespace
{
constexpr float captionHeight = 10.5f;

// Knob text boxes sit under the knob and are as wide as the knob's column.
constexpr int knobTextBoxWidth = 76;
constexpr int knobTextBoxHeight = 18;

/** Meter recovery: each tick closes this part of the distance back towards less reduction. */
constexpr float meterRecoveryPerTick = 0.15f;
/** Meter moves of this many dB or less are not shown, so a steady reading never repaints. */
constexpr float meterDeadBandDb = 0.05f;

/** What Preview stores in the processor's request word. */
constexpr int previewStartRequest = 1;
constexpr int previewStopRequest = 2;

/** The items of a choice parameter, in the parameter's order. */
juce::StringArray choiceNames (KestroveProcessor& processor, const char* parameterId)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (parameterId)))
        return choice->choices;

    jassertfalse; // every choice control names a choice parameter
    return {};
}

float rawValue (const KestroveProcessor& processor, const char* parameterId)
{
    if (auto* value = processor.parameters.getRawParameterValue (parameterId))
        return value->load();

    jassertfalse;
    return 0.0f;
}
} // namespace

const std::array<const char*, 16> KestroveEditor::watchedParameterIds {
    "length", "startRate", "endRate", "motion", "curve", "startLevel", "pitchRise", "filterRise",
    "filterType", "pumpDepth", "pumpRate", "pumpPunch", "fills", "skips", "variation", "altLevel"
};

KestroveEditor::KestroveEditor (KestroveProcessor& processorToControl)
    : juce::AudioProcessorEditor (processorToControl),
      owner (processorToControl),
      lookAndFeel (std::make_unique<LookAndFeel>())
{
    setLookAndFeel (lookAndFeel.get());

    // The layout's own size, before anything measures from it.
    canvas.setBounds (0, 0, editorWidth, editorHeight);
    addAndMakeVisible (canvas);

    // RHYTHM
    const char* const rhythmIds[] = { "length", "startRate", "endRate", "motion", "trigger" };
    const char* const rhythmCaptions[] = { "LENGTH", "START", "END", "MOTION", "TRIGGER" };
    for (size_t i = 0; i < rhythmChoices.size(); ++i)
        setUpChoice (rhythmChoices[i], rhythmIds[i], rhythmCaptions[i]);

    rhythmChoices[0].box.setTooltip ("How long the build lasts");
    rhythmChoices[1].box.setTooltip ("Note value the roll starts on");
    rhythmChoices[2].box.setTooltip ("Note value the roll ends on");
    rhythmChoices[3].box.setTooltip ("Halving steps: 4 bars, 2, 1, 1 (the classic trance build). "
                                     "Even steps: equal time per note value. Smooth: continuous acceleration");
    rhythmChoices[4].box.setTooltip ("Note length: the build runs while the note is held (and keeps rolling "
                                     "past the end). One-shot: plays the full length from any note");

    setUpKnob (curveKnob, "curve", "CURVE", Palette::orange,
               "Negative: speeds up early. Positive: holds back, then rushes at the end");

    // GROOVE
    setUpKnob (grooveKnobs[0], "fills", "FILLS", Palette::orange,
               "Extra ghost hits half way between the main ones, mostly leading into the next bar");
    setUpKnob (grooveKnobs[1], "skips", "SKIPS", Palette::orange,
               "Drops some hits to leave gaps (never a bar's first hit)");
    setUpKnob (grooveKnobs[2], "variation", "VARIATION", Palette::orange,
               "Picks a different pattern of fills and skips");
    setUpKnob (grooveKnobs[3], "altLevel", "ALT LEVEL", Palette::orange,
               "Level of every second hit, for an alternating accent");

    // BUILD
    setUpKnob (buildKnobs[0], "startLevel", "START LEVEL", Palette::cyan,
               "Level of the first hits; the build rises to full level");
    setUpKnob (buildKnobs[1], "pitchRise", "PITCH SWEEP", Palette::cyan,
               "How far the snare pitch moves by the end of the build: up (+) or down (-)");
    setUpKnob (buildKnobs[2], "filterRise", "FILTER SWEEP", Palette::cyan,
               "+ : the filter closes in as the build rises.  - : starts filtered and opens up to full");
    setUpKnob (buildKnobs[3], "space", "SPACE", Palette::cyan, "Reverb that swells in towards the end");
    setUpKnob (buildKnobs[4], "width", "WIDTH", Palette::cyan, "Stereo spread that opens up as it builds");

    setUpChoice (filterTypeChoice, "filterType", "");
    filterTypeChoice.box.setTooltip ("High-pass thins the snare out; low-pass darkens it");

    // SNARE
    setUpKnob (snareKnobs[0], "tune", "TUNE", Palette::pink, nullptr);
    setUpKnob (snareKnobs[1], "colour", "COLOUR", Palette::pink,
               "Darker (-) or brighter (+). On a sample: low-pass below 0, high-pass above");
    setUpKnob (snareKnobs[2], "snap", "SNAP", Palette::pink, "Body tone vs. noisy snare wires (synth types only)");
    setUpKnob (snareKnobs[3], "decay", "DECAY", Palette::pink, "Length of each hit (on a sample: fades it out)");
    setUpKnob (snareKnobs[4], "decayFollow", "DECAY FOLLOW", Palette::pink,
               "Faster notes get shorter hits. At 100% the decay halves each time the rate doubles "
               "(0 = every hit uses Decay)");
    setUpKnob (snareKnobs[5], "humanise", "HUMANISE", Palette::pink, "Small random level and pitch changes per hit");
    setUpKnob (snareKnobs[6], "output", "OUTPUT", Palette::pink, "Level going into the limiter");
    setUpKnob (snareKnobs[7], "limiter", "LIMITER", Palette::pink,
               "Extra gain pushed into the limiter. Peaks are held at -0.3 dBFS, so turning this up "
               "makes it louder without clipping");

    keyTrackButton.setClickingTogglesState (true);
    keyTrackButton.setTooltip ("Pitch follows the MIDI note: C3 (FL: C5) is the snare's own pitch");
    canvas.addAndMakeVisible (keyTrackButton);
    keyTrackAttachment = std::make_unique<ButtonAttachment> (owner.parameters, "keyTrack", keyTrackButton);

    monoButton.setClickingTogglesState (true);
    monoButton.setTooltip ("Each hit cuts off the one before (reverb tails still ring)");
    canvas.addAndMakeVisible (monoButton);
    monoAttachment = std::make_unique<ButtonAttachment> (owner.parameters, "mono", monoButton);

    // PUMP
    setUpKnob (pumpKnobs[0], "pumpDepth", "DEPTH", Palette::orange,
               "How far the level ducks after each hit (0 = pump off)");
    setUpKnob (pumpKnobs[1], "pumpPunch", "PUNCH", Palette::orange,
               "How long the hit stays at full level before it ducks (as % of the pump cycle)");
    setUpChoice (pumpRateChoice, "pumpRate", "RATE");
    pumpRateChoice.caption.setJustificationType (juce::Justification::centred);
    pumpRateChoice.box.setTooltip ("Pump cycle: the level dips after each beat and swells back by half way "
                                   "(1/4 = back up half a beat later)");

    // SOUND
    setUpChoice (snareTypeChoice, "snareType", "TYPE");
    snareTypeChoice.box.setTooltip ("Synthesised snare type, or Sample to use your own "
                                    "(drop a file anywhere on the plugin)");

    loadButton.setTooltip ("Load your own snare sample (WAV, AIFF, FLAC, MP3)");
    loadButton.onClick = [this] { openSampleChooser(); };
    canvas.addAndMakeVisible (loadButton);

    clearButton.onClick = [this] { clearLoadedSample(); };
    canvas.addAndMakeVisible (clearButton);

    // Header
    canvas.addAndMakeVisible (presetBar);

    previewButton.setTooltip ("Play the build at the host tempo without any MIDI");
    previewButton.onClick = [this]
    {
        // The audio thread answers the request and reports back through previewActive;
        // the timer then turns the button into Stop.
        owner.previewRequest.store (owner.previewActive.load() ? previewStopRequest : previewStartRequest);
    };
    canvas.addAndMakeVisible (previewButton);

    setUpBuildDragOut();
    setUpAccessibility();

    // A right-click on the background opens the zoom menu.
    canvas.addMouseListener (this, false);

    // Resizable by the corner and by the host, at the layout's aspect ratio.
    EditorZoom::setUpConstrainer (zoomConstrainer);
    setConstrainer (&zoomConstrainer);
    setResizable (true, true);

    // The project's size if it has one, else the one the user chose last.
    projectZoomSeen = owner.editorZoomPercent.load();
    showZoom (projectZoomSeen > 0.0f ? projectZoomSeen : UserSettings::loadZoomPercent());

    // One step now, so the display, status line and preset box are current at first paint.
    timerCallback();
    startTimerHz (timerHz);
}

KestroveEditor::~KestroveEditor()
{
    // The controls still point at the look-and-feel until they go, so it is detached first.
    setLookAndFeel (nullptr);
    // The base class, its corner and the window keep pointers to the constrainer, which goes first.
    setResizable (false, false);
    setConstrainer (nullptr);
}

void KestroveEditor::setUpChoice (ChoiceControl& control, const char* parameterId, const char* captionText)
{
    control.box.addItemList (choiceNames (owner, parameterId), 1);
    canvas.addAndMakeVisible (control.box);
    canvas.addAndMakeVisible (control.caption);
    control.caption.setText (captionText, juce::dontSendNotification);
    control.caption.setFont (makeFont (captionHeight, juce::Font::bold));
    control.attachment = std::make_unique<ComboBoxAttachment> (owner.parameters, parameterId, control.box);
}

void KestroveEditor::setUpKnob (KnobControl& control, const char* parameterId, const char* captionText,
                                juce::Colour fillColour, const char* tooltip)
{
    auto& slider = control.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, knobTextBoxHeight);
    slider.setColour (juce::Slider::rotarySliderFillColourId, fillColour);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    if (tooltip != nullptr)
        slider.setTooltip (tooltip);
    canvas.addAndMakeVisible (slider);

    auto& caption = control.caption;
    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (makeFont (captionHeight, juce::Font::bold));
    caption.setJustificationType (juce::Justification::centred);
    canvas.addAndMakeVisible (caption);

    control.attachment = std::make_unique<SliderAttachment> (owner.parameters, parameterId, slider);
}

//==============================================================================
int KestroveEditor::layoutWidth() const noexcept { return canvas.getWidth(); }

int KestroveEditor::pumpColumnX() const noexcept { return 420; }

int KestroveEditor::snareColumnX() const noexcept { return layoutWidth() - 628; }

juce::Rectangle<float> KestroveEditor::displayArea() const noexcept
{
    return { 20.0f, 52.0f, (float) layoutWidth() - 40.0f, 156.0f };
}

juce::Rectangle<int> KestroveEditor::meterArea() const noexcept { return { layoutWidth() - 96, 552, 76, 22 }; }

juce::Rectangle<int> KestroveEditor::statusArea() const noexcept { return { 800, 286, layoutWidth() - 820, 40 }; }

juce::Rectangle<int> KestroveEditor::playheadRepaintArea() const noexcept
{
    const auto area = displayArea().expanded (2.0f);
    return { (int) area.getX(), (int) area.getY(), juce::roundToInt (juce::jmax (0.0f, area.getWidth())),
             (int) area.getHeight() };
}

float KestroveEditor::plotWidth() const noexcept { return juce::jmax (0.0f, (float) layoutWidth() - 64.0f); }

float KestroveEditor::beatToX (double beat) const noexcept
{
    return (float) (beat / displayShape.lengthBeats) * plotWidth() + 32.0f;
}

//==============================================================================
void KestroveEditor::resized()
{
    // Whoever sized the window (the zoom menu, the corner, the host, a restored project), the
    // size decides the zoom; the layout itself never changes.
    const float percent = EditorZoom::percentFor (getLocalBounds());
    canvas.setTransform (EditorZoom::transformFor (percent));
    if (! sizingItself && percent != zoomPercent)
        rememberZoomChoice (percent);
    zoomPercent = percent;

    const int w = layoutWidth();
    const int halfW = w / 2;

    // The arrows left of the preset box, which keeps its place (halfW - 120, 13, 180, 26).
    presetBar.setBounds (halfW - 180, 13, 240, 26);
    previewButton.setBounds (halfW + 70, 13, 90, 26);

    for (int i = 0; i < (int) rhythmChoices.size(); ++i)
    {
        auto& control = rhythmChoices[(size_t) i];
        control.caption.setBounds (20 + 128 * i, 232, 120, 14);
        control.box.setBounds (20 + 128 * i, 248, 120, 26);
    }

    curveKnob.caption.setBounds (660, 226, 100, 14);
    curveKnob.slider.setBounds (675, 240, 70, 76);

    for (int i = 0; i < (int) grooveKnobs.size(); ++i)
    {
        auto& control = grooveKnobs[(size_t) i];
        control.caption.setBounds (16 + 76 * i, 300, 84, 14);
        control.slider.setBounds (26 + 76 * i, 314, 64, 80);
    }

    snareTypeChoice.caption.setBounds (800, 232, 160, 14);
    snareTypeChoice.box.setBounds (800, 248, 160, 26);
    loadButton.setBounds (970, 248, 80, 26);
    clearButton.setBounds (1056, 248, w - 1076, 26);

    for (int i = 0; i < (int) buildKnobs.size(); ++i)
    {
        auto& control = buildKnobs[(size_t) i];
        control.caption.setBounds (16 + 76 * i, 430, 84, 14);
        control.slider.setBounds (20 + 76 * i, 446, 76, 100);
    }

    // Under the FILTER SWEEP knob; it has no caption of its own.
    filterTypeChoice.box.setBounds (166, 552, 88, 22);

    pumpRateChoice.caption.setBounds (pumpColumnX(), 430, 80, 14);
    pumpRateChoice.box.setBounds (pumpColumnX(), 468, 80, 26);
    pumpKnobs[0].caption.setBounds (502, 430, 84, 14);
    pumpKnobs[0].slider.setBounds (506, 446, 76, 100);
    pumpKnobs[1].caption.setBounds (578, 430, 84, 14);
    pumpKnobs[1].slider.setBounds (582, 446, 76, 100);

    for (int i = 0; i < (int) snareKnobs.size(); ++i)
    {
        auto& control = snareKnobs[(size_t) i];
        control.caption.setBounds (w - 632 + 76 * i, 430, 84, 14);
        control.slider.setBounds (w - 628 + 76 * i, 446, 76, 100);
    }

    // Key Track under TUNE, Mono under DECAY.
    keyTrackButton.setBounds (w - 626, 552, 72, 22);
    monoButton.setBounds (w - 398, 552, 72, 22);

    // In the SOUND section's free area under the status line (which ends at y 326), clear of
    // the separator at y 404; the sources are as large as the Load... button.
    dragCaption.setBounds (800, 340, 160, 14);
    audioSource.setBounds (800, 356, 80, 26);
    midiSource.setBounds (886, 356, 80, 26);

    // Over what the canvas paints there, for screen readers only.
    buildReadout.setBounds (displayArea().getSmallestIntegerContainer());
    statusReadout.setBounds (statusArea());
    meterReadout.setBounds (meterArea());
}

//==============================================================================
void KestroveEditor::timerCallback()
{
    // 1. The display is recomputed only when something it draws has moved.
    std::array<float, 16> current {};
    bool displayChanged = false;
    for (size_t i = 0; i < current.size(); ++i)
    {
        current[i] = rawValue (owner, watchedParameterIds[i]);
        if (! (current[i] == watchedValues[i]))  // a NaN counts as a change
            displayChanged = true;
    }

    if (displayChanged)
    {
        watchedValues = current;
        computeBuildDisplay();
        canvas.repaint();
        buildReadout.changed();
    }

    // 2. Playhead
    const float progress = owner.buildProgress.load();
    if (! (progress == shownProgress))
    {
        shownProgress = progress;
        canvas.repaint (playheadRepaintArea());
    }

    // 3. Status line
    const auto sampleName = owner.sampleDisplayName();
    const auto key = sampleName + (owner.sampleMissing ? "!" : "")
                   + juce::String ((int) rawValue (owner, "snareType"));
    if (key != statusKey)
    {
        statusKey = key;
        canvas.repaint (statusArea());
    }
    if (const auto text = currentStatusLine().text; text != statusReadText)
    {
        statusReadText = text;
        statusReadout.changed();
    }

    // 4. Clear has something to drop only while a sample, loaded or missing, has a name.
    clearButton.setEnabled (owner.sampleDisplayName().isNotEmpty());

    // 5. Meter: deeper reduction shows at once, recovery eases back.
    const float target = owner.gainReductionDb.load();
    const float shown = shownGainReduction;
    const float candidate = target < shown ? target : shown + (target - shown) * meterRecoveryPerTick;
    if (std::abs (candidate - shown) > meterDeadBandDb)
    {
        shownGainReduction = candidate;
        canvas.repaint (meterArea());
        meterReadout.changed();
    }

    // 6. Preview/Stop follows what the audio thread reports.
    const bool active = owner.previewActive.load();
    if (active != previewButton.getToggleState())
    {
        previewButton.setToggleState (active, juce::dontSendNotification);
        previewButton.setButtonText (active ? "Stop" : "Preview");
    }

    // 7. The preset box names the loaded preset, marked while the sound differs from it; a
    //    program chosen by the host shows here without being selected a second time.
    presetBar.refresh();
    presetBar.tidy();

    // 8. The audio render's progress and end.
    updateBuildExport();

    // 9. A state restored into the open window may bring a size of its own, or none, which
    //    means the user's own.
    const float projectZoom = owner.editorZoomPercent.load();
    if (projectZoom != projectZoomSeen)
    {
        projectZoomSeen = projectZoom;
        showZoom (projectZoom > 0.0f ? projectZoom : UserSettings::loadZoomPercent());
    }
}

void KestroveEditor::computeBuildDisplay()
{
    displayShape = owner.readBuildShape();
    computeBuildDisplayLists (displayShape, owner.readGroove(), rawValue (owner, "startLevel"),
                              displayHits, rateSegments);
}
