#pragma once

#include "ContainerChunks.h"

#include <memory>

/** A WAV or AIFF file as JUCE's reader is given it: only what the sound needs, the rest of
    the file out of its reach.

    The view is a short header written here, in memory, followed by the file's sound bytes:
    - WAV: "RIFF" (or "RF64" with a ds64 chunk), the format chunk's fields as the reader reads
      them, and a data chunk of the size the reader uses;
    - AIFF/AIFC: "FORM", COMM with the frame count the reader arrives at, and SSND, its sound
      starting straight after its offset and block size fields.
    The sound bytes are read from the file on demand, within the range ContainerSound found,
    so the view's memory is the header's hundred bytes whatever the file's size. Reads past
    that range give nothing, as reads past a file's end do, and the reader fills silence.

    So no metadata chunk reaches the reader, and what it derives from the view (channels,
    rate, sample width and format, frame count) and the frames it reads are exactly those it
    would have taken from the whole file.
*/
class ContainerView : public juce::InputStream
{
public:
    /** `file` is the whole file, from its start; the view owns it. */
    ContainerView (std::unique_ptr<juce::InputStream> file, const ContainerSound& sound);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> file;
    juce::MemoryBlock header;
    juce::int64 soundStart = 0;  ///< where in the file the view's bytes after the header come from
    juce::int64 soundBytes = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (ContainerView)
};
