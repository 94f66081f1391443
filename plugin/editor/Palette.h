#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's colours (ARGB). */
namespace Palette
{
inline const juce::Colour background { 0xff14161b };
inline const juce::Colour panel { 0xff1c1f26 };
inline const juce::Colour control { 0xff252932 };
inline const juce::Colour line { 0xff2b303a };
inline const juce::Colour outline { 0xff3a404c };
inline const juce::Colour textDim { 0xff8a93a3 };
inline const juce::Colour text { 0xffe6e9ef };
inline const juce::Colour cyan { 0xff39c6f4 };
inline const juce::Colour pink { 0xffff5e8a };
inline const juce::Colour orange { 0xffff9f43 };
inline const juce::Colour red { 0xffff6b6b };
/** The keyboard focus ring: the main text's colour, which stands out at 11:1 or more against the
    background, the panels and the control faces it lies on or next to. */
inline const juce::Colour focus = text;
} // namespace Palette
