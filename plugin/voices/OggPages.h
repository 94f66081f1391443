#pragma once

#include <juce_core/juce_core.h>

/** Where the pages of an Ogg stream lie, walked page by page as they follow each other, so
    that JUCE's Ogg Vorbis reader (libvorbisfile) can be given only those.

    Crafted Ogg files stall or crash libvorbisfile:
    - it keeps the serial numbers of the streams that begin a link in a list that it searches
      once for each, so thousands of other streams' first pages take time that grows with the
      square of their number (1 MB: half a second, 4 MB: six and a half);
    - it finds the links of a chained file by a recursion one call deep per link: some
      thousands of short links overflow a 512 kB stack;
    - bytes that only look like page starts ("OggS" followed by a page size that is not
      there) make it check up to 64 kB for each one, as it resynchronises, and as it searches
      backwards from the end for the last page: 1 MB of them after the sound took 12 s.

    - a setup header whose codebook lengths make no Huffman tree is read, fails to build, and
      the next decoding divides by zero (VorbisSetup): the host ends.

    The walk takes pages as a real file holds them: each whole and with a correct checksum,
    each starting where the one before it ends. The first page is looked
    for in the first 64 kB, as libvorbisfile looks for it (a tag in front is skipped). Where
    something else follows, the run ends, as a cut download ends: the reader gets the pages
    before it and never sees the rest. The run also ends before the 65th link. A link that
    begins more than 64 streams at once, or that begins a Vorbis stream whose codebooks do not
    build (wherever that stream's setup header lies: crafted files interleave the streams of
    several links), is refused when it is the first, and cut off when it comes later. The walk
    reads every byte of the run once, and keeps each Vorbis setup header until it is checked.
*/
struct OggPageRun
{
    bool refused = false;    ///< no good first page, or one that begins too many streams: "Couldn't read"
    juce::int64 start = 0;   ///< where the first page begins
    juce::int64 end = 0;     ///< where the last page the reader may be given ends
};

/** Walks the pages that lie between `from` and `to` in a stream. */
OggPageRun findOggPages (juce::InputStream& in, juce::int64 from, juce::int64 to);
