/*
 * Tracks keyboard use, mouse presses and focus changes, and draws a ring around the focused
 * control if it is a watched one. The listener callbacks update the shown flag or react to a new
 * focus, then repaintRing() invalidates the old and new areas, and the canvas later calls
 * paintOver() to draw. The focused control is looked up afresh each time, not stored.
 */
#include "FocusRing.h"

#include "Palette.h"

namespace
{
/** The ring's middle line: this far outside a combo box or button, inside a knob. */
constexpr float outsideGap = 2.0f;
constexpr float insideGap = 2.0f;
/** Antialiasing reaches a pixel beyond the stroke. */
constexpr int antialiasingMargin = 1;
} // namespace

FocusRing::FocusRing (juce::Component& canvasToDrawOn) : canvas (canvasToDrawOn)
{
    canvas.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    canvas.removeMouseListener (this);
    // Controls may be destroyed before the ring; their SafePointers are then null and there is
    // nothing left to detach from. The canvas is a plain reference and must outlive this object.
    for (auto& entry : watched)
        if (entry.control != nullptr)
            entry.control->removeKeyListener (this);
    for (auto& source : keySources)
        if (source != nullptr)
            source->removeKeyListener (this);
}

void FocusRing::watch (juce::Component& control, bool inside)
{
    watched.push_back ({ &control, inside });
    control.addKeyListener (this);
}

void FocusRing::watchKeysOf (juce::Component& component)
{
    keySources.emplace_back (&component);
    component.addKeyListener (this);
}

void FocusRing::setShown (bool shouldShow)
{
    if (shown == shouldShow)
        return;
    shown = shouldShow;
    repaintRing();
}

const FocusRing::Watched* FocusRing::find (const juce::Component* control) const
{
    // The null test matters because the SafePointer of a deleted control is null too: without it,
    // having no focus at all would match that dead entry.
    for (auto& entry : watched)
        if (entry.control == control && control != nullptr)
            return &entry;
    return nullptr;
}

juce::Component* FocusRing::ringedControl() const
{
    if (! shown)
        return nullptr;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* entry = find (focused);
    return entry != nullptr && focused->isShowing() ? focused : nullptr;
}

juce::Rectangle<float> FocusRing::ringBounds (const juce::Component& control) const
{
    const auto* entry = find (&control);
    const auto bounds = canvas.getLocalArea (&control, control.getLocalBounds()).toFloat();
    return entry != nullptr && entry->inside ? bounds.reduced (insideGap) : bounds.expanded (outsideGap);
}

juce::Rectangle<int> FocusRing::ringArea (const juce::Component& control) const
{
    // The stroke straddles the ring's line, hence half the thickness on each side. A 100 x 20
    // button at (10, 10) has its line at (8, 8), 104 x 24, and this area is (6, 6), 108 x 28.
    return ringBounds (control).expanded (thickness / 2.0f).getSmallestIntegerContainer().expanded (antialiasingMargin);
}

void FocusRing::paintOver (juce::Graphics& g) const
{
    if (auto* control = ringedControl())
    {
        g.setColour (Palette::focus);
        g.drawRoundedRectangle (ringBounds (*control), cornerRadius, thickness);
    }
}

void FocusRing::repaintRing()
{
    // The old area must be invalidated before paintedArea is overwritten, or the ring would stay
    // behind on the control that lost the focus.
    if (! paintedArea.isEmpty())
        canvas.repaint (paintedArea);

    auto* control = ringedControl();
    paintedArea = control != nullptr ? ringArea (*control) : juce::Rectangle<int>();
    if (! paintedArea.isEmpty())
        canvas.repaint (paintedArea);
}

bool FocusRing::keyPressed (const juce::KeyPress&, juce::Component*)
{
    // Any key: the keyboard is in use. The key itself is left to the control.
    shown = true;
    // Runs even when the ring was already on, unlike setShown(), so paintedArea is brought up to
    // date with the control's current bounds.
    repaintRing();
    return false;
}

void FocusRing::mouseDown (const juce::MouseEvent&)
{
    setShown (false);
}

void FocusRing::globalFocusChanged (juce::Component*)
{
    repaintRing();
}
