#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Something the editor paints itself (the build display, the status line, the meter) as an
    element a screen reader can reach: an invisible component over the painted area that draws
    nothing, takes no click and no keyboard focus, and answers with a role, a title, a
    description and, for a meter, a value, read afresh from the editor each time it is asked.

    The editor calls changed() when what it paints there changed, so that a screen reader that
    follows the element hears it again.
*/
class AccessibleReadout : public juce::Component
{
public:
    struct Reading
    {
        juce::String title, description;
    };

    /** A meter's value: what it reads out, its number and the number's range. */
    struct MeterValue
    {
        std::function<double()> value;
        std::function<juce::String()> text;
        juce::Range<double> range;
    };

    AccessibleReadout (juce::AccessibilityRole role, std::function<Reading()> read, MeterValue meter = {});

    /** Tells a screen reader that the reading changed. */
    void changed();

    /** What it reads now. */
    Reading reading() const { return read(); }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    const juce::AccessibilityRole role;
    const std::function<Reading()> read;
    const MeterValue meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessibleReadout)
};
