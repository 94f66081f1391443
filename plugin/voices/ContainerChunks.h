#pragma once

#include <juce_core/juce_core.h>

/** Whether every chunk of a WAV (RIFF or RF64) or AIFF file, other than its sound data, lies
    within the file.

    JUCE's WAV and AIFF readers allocate a metadata chunk's declared size before reading it
    (four gigabytes for a crafted header), so the loader refuses such files before they reach
    a reader. The sound data chunk may overrun, as it does in a truncated recording: the loader
    limits those reads to what the file holds. Files of any other kind pass unchecked.
*/
bool containerChunksFitFile (const juce::File& file);
