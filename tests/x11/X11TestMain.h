#pragma once

#include <juce_core/juce_core.h>

/** What the test programs on a real X desktop share from their main (X11TestMain.cpp): one
    private X server for the whole program, started before the framework first looks for a
    display, with $DISPLAY set to it. */
namespace x11test
{
/** Why the test program's private server could not be had; empty when it runs. */
const juce::String& serverProblem();

/** An empty folder for the files of the running test, named after it and the time, in the
    temporary folder's "kestrove-x11-tests"; not a folder (nothing) if it could not be made. */
juce::File freshTestFolder();
} // namespace x11test
