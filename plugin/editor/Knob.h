#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** A knob of the editor: a rotary slider that takes keyboard focus and is worked from the keys.

    The keys, with the knob focused:
    - Up or Right, Down or Left: one step up or down; with Shift, one fine step;
    - Page Up, Page Down: ten steps;
    - Home, End: the range's lower and upper limit.

    A step is 1/100 of the knob's range, rounded to a whole number of the parameter's
    intervals and never less than one interval; a fine step is one interval, the finest value
    the parameter keeps. So every knob goes from end to end in about 100 steps (a 0 to 100 %
    knob in steps of 1 %, a 36 dB range in steps of 0.4 dB), and Shift reaches every value.

    Each key press reaches the host as a whole gesture (begin, the new value, end), as a drag
    of the mouse does: the slider's own key handling sends a value with no gesture around it.
*/
class Knob : public juce::Slider
{
public:
    Knob();

    /** A step and a fine step for a range and the parameter's interval (0: continuous). */
    static double stepFor (juce::Range<double> range, double interval) noexcept;
    static double fineStepFor (juce::Range<double> range, double interval) noexcept;

    /** The steps a Page Up or Page Down moves. */
    static constexpr int pageSteps = 10;

    /** The value a key press would give, or none when the key is not one of the knob's. */
    std::optional<double> valueAfterKey (const juce::KeyPress& key) const;

    bool keyPressed (const juce::KeyPress& key) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;

private:
    /** The value box under the knob is made anew, and editable, by the slider; an editable label
        takes the focus, which would put every knob twice into the Tab order. It stays editable
        by a double-click. */
    void keepValueBoxOutOfTabOrder();
    void changeAsGesture (double newValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
