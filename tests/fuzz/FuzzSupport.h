#pragma once

#include "KestroveProcessor.h"

#include <string>
#include <vector>

/** What the fuzz targets share: JUCE set up once, a private scratch folder, small audio files,
    a snapshot of everything a refused input must leave alone, and a short render that checks
    the audio after an accepted one.

    A broken rule ends the run with abort(), so that libFuzzer keeps the input that did it.
*/
namespace fuzz
{
/** Starts JUCE for the process (once; never torn down, as the fuzzer exits from anywhere). */
void initialiseJuce();

/** A folder of this process's own under the system's temporary folder. */
juce::File scratchFolder();

/** Writes a short decaying noise burst as a 16-bit WAV file. */
void writeNoiseWav (const juce::File& file, int frames, int channels, double sampleRate, int seed);

/** The processor's state that no refused input may touch. */
struct Snapshot
{
    std::vector<juce::uint32> parameterBits;  ///< each parameter's normalised value, bit for bit
    int program = 0;
    const void* published = nullptr;
    std::vector<const void*> retired;
    juce::String missingPath;
    bool missing = false;

    bool operator== (const Snapshot& other) const;
    std::string differenceFrom (const Snapshot& other) const;
};

Snapshot snapshot (KestroveProcessor& processor);

[[noreturn]] void fail (const std::string& why);

/** Every parameter holds a legal value: finite, in its range and on its grid. */
void checkParametersAreLegal (KestroveProcessor& processor);

/** Whether a blob is a state of ours by the rules of restoring: the framework's binary XML
    (magic "VC2!", a length, the text), text that is UTF-8 and holds no processing instruction
    but the declaration at its start, that parses, with the root "Kestrove". The framework's
    reader is only asked once the first rules hold: it reads past the end of text that is not
    UTF-8 and loops for ever on some processing instructions. */
bool isOurState (const void* data, int size);

/** Plays a build for a few blocks; every sample must be finite, no denormal and within the
    limiter's ceiling. */
void playAndCheck (KestroveProcessor& processor);
} // namespace fuzz
