#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The ring drawn around the control that has the keyboard focus, in Palette::focus.

    It shows only once the keyboard is in use, the usual rule on desktops: a key pressed on a
    control (Tab included) or on the window turns it on, a mouse press anywhere in the window
    turns it off again. So a click on a knob, which gives it the focus, leaves no ring, and a
    window nobody typed into looks exactly as it does without any focus.

    The ring lies just outside a combo box or button (their faces fill their bounds) and just
    inside a knob's bounds (knobs stand edge to edge, and the knob's drawing keeps 5 px clear
    of its bounds). It is painted by the canvas over its children (paintOver()).
*/
class FocusRing : private juce::KeyListener, private juce::MouseListener, private juce::FocusChangeListener
{
public:
    /** @param canvasToDrawOn  the parent (direct or not) of every control it rings */
    explicit FocusRing (juce::Component& canvasToDrawOn);
    ~FocusRing() override;

    /** A control the ring may go around; `inside` for a knob. Its key presses are watched. */
    void watch (juce::Component& control, bool inside);
    /** The editor's own keys (a Tab while no control has the focus) count as keyboard use too. */
    void watchKeysOf (juce::Component& component);

    /** Whether keyboard use has turned the ring on. */
    bool isShown() const noexcept { return shown; }
    void setShown (bool shouldShow);

    /** The control it rings now, or none: the focused control when the ring is shown. */
    juce::Component* ringedControl() const;
    /** The ring's rectangle around a watched control, in the canvas's coordinates. */
    juce::Rectangle<float> ringBounds (const juce::Component& control) const;
    /** Everything the ring around a control paints, in the canvas's coordinates. */
    juce::Rectangle<int> ringArea (const juce::Component& control) const;

    void paintOver (juce::Graphics& g) const;

    static constexpr float thickness = 2.0f;
    static constexpr float cornerRadius = 4.0f;

private:
    struct Watched
    {
        juce::Component::SafePointer<juce::Component> control;
        bool inside;
    };

    const Watched* find (const juce::Component* control) const;
    void repaintRing();

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component& canvas;
    std::vector<Watched> watched;
    std::vector<juce::Component::SafePointer<juce::Component>> keySources;
    bool shown = false;
    /** Where the ring was last painted, repainted when it moves or goes. */
    juce::Rectangle<int> paintedArea;

    JUCE_DECLARE_NON_COPYABLE (FocusRing)
};
