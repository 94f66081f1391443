#pragma once

#include <juce_core/juce_core.h>

/** How much of a WAV (RIFF or RF64) or AIFF file JUCE's readers may safely be given: the
    whole file, the part before a metadata chunk that runs past the file's end after the sound
    data, or -1 when the file must be refused.

    JUCE's WAV and AIFF readers allocate some metadata chunks' declared sizes before reading
    them (four gigabytes for a crafted header), and one that runs past the end of the file can
    hold them for ever (a cue-label list keeps reading nothing at the file's end). So a chunk
    other than the sound data that claims bytes beyond the file is refused where it comes
    before the sound data, and cut off where it follows it: a file cut short after its audio,
    as a broken copy or download leaves it, plays its audio as other players do, and the
    readers never see the cut chunk. The sound data chunk may itself overrun, as in a
    truncated recording: the loader limits those reads to what the file holds. AIFF comment
    and marker chunks that claim more entries than they hold are refused too. Files of any
    other kind are given whole, unchecked.
*/
juce::int64 readableContainerBytes (const juce::File& file);
