// The editor for keyboard and screen-reader users: the controls' titles, the Tab order, the
// focus ring, and the painted parts (build display, status line, meter) as readable elements.

#include "KestroveEditor.h"

#include "../KestroveProcessor.h"

namespace
{
/** "START LEVEL" -> "Start Level": a caption as a screen reader's title. */
juce::String titleFromCaption (const juce::String& caption)
{
    auto words = juce::StringArray::fromTokens (caption.toLowerCase(), " ", {});
    for (auto& word : words)
        word = word.substring (0, 1).toUpperCase() + word.substring (1);
    return words.joinIntoString (" ");
}

using Components = std::initializer_list<juce::Component*>;
using Buttons = std::initializer_list<juce::Button*>;

/** The meter's full scale, as painted: 12 dB of reduction. */
constexpr double meterFullScaleDb = 12.0;
} // namespace

void KestroveEditor::setUpAccessibility()
{
    // Titles: the captions as words; the filter-type box has no caption of its own.
    curveKnob.slider.setTitle (titleFromCaption (curveKnob.caption.getText()));
    auto titleKnobs = [] (auto& knobs)
    {
        for (auto& control : knobs)
            control.slider.setTitle (titleFromCaption (control.caption.getText()));
    };
    titleKnobs (buildKnobs);
    titleKnobs (snareKnobs);
    titleKnobs (pumpKnobs);
    titleKnobs (grooveKnobs);
    for (auto& control : rhythmChoices)
        control.box.setTitle (titleFromCaption (control.caption.getText()));
    pumpRateChoice.box.setTitle (titleFromCaption (pumpRateChoice.caption.getText()));
    snareTypeChoice.box.setTitle (titleFromCaption (snareTypeChoice.caption.getText()));
    filterTypeChoice.box.setTitle ("Filter Type");

    // The Tab order is the reading order; the canvas holds it, and Tab wraps round inside it.
    canvas.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    int order = 0;
    for (auto* control : readingOrder())
        control->setExplicitFocusOrder (++order);

    // Space clicks a button, as Return does; added before the ring so that the ring hears it first.
    for (auto* button : Buttons { &presetBar.previousButton, &presetBar.nextButton, &previewButton, &loadButton,
                                  &clearButton, &keyTrackButton, &monoButton })
        button->addKeyListener (&buttonKeys);

    for (auto* control : keyboardControls())
        focusRing.watch (*control, dynamic_cast<Knob*> (control) != nullptr);
    focusRing.watchKeysOf (*this);

    // A click on the window's background gives the editor the focus, so that Tab starts there.
    setWantsKeyboardFocus (true);

    for (auto* readout : { &buildReadout, &statusReadout, &meterReadout })
        canvas.addAndMakeVisible (*readout);
}

std::vector<juce::Component*> KestroveEditor::readingOrder()
{
    std::vector<juce::Component*> order { &presetBar, &previewButton, &buildReadout };
    for (auto& control : rhythmChoices)
        order.push_back (&control.box);
    order.push_back (&curveKnob.slider);
    for (auto& control : grooveKnobs)
        order.push_back (&control.slider);
    for (auto* control : Components { &snareTypeChoice.box, &loadButton, &clearButton, &statusReadout, &audioSource,
                                      &midiSource })
        order.push_back (control);
    for (size_t i = 0; i < buildKnobs.size(); ++i)
    {
        order.push_back (&buildKnobs[i].slider);
        if (i == 2)
            order.push_back (&filterTypeChoice.box);  // under FILTER SWEEP
    }
    for (auto* control : Components { &pumpRateChoice.box, &pumpKnobs[0].slider, &pumpKnobs[1].slider })
        order.push_back (control);
    for (auto& control : snareKnobs)
        order.push_back (&control.slider);
    for (auto* control : Components { &keyTrackButton, &monoButton, &meterReadout })
        order.push_back (control);
    return order;
}

std::vector<juce::Component*> KestroveEditor::keyboardControls()
{
    std::vector<juce::Component*> controls;
    for (auto* component : readingOrder())
    {
        if (component == &presetBar)
        {
            for (auto* inBar : Components { &presetBar.previousButton, &presetBar.nextButton, &presetBar.box })
                controls.push_back (inBar);
        }
        else if (dynamic_cast<AccessibleReadout*> (component) == nullptr)
        {
            controls.push_back (component);
        }
    }
    return controls;
}

bool KestroveEditor::keyPressed (const juce::KeyPress& key)
{
    // With the focus on the window itself (after a click on its background), Tab goes to the
    // first control and Shift+Tab to the last.
    if (key.getKeyCode() != juce::KeyPress::tabKey || ! hasKeyboardFocus (false))
        return false;

    auto traverser = canvas.createKeyboardFocusTraverser();
    const auto all = traverser->getAllComponents (&canvas);
    if (all.empty())
        return false;

    (key.getModifiers().isShiftDown() ? all.back() : all.front())->grabKeyboardFocus();
    return true;
}

juce::String KestroveEditor::buildDescription() const
{
    const int bars = juce::roundToInt (displayShape.lengthBeats / 4.0);
    const auto motions = juce::StringArray { "even steps", "halving steps", "smooth" };
    const float tempo = owner.hostTempo.load();
    const double seconds = displayShape.lengthBeats * 60.0 / tempo;

    return juce::String ((int) displayHits.size()) + " hits over " + juce::String (bars) + (bars == 1 ? " bar, " : " bars, ")
         + noteValueText (displayShape.startBeats) + " to " + noteValueText (displayShape.endBeats) + ", "
         + motions[displayShape.motion] + ", " + juce::String (seconds, 1) + " s at " + juce::String (tempo) + " BPM";
}

AccessibleReadout::Reading KestroveEditor::buildReading() const { return { "Build", buildDescription() }; }

AccessibleReadout::Reading KestroveEditor::statusReading() const { return { currentStatusLine().text, {} }; }

AccessibleReadout::MeterValue KestroveEditor::meterValue()
{
    return { [this] { return (double) juce::jmax (0.0f, -shownGainReduction); }, [this] { return meterText(); },
             { 0.0, meterFullScaleDb } };
}
