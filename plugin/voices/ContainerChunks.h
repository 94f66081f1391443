#pragma once

#include <juce_core/juce_core.h>

/** Where the sound of a WAV (RIFF or RF64) or AIFF/AIFC file lies, found by walking its
    chunks the way JUCE's readers walk them, so that the readers can be handed only that
    (ContainerView) and never a metadata chunk.

    JUCE's WAV and AIFF readers parse every metadata chunk they meet, and crafted ones cost
    the host dearly: iXML and axml are parsed as XML recursively (some thousands of nested
    tags overflow a thread's stack), a cue-label list that runs past the file's end spins
    there for ever, label, note and category chunks a few bytes long each make the reader read
    the rest of the file once more (time that grows with the square of the size), and bext,
    smpl or INST chunks are allocated at whatever size they claim. None of that is needed for
    the sound, which this walk finds with a constant cost per chunk and at most a few dozen
    bytes read from each.

    What the walk takes from the file is what the reader itself would use:
    - WAV: the format chunk's fields as the reader reads them (16 bytes, or 40 for
      WAVE_FORMAT_EXTENSIBLE), and the sound data at the size the reader uses: the 32-bit
      size, or for RF64 the size in the ds64 chunk. Where an RF64 file's two sizes disagree
      (the 32-bit one is neither 0xFFFFFFFF nor the ds64 size), the ds64 size is followed where
      it lies inside the file, else the 32-bit size where that does, else, when both run past
      the end, the ds64 size (a file cut short); with no usable size at all it is refused.
    - AIFF: the COMM chunk's fields as the reader reads them (18 bytes, or 22 with the
      compression type), the frame count the reader arrives at (COMM's count, limited by the
      sound chunk's size), and where the reader starts reading frames (after SSND's offset).
    The walk stops where the reader would stop (the form's end, a zero-length chunk the WAV
    reader does not know, a bad FVER or COMM in AIFF). A file with two format chunks, none,
    or no sound chunk is refused: no reader would play it as every other player does. So is a
    chunk that claims bytes beyond the file's end before the sound (nothing after it can be
    found), an AIFF comment or marker chunk that claims more entries than it holds (as such
    files always were), and a WAV format chunk whose rate and byte rate make the reader's
    division trap.
*/
struct ContainerSound
{
    enum class Container
    {
        other,  ///< not a WAV or AIFF file: the readers get it whole
        wav,
        rf64,
        aiff
    };

    Container container = Container::other;
    bool refused = false;            ///< must not reach a reader: "Couldn't read"
    juce::MemoryBlock formatFields;  ///< the format chunk's body as the reader reads it
    char formType[4] {};             ///< AIFF: "AIFF" or "AIFC", as the file says
    juce::int64 soundSize = 0;       ///< WAV: the sound data's size as the reader takes it (0 before the format chunk)
    juce::int64 frames = 0;          ///< AIFF: the frame count the reader arrives at (may be 0 or less)
    juce::int64 soundStart = 0;      ///< where in the file the bytes of the first frame lie
    juce::int64 soundBytes = 0;      ///< how many bytes from there the reader may read, within the file
};

/** Walks a stream from its start (see ContainerSound). Reads a few bytes per chunk. */
ContainerSound findContainerSound (juce::InputStream& in);
