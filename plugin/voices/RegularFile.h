#pragma once

#include <juce_core/juce_core.h>

/** Whether a path names a regular file: one whose bytes end, so that opening and reading it
    returns. Checked without opening anything.

    A pipe (a FIFO, or /dev/stdin while it is one) blocks the opening thread until someone
    writes to it, a device such as /dev/zero never ends, and a socket or a folder holds no
    file: a sample path naming one of them, dropped, chosen or saved with a project, would
    freeze the host's message thread for good. Symbolic links count as what they point to.
    On Windows a folder, a device and a path in the device namespace ("\\.\") are not
    regular files.
*/
bool isRegularFile (const juce::File& file);
