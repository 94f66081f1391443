#pragma once

#include "../engine/BuildTimeline.h"
#include "AccessibleReadout.h"
#include "BuildDragSource.h"
#include "BuildExporter.h"
#include "ButtonKeys.h"
#include "ChoiceBox.h"
#include "EditorCanvas.h"
#include "EditorZoom.h"
#include "FocusRing.h"
#include "Knob.h"
#include "PresetBar.h"
#include "ToggleTextButton.h"
#include "UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class KestroveProcessor;

/** The plug-in window: a 1312 x 588 px layout with every parameter as a control, the preset
    bar (factory programs and the user's presets), Preview/Stop, the sample buttons, and a
    drawing of the build that the current settings will play with its playhead, a sample status
    line and a gain-reduction meter, shown at a zoom from 75 % to 200 % (EditorZoom): chosen
    from the menu a right-click on the window's background opens, by dragging the window's
    corner, or by the host resizing it.

    The layout lives on `canvas`, the editor's one child of its own: every control is a child
    of the canvas, the canvas paints (through paintCanvas() and paintCanvasOverChildren()), and
    every rectangle here (the controls' bounds, the geometry functions, what is repainted) is
    in the canvas's coordinates, whatever size the window has.

    Everything runs on the message thread. The editor never calls into the audio path: it
    writes parameters through attachments, stores one atomic request for Preview, calls the
    processor's sample operations and polls the processor's published atomics on a 30 Hz
    timer, which also decides what to repaint.

    Its state is public, like the processor's, so that tests and the benchmark can observe
    it; only the editor's own operations change it.
*/
class KestroveEditor : public juce::AudioProcessorEditor,
                       public juce::FileDragAndDropTarget,
                       public juce::Timer
{
public:
    /** The layout's size: the window's at 100 %. */
    static constexpr int editorWidth = EditorZoom::layoutWidth;
    static constexpr int editorHeight = EditorZoom::layoutHeight;
    static constexpr int timerHz = 30;

    /** Defined in KestroveLookAndFeel.h. */
    class LookAndFeel;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    /** A knob with its caption; the attachment is declared last so it goes first. */
    struct KnobControl
    {
        Knob slider;
        juce::Label caption;
        std::unique_ptr<SliderAttachment> attachment;
    };

    /** A choice box with its caption; the attachment is declared last so it goes first. */
    struct ChoiceControl
    {
        ChoiceBox box;
        juce::Label caption;
        std::unique_ptr<ComboBoxAttachment> attachment;
    };

    explicit KestroveEditor (KestroveProcessor& processorToControl);
    ~KestroveEditor() override;

    //==============================================================================
    /** Only where a host gave the window a size off the layout's aspect ratio: the strip
        beside the canvas, in the window's background. The canvas paints all else. */
    void paint (juce::Graphics& g) override;
    /** Everything under the controls, painted by the canvas in its own coordinates. */
    void paintCanvas (juce::Graphics& g) const;
    /** The drop overlay, over every child, while files are dragged over the window. */
    void paintCanvasOverChildren (juce::Graphics& g) const;
    /** Takes the zoom from the window's size, then lays the controls out on the canvas. */
    void resized() override;
    /** A right-click (or the platform's menu click) on the background opens the zoom menu. */
    void mouseDown (const juce::MouseEvent& event) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Tab on the window itself (no control focused yet) goes to the first control. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Polls the processor: recomputes the display when a watched parameter moved, and
        repaints the playhead, status line and meter only when what they show changed. */
    void timerCallback() override;

    //==============================================================================
    /** Refills displayHits, rateSegments and displayShape from the current parameters. */
    void computeBuildDisplay();

    /** Loads a file as the sample and keeps the loader's message for the status line. */
    void loadSampleFile (const juce::File& file);

    /** True when one of the processor's audio formats claims the path's extension. */
    bool isAcceptableSampleFile (const juce::String& path) const;

    /** Opens the asynchronous file chooser of the Load... button. */
    void openSampleChooser();

    /** The chooser's answer: loads the file if it is one that exists; a cancelled dialog
        (no file) changes nothing. */
    void sampleChosen (const juce::File& chosen);

    /** Drops the sample and any load message. */
    void clearLoadedSample();

    /** True for a path with the preset files' extension (a drop loads it as a preset). */
    static bool isPresetFile (const juce::String& path);

    /** Shows a preset command's failure in the status line (an empty text clears it); like every
        new message it replaces the older ones. */
    void setPresetMessage (const juce::String& message);

    //==============================================================================
    // The window's size (EditorZoom).
    /** The user's choice of a zoom: the window takes it, and the project and the user's own
        settings remember it. */
    void setZoomPercent (float percent);
    /** Opens the zoom menu at the mouse; its choice goes to setZoomPercent(). */
    void showZoomMenu();

    //==============================================================================
    // Dragging the build out (BuildDragOut.cpp), or saving it by a click (BuildSaveAs.cpp).
    /** A press on "Audio" starts rendering the current build in the background unless its
        file is ready or a render is running; "MIDI" needs nothing before its drag. */
    void buildSourcePressed (BuildExporter::Kind kind);
    /** The file a drag from a source hands out now: the rendered audio of the last press
        once it is ready, or the MIDI file of the current build, written now. None (and the
        reason in the status line, if there is one) when there is nothing to hand out yet;
        otherwise the export message is cleared. */
    juce::File buildFileForDrag (BuildExporter::Kind kind);
    /** A drag event from a source: starts the framework's external drag of the file for the
        current build once it exists. True when this gesture has had its one attempt. */
    bool buildSourceDragged (BuildExporter::Kind kind);
    /** Shows a failure of the export in the status line (an empty text clears it). */
    void setExportMessage (const juce::String& message);
    /** From the timer: the render's progress on "Audio", and its end (which also completes a
        save waiting for it). */
    void updateBuildExport();

    /** The status line's word when a render ends that is not of the build last asked for. */
    static constexpr const char* settingsChangedMessage = "Settings changed while rendering: press again";

    /** A click, Enter or Space on a source: asks for a file by "Save as...", offering the
        export's file in the export folder, and saves the build asked for there: for "Audio"
        the build of the press that began the click, once rendered; for "MIDI" the current one.
        Nothing is asked when the press could not start the render (the status line says why). */
    void buildSourceClicked (BuildExporter::Kind kind);
    /** The chooser's answer for the build asked for: none (a cancel) changes nothing; a file
        is written whole or not at all, or waits for the audio render of that build. */
    void saveAsChosen (BuildExporter::Kind kind, const BuildExporter::Request& request, const juce::File& chosen);
    /** The chosen file with the type's extension (".wav", ".mid") added where the name has
        none and that name is free; otherwise the file as chosen. */
    static juce::File withTypeExtension (const juce::File& chosen, const char* extension);
    /** Saves the waiting audio file if its build is the one rendered; the message for the
        status line (empty on success). */
    juce::String finishAudioSave();

    /** Asks the user for the file to save to, given the title, the file offered and its
        pattern, and answers with the chosen file or none for a cancel. The editor's own
        asynchronous juce::FileChooser (saveChooser) unless a test puts its own here. */
    using SaveFileQuestion = std::function<void (const juce::String& title, const juce::File& offered,
                                                 const juce::String& pattern, std::function<void (const juce::File&)> answer)>;
    SaveFileQuestion askForSaveFile;
    /** The chooser of the last click; the editor owns it, so its answer never reaches a closed
        editor. A second click replaces it. */
    std::unique_ptr<juce::FileChooser> saveChooser;

    /** A chosen file waiting for the audio render of the build asked for. */
    struct PendingSave
    {
        juce::File target;
        BuildExporter::Request request;
    };
    std::unique_ptr<PendingSave> pendingAudioSave;

    //==============================================================================
    // Keyboard and screen readers (EditorAccessibility.cpp).
    /** Everything a screen reader walks through, in reading order (header, RHYTHM, GROOVE,
        SOUND with the export sources, BUILD, PUMP, SNARE): each has this place as its
        explicit focus order, which is also the Tab order of the controls among them. */
    std::vector<juce::Component*> readingOrder();
    /** The controls Tab visits (when they take the focus), in order: the reading order with
        the preset bar's own three controls and without the readouts. */
    std::vector<juce::Component*> keyboardControls();
    /** The build display as words: "80 hits over 8 bars, 1/4 to 1/32, halving steps, 13.7 s
        at 140 BPM". */
    juce::String buildDescription() const;

    /** The sample status line: what it says and in which colour. */
    struct StatusLine
    {
        juce::String text;
        juce::Colour colour;
    };

    StatusLine currentStatusLine() const;

    /** The header's summary: "80 hits  ·  13.7 s @ 140 BPM". */
    juce::String summaryText() const;

    /** The meter's reading: "GR 3.0 dB". */
    juce::String meterText() const;

    /** A note value as the display labels it: "1/" and its denominator, 4 / intervalBeats. */
    static juce::String noteValueText (double intervalBeats);

    //==============================================================================
    // Geometry, from the canvas's width, shared by resized(), the painting and the timer.
    int layoutWidth() const noexcept;   ///< W: the canvas's width, 1312
    int pumpColumnX() const noexcept;   ///< x of the PUMP title and the RATE caption
    int snareColumnX() const noexcept;  ///< x of the SNARE title
    juce::Rectangle<float> displayArea() const noexcept;
    juce::Rectangle<int> meterArea() const noexcept;
    juce::Rectangle<int> statusArea() const noexcept;
    /** The region repainted when the playhead moves: the display box and 2 px around it. */
    juce::Rectangle<int> playheadRepaintArea() const noexcept;

    /** Plot width: the display box less its margins. */
    float plotWidth() const noexcept;
    /** x of a beat of the displayed build. */
    float beatToX (double beat) const noexcept;

    /** A rate label of the build display: its text and the rectangle it is centred in. */
    struct RateLabel
    {
        juce::String text;
        juce::Rectangle<float> area;
    };

    /** The rate labels the display draws for the current build, in drawing order. */
    std::vector<RateLabel> rateLabels() const;

    /** Where a rate label's text lies inside its area (its width centred, cut to the area as
        the text itself is cut short there). */
    static juce::Rectangle<float> rateLabelTextBounds (const RateLabel& label);

    /** The box of the pitch sweep's value label: above the sweep line's right end, or just
        below the rate labels' row where it would otherwise cover one of them. */
    juce::Rectangle<float> pitchLabelBox() const;

    //==============================================================================
    // Members, in construction order.
    KestroveProcessor& owner;
    std::unique_ptr<LookAndFeel> lookAndFeel;  ///< first, so it outlives every control
    /** The parent of every control and the painter of the window; before the controls, so
        they leave it before it goes. */
    EditorCanvas canvas { *this };

    std::array<ChoiceControl, 5> rhythmChoices;  ///< length, startRate, endRate, motion, trigger
    KnobControl curveKnob;
    std::array<KnobControl, 5> buildKnobs;  ///< startLevel, pitchRise, filterRise, space, width
    std::array<KnobControl, 8> snareKnobs;  ///< tune, colour, snap, decay, decayFollow, humanise, output, limiter
    std::array<KnobControl, 2> pumpKnobs;   ///< pumpDepth, pumpPunch
    std::array<KnobControl, 4> grooveKnobs; ///< fills, skips, variation, altLevel
    ChoiceControl pumpRateChoice, snareTypeChoice, filterTypeChoice;

    ToggleTextButton keyTrackButton { "Key Track" }, monoButton { "Mono" };
    std::unique_ptr<ButtonAttachment> keyTrackAttachment, monoAttachment;

    juce::TextButton loadButton { "Load..." }, clearButton { "Clear" };
    std::unique_ptr<juce::FileChooser> fileChooser;  ///< the chooser of the last Load...; alive while its dialog is open

    /** The header's preset browser, where the program box was; its dialogs open over the canvas. */
    PresetBar presetBar { owner, canvas, [this] (const juce::String& message) { setPresetMessage (message); } };
    juce::TextButton previewButton { "Preview" };

    std::vector<DisplayHit> displayHits;
    std::vector<RateSegment> rateSegments;
    BuildShape displayShape;

    /** The raw values the display depends on, as last drawn; see watchedParameterIds. */
    std::array<float, 16> watchedValues {};
    float shownProgress = -1.0f;
    float shownGainReduction = 0.0f;  ///< dB, 0 or below
    juce::String statusKey;
    juce::String statusReadText;  ///< the status line's text as a screen reader last heard of it
    juce::String loadMessage;  ///< the last load's failure text; empty after a success or Clear
    juce::String presetMessage;  ///< the last preset command's failure text; empty after a success
    bool dragHighlight = false;
    bool dragHoldsPreset = false;  ///< what the drop overlay offers: a preset, or a sample

    /** Hosts give plug-ins no tooltip window, so without this the tooltips above would never
        show. Shared by every open editor of the process; it sits on the desktop, not in the
        editor, and appears only while the mouse rests on a control. */
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    /** The free area of the SOUND section under the status line: the caption and the two
        sources the build is dragged out of. */
    juce::Label dragCaption;
    BuildDragSource audioSource { "Audio" }, midiSource { "MIDI" };
    BuildExporter exporter { owner };
    /** The request the last press on "Audio" made, which its drag hands out once rendered. */
    BuildExporter::Request pressedAudioRequest;
    juce::String exportMessage;  ///< the last export's failure text; empty after a success
    /** While our own drag is out, the window does not offer to load the file as the sample. */
    bool exportDragActive = false;

    /** Space on every button; the ring around the focused control (painted over the canvas's
        children); the painted parts as elements a screen reader reads. */
    ButtonKeys buttonKeys;
    FocusRing focusRing { canvas };
    AccessibleReadout buildReadout { juce::AccessibilityRole::image, [this] { return buildReading(); } };
    AccessibleReadout statusReadout { juce::AccessibilityRole::staticText, [this] { return statusReading(); } };
    AccessibleReadout meterReadout { juce::AccessibilityRole::progressBar,
                                     [] { return AccessibleReadout::Reading { "Gain Reduction", {} }; }, meterValue() };

    /** The window's size. The constrainer keeps the aspect ratio and the limits for the corner
        drag and the host's resizing; the base class and its corner point at it. */
    juce::ComponentBoundsConstrainer zoomConstrainer;
    UserSettings userSettings;  ///< where the user's choice goes, for windows opened later
    float zoomPercent = EditorZoom::defaultPercent;  ///< the zoom the window shows, from its size
    /** The processor's editorZoomPercent as this window last took it up: a restored state that
        brings another size (or none, which means the user's own) is followed by the timer. */
    float projectZoomSeen = 0.0f;
    /** True while the editor sizes itself to a size that is not a choice of the user's now. */
    bool sizingItself = false;

    /** The parameters whose change redraws the build, in the order of watchedValues. */
    static const std::array<const char*, 16> watchedParameterIds;

    /** The index in watchedValues of a watched parameter. */
    enum WatchedIndex
    {
        watchedPitchRise = 6,
        watchedFilterRise = 7,
        watchedFilterType = 8,
        watchedPumpDepth = 9,
        watchedPumpRate = 10,
        watchedPumpPunch = 11
    };

private:
    void setUpBuildDragOut();
    void setUpAccessibility();
    AccessibleReadout::Reading buildReading() const;
    AccessibleReadout::Reading statusReading() const;
    AccessibleReadout::MeterValue meterValue();
    /** Shows a zoom that nobody chose just now: the project's, or the user's default. */
    void showZoom (float percent);
    /** Keeps a zoom the user chose, in the project and in the user's settings. */
    void rememberZoomChoice (float percent);
    void setUpChoice (ChoiceControl& control, const char* parameterId, const char* captionText);
    void setUpKnob (KnobControl& control, const char* parameterId, const char* captionText,
                    juce::Colour fillColour, const char* tooltip);

    void paintMeter (juce::Graphics& g) const;
    void paintStatusLine (juce::Graphics& g) const;
    void paintBuildDisplay (juce::Graphics& g) const;
    void paintBarGrid (juce::Graphics& g) const;
    void paintRateLabels (juce::Graphics& g) const;
    void paintFilterSweep (juce::Graphics& g) const;
    void paintHits (juce::Graphics& g) const;
    void paintPumpCurve (juce::Graphics& g) const;
    void paintPitchSweep (juce::Graphics& g) const;
    void paintPlayhead (juce::Graphics& g) const;
    void paintSummary (juce::Graphics& g) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestroveEditor)
};
