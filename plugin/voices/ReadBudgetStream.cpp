#include "ReadBudgetStream.h"

namespace
{
/** Decoding once reads the file once, and a reader may scan it once more for its length;
    buffers read a little past the end. Four times the file and a megabyte more is plenty. */
constexpr juce::int64 readsOfTheFile = 4;
constexpr juce::int64 bufferSlackBytes = 1 << 20;

/** Reading from start to end moves the stream a handful of times (after the headers, back
    to the start once the length is known). A seek that goes astray moves it every round. */
constexpr int mostMoves = 1024;
} // namespace

ReadBudgetStream::ReadBudgetStream (std::unique_ptr<juce::InputStream> sourceStream)
    : source (std::move (sourceStream)),
      bytesLeft (readsOfTheFile * std::max ((juce::int64) 0, source->getTotalLength()) + bufferSlackBytes),
      movesLeft (mostMoves)
{
}

juce::int64 ReadBudgetStream::getTotalLength()
{
    return source->getTotalLength();
}

bool ReadBudgetStream::isExhausted()
{
    return spent || atEnd || source->isExhausted();
}

int ReadBudgetStream::read (void* destination, int bytes)
{
    if (spent || bytes <= 0)
        return 0;

    const auto got = std::max (0, source->read (destination, (int) std::min ((juce::int64) bytes, bytesLeft)));
    bytesLeft -= got;
    spent = bytesLeft <= 0;
    atEnd = got == 0;  // a read that gives nothing is the end, wherever the file says it is
    return got;
}

juce::int64 ReadBudgetStream::getPosition()
{
    return source->getPosition();
}

bool ReadBudgetStream::setPosition (juce::int64 newPosition)
{
    // JUCE's FLAC reader passes positions as 32-bit numbers: one beyond 2 GB arrives negative,
    // which would leave a file stream where no read gives anything and none ends it.
    newPosition = juce::jlimit ((juce::int64) 0, source->getTotalLength(), newPosition);

    if (newPosition != source->getPosition() && --movesLeft < 0)
        spent = true;

    atEnd = false;
    return source->setPosition (newPosition);
}
