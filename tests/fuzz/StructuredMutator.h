#pragma once

#include <cstddef>
#include <cstdint>

/** libFuzzer's mutations for sample files that keep their structure, so that mutated inputs
    get past the loader's chunk walk and reach the readers.

    A byte-level mutation of a WAV file nearly always breaks a chunk's size, and the file is
    refused before any reader sees it. This mutator splits an input into its units (RIFF, RF64
    and AIFF chunks, FLAC metadata blocks, Ogg pages, an MP3's ID3v2 tag), changes one unit's
    body, order or count, or puts in a unit of a kind that stalls readers (nested XML, short
    labels and categories, comment counts, streams' first pages...), and writes the units
    back with every size field and checksum made right again. Some mutations make one size
    field lie instead: 0, a few bytes, one too many, or past the end, and for RF64 the two data
    sizes disagreeing. Anything that does not parse is left to libFuzzer's own mutations.
*/
namespace fuzz
{
std::size_t mutateStructured (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed);
}
