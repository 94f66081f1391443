#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writing a file the user chose so that it is never left half written: the content goes into
    a temporary file beside it (hidden where the system hides dot files, on the same disk), and
    only once that is complete is it moved over the chosen name in one step (a rename on POSIX,
    ReplaceFile on Windows, through juce::TemporaryFile). When anything fails the chosen file
    is as it was, and the temporary file is removed. Any thread, for files of its own.
*/
namespace AtomicFileSave
{
/** Writes the target through writeTemporary, which fills the temporary file it is given and
    says whether it succeeded. True when the target now holds what was written. */
bool write (const juce::File& target, const std::function<bool (const juce::File& temporary)>& writeTemporary);

/** The target holds exactly these bytes. */
bool writeData (const juce::File& target, const juce::MemoryBlock& data);

/** The target becomes a copy of the source file. */
bool copyFile (const juce::File& source, const juce::File& target);
} // namespace AtomicFileSave
