#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The folder the build's exported files go to, and the names they take there.

    It is a folder of the user's own that lasts: "Kestrove" in the user's music folder
    (juce::File::userMusicDirectory: ~/Music or the XDG_MUSIC_DIR of ~/.config/user-dirs.dirs
    on Linux, the Music folder of the user's profile on Windows), made on first use. A host may
    keep using a dropped file where it lies, so nothing in it is ever deleted or replaced: a
    file of a given name is found again by what it holds, and a new one takes the first free
    name of "NAME.ext", "NAME (2).ext", "NAME (3).ext", ...

    A file is made under a scratch name in the folder itself (so the move into place is a
    rename on the same disk) and moved in once it is complete: a name in the sequence never
    holds half a file. Message thread, or a worker thread for a scratch file of its own.
*/
class ExportFolder
{
public:
    /** "Kestrove" in the user's music folder; none when the user has no home folder to hold it. */
    static juce::File usersFolder();

    explicit ExportFolder (juce::File whereTheFilesGo) : location (std::move (whereTheFilesGo)) {}

    const juce::File& getLocation() const noexcept { return location; }

    /** Creates the folder if need be. An empty string when it can take files, else the
        message for the user. */
    juce::String prepare() const;

    /** The file of the sequence for this name that isSameBuild recognises; none when none
        does. The sequence ends at its first free name. */
    juce::File findSameBuild (const juce::String& baseName, const juce::String& extension,
                              const std::function<bool (const juce::File&)>& isSameBuild) const;

    /** The nth name of the sequence: "NAME.ext" for 1, "NAME (n).ext" after that. */
    juce::File numberedFile (const juce::String& baseName, const juce::String& extension, int number) const;

    /** The first name of the sequence that no file holds now. */
    juce::File firstFreeFile (const juce::String& baseName, const juce::String& extension) const;

    /** A scratch name in the folder for a file of this name while it is made (hidden where the
        system hides dot files); nothing is created yet. */
    juce::File scratchFileFor (const juce::String& baseName, const juce::String& extension) const;

    /** Moves a finished scratch file in under the first free name of the sequence, never
        replacing a file, not even one that another program makes at the same moment. The file
        it became, or none when it could not be moved (the scratch file is then left). */
    juce::File moveIn (const juce::File& finished, const juce::String& baseName, const juce::String& extension) const;

    /** The message for the user when the folder cannot take a file. */
    juce::String cannotWriteMessage() const;

private:
    juce::File location;
};
