#include "ExportFolder.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <unistd.h>
#endif

#include <map>

namespace
{
const char* const folderName = "Kestrove";

/** More files of one name than anyone makes; the sequence ends here rather than never. */
constexpr int mostNumbers = 100000;

enum class MoveResult
{
    moved,
    nameTaken,
    failed
};

/** Renames a file to a name that must still be free: the rename itself refuses a taken name,
    so a file that appears there meanwhile is never replaced. */
MoveResult moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
   #if JUCE_WINDOWS
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
    if (MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), 0) != 0)
        return MoveResult::moved;

    const auto error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::nameTaken : MoveResult::failed;
   #else
    // A second name for the file fails on a taken name; dropping the scratch name then
    // completes the move.
    if (::link (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
    {
        from.deleteFile();
        return MoveResult::moved;
    }

    if (errno == EEXIST)
        return MoveResult::nameTaken;

    // A file system without hard links (FAT, some network shares): a rename, checked just
    // before. Only another program making this very name in that instant could be replaced.
    if (to.exists())
        return MoveResult::nameTaken;

    return from.moveFileTo (to) ? MoveResult::moved : MoveResult::failed;
   #endif
}

/** n when the file's name is the nth of the sequence for this name, else 0. */
int numberInSequence (const juce::File& file, const juce::String& baseName, const juce::String& extension)
{
    const auto name = file.getFileName();
    if (! name.endsWith (extension) || ! name.startsWith (baseName))
        return 0;

    const auto rest = name.substring (baseName.length(), name.length() - extension.length());
    if (rest.isEmpty())
        return 1;

    // " (n)" with n from 2 on
    if (! rest.startsWith (" (") || ! rest.endsWith (")"))
        return 0;

    const auto digits = rest.substring (2, rest.length() - 1);
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.startsWith ("0") || digits.length() > 6)
        return 0;

    const int number = digits.getIntValue();
    return number >= 2 ? number : 0;
}
} // namespace

juce::File ExportFolder::usersFolder()
{
    // Without a home folder JUCE would put the music folder at the root ("/Music").
    if (! juce::File::getSpecialLocation (juce::File::userHomeDirectory).isDirectory())
        return {};

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music == juce::File() ? juce::File() : music.getChildFile (folderName);
}

juce::String ExportFolder::cannotWriteMessage() const
{
    if (location == juce::File())
        return "Cannot export the build: there is no music folder to put it in";

    return "Cannot export the build: the folder " + location.getFullPathName() + " cannot be written";
}

juce::String ExportFolder::prepare() const
{
    if (location == juce::File() || ! location.createDirectory() || ! location.isDirectory() || ! location.hasWriteAccess())
        return cannotWriteMessage();

    return {};
}

juce::File ExportFolder::numberedFile (const juce::String& baseName, const juce::String& extension, int number) const
{
    const auto name = number <= 1 ? baseName + extension : baseName + " (" + juce::String (number) + ")" + extension;
    const auto file = location.getChildFile (name);

    // The names are legal file names, which hold no separator: always one of the folder's own.
    jassert (file.getParentDirectory() == location);
    return file;
}

juce::File ExportFolder::findSameBuild (const juce::String& baseName, const juce::String& extension,
                                        const std::function<bool (const juce::File&)>& isSameBuild) const
{
    // Every file of the sequence, gaps and all (a user may have moved one away), in order.
    std::map<int, juce::File> numbered;
    for (const auto& entry : juce::RangedDirectoryIterator (location, false, "*" + extension, juce::File::findFiles))
        if (const int number = numberInSequence (entry.getFile(), baseName, extension); number > 0)
            numbered.emplace (number, entry.getFile());

    for (const auto& [number, file] : numbered)
        if (isSameBuild (file))
            return file;

    return {};
}

juce::File ExportFolder::firstFreeFile (const juce::String& baseName, const juce::String& extension) const
{
    for (int number = 1; number <= mostNumbers; ++number)
        if (const auto file = numberedFile (baseName, extension, number); ! file.exists())
            return file;

    return numberedFile (baseName, extension, 1);  // a folder full to the end: the plain name, asked over
}

juce::File ExportFolder::scratchFileFor (const juce::String& baseName, const juce::String& extension) const
{
    return juce::TemporaryFile (numberedFile (baseName, extension, 1), juce::TemporaryFile::useHiddenFile).getFile();
}

juce::File ExportFolder::moveIn (const juce::File& finished, const juce::String& baseName, const juce::String& extension) const
{
    for (int number = 1; number <= mostNumbers; ++number)
    {
        const auto target = numberedFile (baseName, extension, number);
        if (target.exists())
            continue;

        switch (moveWithoutReplacing (finished, target))
        {
            case MoveResult::moved:     return target;
            case MoveResult::nameTaken: continue;
            case MoveResult::failed:    return {};
        }
    }

    return {};
}
