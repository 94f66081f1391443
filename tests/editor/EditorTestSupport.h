#pragma once

#include "KestroveProcessor.h"
#include "editor/KestroveEditor.h"
#include "editor/Palette.h"
#include "support/ScopedTestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace editor_tests
{
/** A processor with its editor, as a host holds them: the editor is deleted first. Each test
    has a home folder of its own (so the exports go to its own music folder). */
struct EditorFixture : public ::testing::Test
{
    EditorFixture();
    ~EditorFixture() override;

    /** Sets a parameter to a plain value in its own units (a choice by index). */
    void setPlain (const char* parameterId, float plainValue);
    float plain (const char* parameterId) const;

    /** Runs the editor's timer step once, as the 30 Hz timer would. */
    void tick() { editor->timerCallback(); }

    /** Paints the whole editor, children and overlay included, at 1:1 into an image. */
    juce::Image render() const;

    ScopedTestHome home;  ///< first, so that the editor is made with it
    std::unique_ptr<KestroveProcessor> processor;
    std::unique_ptr<KestroveEditor> editor;
};

/** The home folder of the running test, empty: named after the test, in the scratch folders. */
juce::File testHomeFolder();

/** The largest difference of any of the red, green and blue channels. */
int channelDistance (juce::Colour a, juce::Colour b);

/** A pixel is "this colour" when no channel is off by more than the tolerance. */
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3);

/** The colour a fill of `top` at its alpha gives over an opaque `below`. */
juce::Colour over (juce::Colour below, juce::Colour top);

/** Counts the pixels of a rectangle that match a colour. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3);

/** Where the editor tests' scratch folders are. */
juce::File scratchRoot();

/** A scratch folder for files a test writes, emptied when the test starts. */
juce::File scratchFolder (const juce::String& name);

/** Runs the editor's timer until the audio render of its exporter has finished, as the 30 Hz
    timer would (a minute at most); false if it is still rendering. */
bool waitForRender (KestroveEditor& editor);

/** Writes a real WAV file: a decaying noise burst, or silence when silent is true. */
juce::File writeWav (const juce::File& file, bool silent = false);
} // namespace editor_tests
