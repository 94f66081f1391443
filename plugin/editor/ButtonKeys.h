#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Space clicks a focused button, as Return already does (JUCE's buttons answer Return only).
    One listener serves every button it is added to. */
class ButtonKeys : public juce::KeyListener
{
public:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
};
