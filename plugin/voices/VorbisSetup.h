#pragma once

#include <juce_core/juce_core.h>

/** Whether libvorbis can build every codebook of a Vorbis stream's setup header.

    libvorbis accepts a setup header whose codebook's code lengths make no Huffman tree (too
    many codes of some length, or too few), and only fails when it builds the books for
    decoding. It then keeps the books it had built and the empty ones after them, and the next
    attempt to decode, which the Ogg reader makes when it seeks, decodes with those: an empty
    book's zero width is divided by, and the host ends. So a stream is refused when one of its
    codebooks' lengths, as libvorbis reads them, would not build.

    Reads the codebooks only (they come first); a header that libvorbis itself would not read
    is left for it to refuse, and counts as buildable here.
*/
bool vorbisCodebooksBuild (const juce::uint8* setupPacket, size_t bytes);
