#pragma once

#include <juce_core/juce_core.h>

/** Kestrove's sounds as standard VST3 preset files (.vstpreset), the format that hosts' own
    preset browsers list: the "VST3" header with the processor's class ID, the chunks, and the
    chunk list at the end. A file holds three chunks, written by Steinberg's own preset-file code
    (Vst3PresetSdk.h) exactly as it writes them for a host:

    - "Comp": the component state exactly as a host stores it: the plug-in's saved state (binary
      XML, root "Kestrove") followed by the trailer that JUCE's VST3 wrapper appends, its private
      data with the bypass state;
    - "Cont": the edit controller's state, which in this plug-in is empty;
    - "Info": the standard meta-information XML, with the preset's name.

    Reading checks everything Steinberg's reader takes on trust (where the chunk list and every
    chunk lie, how large the file and its parts are, whose class ID it carries) and reports the
    first fault as a message for the user. Only juce_core is needed, so that the render tool
    writes and reads the same files with the same code.
*/
namespace PresetFile
{
/** The processor's VST3 class ID as the file carries it: JUCE's component ID for the
    manufacturer code "Hlvr" and the plug-in code "Kstv". */
constexpr const char* classIdText = "ABCDEF019182FAEB486C76724B737476";

/** Files larger than this are refused before they are read: a preset of ours is a few
    kilobytes, and even a sample path of the longest kind keeps it far below. */
constexpr juce::int64 largestFileBytes = 1 << 20;

constexpr const char* fileExtension = ".vstpreset";

/** The whole file for a component state and a preset name. Empty only when the writer fails,
    which it does not for a state in memory. */
juce::MemoryBlock write (const juce::MemoryBlock& componentState, const juce::String& presetName);

/** The meta-information XML of the "Info" chunk. */
juce::String metaInformation (const juce::String& presetName);

/** What reading a file gives: its component state, or why there is none. */
struct Contents
{
    juce::MemoryBlock componentState;
    juce::String problem;  ///< empty when the file is good; otherwise ends a sentence that starts with the file's name

    bool isGood() const { return problem.isEmpty(); }
};

/** Reads the bytes of a file: the "Comp" chunk of a well-formed preset for our class ID. */
Contents read (const void* data, size_t size);

/** A file's bytes, refused when it is missing, unreadable or too large (before it is read).
    Returns the problem, or an empty string. */
juce::String loadBytes (const juce::File& file, juce::MemoryBlock& bytes);

/** Reads a file from disk: loadBytes, then read(). */
Contents readFile (const juce::File& file);

/** A problem of read() as a whole message for the user, naming the file. */
juce::String messageFor (const juce::File& file, const juce::String& problem);

//==============================================================================
/** The component state a host stores for a saved state of the plug-in: the state followed by
    JUCE's wrapper trailer, with the plug-in not bypassed (a preset saves a sound, not whether
    the track has the plug-in switched off). */
juce::MemoryBlock componentStateFor (const juce::MemoryBlock& pluginState);

/** The plug-in's own state inside a component state: the trailer taken off as JUCE's wrapper
    takes it off, with its sizes checked. Empty when a trailer is there but its sizes do not fit
    the bytes; the whole input when there is no trailer. */
juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& componentState);
} // namespace PresetFile
