#include "AtomicFileSave.h"

bool AtomicFileSave::write (const juce::File& target, const std::function<bool (const juce::File& temporary)>& writeTemporary)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    // Its destructor removes the temporary file unless it was moved over the target.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    if (! writeTemporary (temporary.getFile()) || ! temporary.getFile().existsAsFile())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

bool AtomicFileSave::writeData (const juce::File& target, const juce::MemoryBlock& data)
{
    return write (target, [&data] (const juce::File& temporary)
    {
        juce::FileOutputStream out (temporary);
        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    });
}

bool AtomicFileSave::copyFile (const juce::File& source, const juce::File& target)
{
    return write (target, [&source] (const juce::File& temporary)
    {
        // A copy cut short (a full disk) is no copy.
        return source.copyFileTo (temporary) && temporary.getSize() == source.getSize();
    });
}
