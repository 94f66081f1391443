#include "Knob.h"

#include <cmath>

namespace
{
/** A step is this part of the knob's range. */
constexpr double stepsPerRange = 100.0;
} // namespace

Knob::Knob()
{
    // A slider takes no keyboard focus by default; a knob is reached with Tab like any control.
    setWantsKeyboardFocus (true);
}

double Knob::stepFor (juce::Range<double> range, double interval) noexcept
{
    const double rough = range.getLength() / stepsPerRange;
    if (interval <= 0.0)
        return rough;

    return juce::jmax (1.0, std::round (rough / interval)) * interval;
}

double Knob::fineStepFor (juce::Range<double> range, double interval) noexcept
{
    // A continuous range has no finest value: a tenth of a step.
    return interval > 0.0 ? interval : range.getLength() / stepsPerRange / 10.0;
}

std::optional<double> Knob::valueAfterKey (const juce::KeyPress& key) const
{
    const auto modifiers = key.getModifiers();
    if (modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return std::nullopt;

    const auto range = getRange();
    const double interval = getInterval();
    const double step = modifiers.isShiftDown() ? fineStepFor (range, interval) : stepFor (range, interval);
    const double value = getValue();

    const auto code = key.getKeyCode();
    double target = 0.0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target = value + step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target = value - step;
    else if (code == juce::KeyPress::pageUpKey)
        target = value + pageSteps * stepFor (range, interval);
    else if (code == juce::KeyPress::pageDownKey)
        target = value - pageSteps * stepFor (range, interval);
    else if (code == juce::KeyPress::homeKey)
        target = range.getStart();
    else if (code == juce::KeyPress::endKey)
        target = range.getEnd();
    else
        return std::nullopt;

    // On whole intervals from the range's start (a sum of steps of 0.1 drifts), within the range.
    if (interval > 0.0)
        target = range.getStart() + std::round ((target - range.getStart()) / interval) * interval;
    return range.clipValue (target);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto target = valueAfterKey (key);
    if (! target.has_value())
        return false;

    if (*target != getValue())
        changeAsGesture (*target);
    return true;  // a key at a limit is still the knob's
}

void Knob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    keepValueBoxOutOfTabOrder();
}

void Knob::enablementChanged()
{
    juce::Slider::enablementChanged();
    keepValueBoxOutOfTabOrder();
}

void Knob::keepValueBoxOutOfTabOrder()
{
    for (auto* child : getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
            valueBox->setWantsKeyboardFocus (false);
}

void Knob::changeAsGesture (double newValue)
{
    // As a drag: the attachment begins the host's gesture, sends the value and ends it.
    const juce::Slider::ScopedDragNotification gesture (*this);
    setValue (newValue, juce::sendNotificationSync);
}
