#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A file as a decoder that might read it for ever is given it: it ends, as a file ends, once
    the decoder has moved about in it more often, or read more of it, than decoding it once
    from start to end could need.

    libFLAC 1.4.2's seek, which JUCE's FLAC reader calls when a read does not follow on from
    the last (as after a frame that did not decode), takes its bounds from a crafted file's
    seek table and header: it may try guess after guess for ever, and JUCE's reader passes it
    a position beyond 2 GB as a negative number, which leaves a file stream whose reads give
    nothing while it never reports its end, so that the decoder reads on for ever. Here a
    position is kept within the file, a read that gives nothing is the end, and a decoder that
    moves or reads beyond the budget finds the file ended for good, where every loop of
    libFLAC's stops. Our own reads run from the start to the end and never need a seek.
*/
class ReadBudgetStream : public juce::InputStream
{
public:
    explicit ReadBudgetStream (std::unique_ptr<juce::InputStream> source);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 bytesLeft = 0;  ///< of reading
    int movesLeft = 0;          ///< of moving somewhere else than where the stream is
    bool spent = false;         ///< the budget is used up: the stream has ended for good
    bool atEnd = false;         ///< the last read gave nothing; a move may find more

    JUCE_DECLARE_NON_COPYABLE (ReadBudgetStream)
};
