/*
 * Lets assistive technology read an area the editor paints itself. The component supplies a
 * handler that asks the readout for title and description on each query, and for a meter also for
 * its number and text, so no copy can go stale. Whoever changes the displayed data calls
 * changed(), which only announces the change; the client then queries the new content.
 */
#include "AccessibleReadout.h"

namespace
{
class MeterReading final : public juce::AccessibilityValueInterface
{
public:
    explicit MeterReading (const AccessibleReadout::MeterValue& meterToRead) : meter (meterToRead) {}

    bool isReadOnly() const override { return true; }
    double getCurrentValue() const override { return meter.value(); }
    // Called unchecked: a meter with a value function needs a text function too, since value alone
    // decides whether this object is made.
    juce::String getCurrentValueAsString() const override { return meter.text(); }
    void setValue (double) override {}
    void setValueAsString (const juce::String&) override {}
    juce::AccessibilityValueInterface::AccessibleValueRange getRange() const override
    {
        // The interval 0.0 declares no fixed step between values.
        return { { meter.range.getStart(), meter.range.getEnd() }, 0.0 };
    }

private:
    // Refers to the readout's own member, so it must not outlive the readout.
    const AccessibleReadout::MeterValue& meter;
};

class ReadoutAccessibility final : public juce::AccessibilityHandler
{
public:
    // Without a value function the interfaces stay empty, and the readout offers text alone.
    ReadoutAccessibility (AccessibleReadout& readoutToRead, juce::AccessibilityRole readoutRole,
                          const AccessibleReadout::MeterValue& meter)
        : juce::AccessibilityHandler (readoutToRead, readoutRole, {},
                                      meter.value != nullptr ? Interfaces { std::make_unique<MeterReading> (meter) }
                                                             : Interfaces {}),
          readout (readoutToRead)
    {
    }

    juce::String getTitle() const override { return readout.reading().title; }
    juce::String getDescription() const override { return readout.reading().description; }

private:
    AccessibleReadout& readout;
};
} // namespace

AccessibleReadout::AccessibleReadout (juce::AccessibilityRole readoutRole, std::function<Reading()> reader,
                                      MeterValue meterValue)
    : role (readoutRole), read (std::move (reader)), meter (std::move (meterValue))
{
    // The editor paints this area itself and takes every click on it.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

void AccessibleReadout::changed()
{
    // There is no handler while the component is in no window, so the event is skipped.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (meter.value != nullptr ? juce::AccessibilityEvent::valueChanged
                                                                  : juce::AccessibilityEvent::titleChanged);
}

std::unique_ptr<juce::AccessibilityHandler> AccessibleReadout::createAccessibilityHandler()
{
    return std::make_unique<ReadoutAccessibility> (*this, role, meter);
}
