/*
 * Turns an unmodified Space into a click on the enabled button it reached.
 */
#include "ButtonKeys.h"

bool ButtonKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* button = dynamic_cast<juce::Button*> (origin);
    if (button == nullptr || key != juce::KeyPress::spaceKey || ! button->isEnabled())
        return false;

    // The click is posted as a message, so it runs after this key event.
    button->triggerClick();
    return true;
}
