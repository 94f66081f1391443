/*
 * Finds, names and saves preset files below one root folder. scan() walks the folder tree into
 * nested, sorted folders and then flattens it into one list in the same order. For saving,
 * nameProblem() judges the typed name, fileFor() turns folder and name into a path, and
 * writeFile() puts the bytes there through a temporary file. Failures come back as text for the
 * user, with an empty string for success, and relative folders are written with "/" on every
 * system.
 */
#include "PresetLibrary.h"

#include "PresetFile.h"

#include <filesystem>
#include <system_error>

namespace
{
constexpr const char* vendorFolder = "Halvorine";
constexpr const char* pluginFolder = "Kestrove";

/** A file name's longest form on the systems we run on: 255 bytes on Linux and macOS (in
    UTF-8), 255 UTF-16 units on Windows. Bytes are the stricter count. */
constexpr int longestFileNameBytes = 255;

/** Characters that Windows refuses in a file name (and "/" every system refuses). */
constexpr const char* refusedCharacters = "/\\:*?\"<>|";

// The file system's own calls, which report why a folder can't be listed; JUCE's directory
// iteration only stops.
std::filesystem::path toPath (const juce::File& file)
{
   #if JUCE_WINDOWS
    // The wide form keeps characters that the narrow code page of Windows may lack.
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
   #else
    return std::filesystem::path (file.getFullPathName().toStdString());
   #endif
}

juce::File toFile (const std::filesystem::path& path)
{
   #if JUCE_WINDOWS
    return juce::File (juce::String (path.wstring().c_str()));
   #else
    return juce::File (juce::String::fromUTF8 (path.string().c_str()));
   #endif
}

// Trimmed because the reason ends a one-line message and system texts may carry a trailing line
// break.
juce::String reasonFor (const std::error_code& error)
{
    return juce::String (error.message()).trim();
}

// Goes by the leading dot alone. This also keeps the temporary files of writeFile() out of a
// listing, since they are hidden files with the preset extension.
bool isHidden (const juce::File& file) { return file.getFileName().startsWithChar ('.'); }

bool isPresetFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (PresetFile::fileExtension);
}

/** Lists one folder into `into` and its sub-folders below it; the first failure is kept. */
void scanFolder (const juce::File& folder, PresetLibrary::Folder& into, int depth, juce::String& problem)
{
    std::error_code error;
    std::filesystem::directory_iterator entries (toPath (folder), error);
    if (error)
    {
        if (problem.isEmpty())
            problem = "Can't read the preset folder " + folder.getFullPathName() + ": " + reasonFor (error);
        return;
    }

    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment (error))
    {
        if (error)
        {
            if (problem.isEmpty())
                problem = "Can't read all of the preset folder " + folder.getFullPathName() + ": " + reasonFor (error);
            break;
        }

        const auto file = toFile (it->path());
        if (isHidden (file))
            continue;

        // Kept apart from the listing's own error: an entry whose kind can't be read is skipped,
        // and the rest of the folder is still listed.
        std::error_code kindError;
        if (it->is_directory (kindError))
        {
            // The root has depth 0. A link to a folder counts as a folder, so a link back to a
            // parent would be followed over and over without this limit.
            if (depth >= PresetLibrary::maximumDepth)
                continue;

            PresetLibrary::Folder sub;
            sub.name = file.getFileName();
            // Grows from the root's empty path: "Drums", then "Drums/Soft". fileFor() takes the
            // same form.
            sub.relativePath = into.relativePath.isEmpty() ? sub.name : into.relativePath + "/" + sub.name;
            scanFolder (file, sub, depth + 1, problem);
            // Added even when it holds no presets, so empty folders show up too.
            into.folders.push_back (std::move (sub));
        }
        else if (it->is_regular_file (kindError) && isPresetFile (file))
        {
            into.presets.push_back ({ file.getFileNameWithoutExtension(), file });
        }
    }

    // The file system returns entries in no set order. Natural comparison puts "Kick 2" before
    // "Kick 10".
    std::sort (into.folders.begin(), into.folders.end(),
               [] (const auto& a, const auto& b) { return a.name.compareNatural (b.name) < 0; });
    std::sort (into.presets.begin(), into.presets.end(),
               [] (const auto& a, const auto& b) { return a.name.compareNatural (b.name) < 0; });
}

// Depth first, with a folder's sub-folders ahead of its own presets: a root with preset "b" and a
// folder holding "x" gives x, b.
void collectInOrder (const PresetLibrary::Folder& folder, std::vector<PresetLibrary::Preset>& into)
{
    for (const auto& sub : folder.folders)
        collectInOrder (sub, into);
    for (const auto& preset : folder.presets)
        into.push_back (preset);
}

/** Names Windows keeps for its devices, with any extension: "CON.vstpreset" is the console. */
bool isReservedOnWindows (const juce::String& name)
{
    static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                             "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                             "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    // Only the part before the first dot counts, in any case: "con.soft" is reserved, "console" is
    // not.
    return devices.contains (name.upToFirstOccurrenceOf (".", false, false).trimEnd(), true);
}
} // namespace

juce::File PresetLibrary::standardFolder()
{
   #if JUCE_WINDOWS
    const auto base = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
   #elif JUCE_MAC
    const auto base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Presets");
   #else
    const auto base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets");
   #endif
    // Only names the path; nothing is created on disk here.
    return base.getChildFile (vendorFolder).getChildFile (pluginFolder);
}

PresetLibrary::Listing PresetLibrary::scan() const
{
    Listing listing;

    std::error_code error;
    const auto status = std::filesystem::status (toPath (root), error);
    // Tested before the error, because a missing folder may set the error code as well and would
    // then be reported as a failure.
    if (status.type() == std::filesystem::file_type::not_found)
        return listing;  // nothing saved yet

    if (error)
        listing.problem = "Can't read the preset folder " + root.getFullPathName() + ": " + reasonFor (error);
    else if (status.type() != std::filesystem::file_type::directory)
        listing.problem = "Can't read the preset folder " + root.getFullPathName() + ": it is not a folder";
    else
        scanFolder (root, listing.root, 0, listing.problem);

    // Runs after a problem too, so the presets that could be read are still offered.
    collectInOrder (listing.root, listing.inOrder);
    return listing;
}

juce::String PresetLibrary::nameProblem (const juce::String& typed)
{
    // Trimmed just as fileFor() trims it, so the name checked is the name used.
    const auto name = trimmedName (typed);

    if (name.isEmpty())
        return "Give the preset a name";

    // A slash would also make getChildFile() see a path instead of a name.
    for (auto c : name)
        if (c < 0x20 || c == 0x7f || juce::CharPointer_ASCII (refusedCharacters).indexOf (c) >= 0)
            return "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)";

    // scan() skips files with a leading dot, so such a preset would never be listed.
    if (name.startsWithChar ('.') || name.endsWithChar ('.'))
        return "A preset name can't start or end with a dot";

    if (isReservedOnWindows (name))
        return "\"" + name + "\" is a name Windows keeps for a device; choose another";

    // Counts the extension's 10 bytes, which leaves 245 for the name; "é" takes two of them.
    if ((int) (name + PresetFile::fileExtension).getNumBytesAsUTF8() > longestFileNameBytes)
        return "That name is too long for a file name";

    return {};
}

// Checks nothing itself, so the name must have passed nameProblem() first. An empty folder means
// the root.
juce::File PresetLibrary::fileFor (const juce::String& relativeFolder, const juce::String& name) const
{
    auto folder = root;
    for (const auto& part : juce::StringArray::fromTokens (relativeFolder, "/", ""))
        if (part.isNotEmpty())
            folder = folder.getChildFile (part);
    // Appended rather than replaced, so "Kick 1.5" keeps its ".5".
    return folder.getChildFile (trimmedName (name) + PresetFile::fileExtension);
}

// Compares paths only, at any depth; the file need not exist, and the root itself doesn't count.
bool PresetLibrary::contains (const juce::File& file) const { return file.isAChildOf (root); }

juce::String PresetLibrary::relativeFolderOf (const juce::File& file) const
{
    const auto parent = file.getParentDirectory();
    // Empty stands for two cases, directly in the root or outside it; contains() tells them apart.
    if (! contains (file) || parent == root)
        return {};

    return parent.getRelativePathFrom (root).replaceCharacter ('\\', '/');
}

juce::String PresetLibrary::writeFile (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return "Couldn't create the folder " + folder.getFullPathName() + ": " + created.getErrorMessage();
    }

    const auto failure = [&target] (const juce::String& why)
    {
        return "Couldn't save " + target.getFileName() + (why.isNotEmpty() ? ": " + why : juce::String());
    };

    if (bytes.isEmpty())
        return failure ("there is nothing to write");

    // Lies beside the target, so the finished file can be moved into place, and a failed write
    // leaves an existing preset as it was. The temporary is deleted when this object goes.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the replacement below, since Windows won't move
        // a file that is still open.
        auto out = temporary.getFile().createOutputStream();
        if (out == nullptr || ! out->openedOk())
            return failure (out != nullptr ? out->getStatus().getErrorMessage() : juce::String());

        if (! out->write (bytes.getData(), bytes.getSize()))
            return failure (out->getStatus().getErrorMessage());

        // Small writes sit in the stream's buffer, so a full disk may show only after the flush.
        out->flush();
        if (out->getStatus().failed())
            return failure (out->getStatus().getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure ("the file couldn't be put in place");

    return {};
}

juce::String PresetLibrary::createFolder() const
{
    if (root.isDirectory())
        return {};

    // Creates missing parent folders as well.
    const auto created = root.createDirectory();
    return created.wasOk() ? juce::String()
                           : "Couldn't create the preset folder " + root.getFullPathName() + ": " + created.getErrorMessage();
}
