// The user's preset folder: where it is, what it lists and in which order, which names it
// takes, and files written whole or not at all.

#include "PresetFile.h"
#include "PresetLibrary.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
// Creates the folders on the way and a file that is no preset inside, since a listing goes by
// names only. A failed ASSERT leaves just this helper, not the test that called it.
void touch (const juce::File& file)
{
    ASSERT_TRUE (createFolderShared (file.getParentDirectory()));
    ASSERT_TRUE (file.replaceWithText ("not read by a listing"));
}

juce::StringArray namesOf (const std::vector<PresetLibrary::Preset>& presets)
{
    juce::StringArray names;
    for (const auto& preset : presets)
        names.add (preset.name);
    return names;
}
} // namespace

TEST (PresetLibrary, TheStandardFolderIsTheUsersVst3PresetFolderForTheVendorAndPlugIn)
{
   #if JUCE_WINDOWS
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    EXPECT_EQ (PresetLibrary::standardFolder(), documents.getChildFile ("VST3 Presets\\Halvorine\\Kestrove"));
   #elif JUCE_MAC
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (PresetLibrary::standardFolder(), home.getChildFile ("Library/Audio/Presets/Halvorine/Kestrove"));
   #else
    // Under a home of the test's own, so that the real one is never looked at.
    TestFiles files;
    const auto* realHome = std::getenv ("HOME");
    // Copied before HOME is changed, because the pointer from getenv may no longer be valid after
    // setenv.
    const juce::String saved = realHome != nullptr ? realHome : "";
    ::setenv ("HOME", files.directory().getFullPathName().toRawUTF8(), 1);
    // Has to be asked for between the two calls to setenv, while HOME still points into the test's
    // folder. The comparison can wait until the real value is back.
    const auto folder = PresetLibrary::standardFolder();
    ::setenv ("HOME", saved.toRawUTF8(), 1);
    EXPECT_EQ (folder.getFullPathName(), files.directory().getFullPathName() + "/.vst3/presets/Halvorine/Kestrove");
   #endif
}

TEST (PresetLibrary, ListsPresetsSubFoldersFirstInNaturalOrderAndNothingElse)
{
    TestFiles files;
    const auto root = files.directory().getChildFile ("Kestrove");
    // The names are picked to separate the rules: upper and lower case, 9 against 10, an extension
    // in capitals, a file and a folder hidden by a leading dot, and a folder without any preset.
    for (const char* path : { "Zebra.vstpreset", "alpha.vstpreset", "Build 10.vstpreset", "Build 9.vstpreset",
                              "Risers/Long.vstpreset", "Risers/Big/Huge.vstpreset", "Drums/Clap.VSTPRESET",
                              "notes.txt", ".hidden.vstpreset", ".cache/Ghost.vstpreset", "Empty/readme.txt" })
        touch (root.getChildFile (path));

    const auto listing = PresetLibrary (root).scan();
    EXPECT_EQ (listing.problem, "");

    // Natural order compares numbers as numbers, so "Build 9" comes before "Build 10", and it
    // ignores case, so "alpha" comes before "Zebra". A plain comparison of characters would turn
    // both pairs round.
    EXPECT_EQ (namesOf (listing.root.presets), juce::StringArray ({ "alpha", "Build 9", "Build 10", "Zebra" }));
    // Three and not four: the hidden ".cache" is left out together with the preset inside it.
    ASSERT_EQ (listing.root.folders.size(), 3u);
    EXPECT_EQ (listing.root.folders[0].name, "Drums");
    // A folder that holds only a text file is still listed, with no presets in it.
    EXPECT_EQ (listing.root.folders[1].name, "Empty");
    EXPECT_TRUE (listing.root.folders[1].presets.empty());
    EXPECT_EQ (listing.root.folders[2].relativePath, "Risers");
    ASSERT_EQ (listing.root.folders[2].folders.size(), 1u);
    EXPECT_EQ (listing.root.folders[2].folders[0].relativePath, "Risers/Big");

    // Menu order: a folder's sub-folders in full, then its own presets.
    EXPECT_EQ (namesOf (listing.inOrder),
               juce::StringArray ({ "Clap", "Huge", "Long", "alpha", "Build 9", "Build 10", "Zebra" }));

    const PresetLibrary library (root);
    EXPECT_TRUE (library.contains (root.getChildFile ("Risers/Big/Huge.vstpreset")));
    EXPECT_FALSE (library.contains (files.directory().getChildFile ("elsewhere.vstpreset")));
    // The path is relative to the root and is empty for a preset directly in it. The same form
    // goes into fileFor below.
    EXPECT_EQ (library.relativeFolderOf (root.getChildFile ("Risers/Big/Huge.vstpreset")), "Risers/Big");
    EXPECT_EQ (library.relativeFolderOf (root.getChildFile ("Zebra.vstpreset")), "");
    // The spaces around the name are dropped, the one inside it is kept, and the extension is
    // added.
    EXPECT_EQ (library.fileFor ("Risers/Big", "  New one "), root.getChildFile ("Risers/Big/New one.vstpreset"));
}

TEST (PresetLibrary, AFolderNotMadeYetHasNoPresetsAndAFolderThatCannotBeReadSaysSo)
{
    TestFiles files;

    // A user who has saved nothing yet has no such folder, so this must count as an empty library
    // and not as a problem.
    const auto missing = PresetLibrary (files.directory().getChildFile ("not yet")).scan();
    EXPECT_EQ (missing.problem, "");
    EXPECT_TRUE (missing.inOrder.empty());
    EXPECT_FALSE (files.directory().getChildFile ("not yet").exists());  // listing creates nothing

    // A file where the folder should be: it can't be listed.
    const auto blocked = files.directory().getChildFile ("Kestrove");
    ASSERT_TRUE (blocked.replaceWithText ("a file, not a folder"));
    const auto listing = PresetLibrary (blocked).scan();
    // Unlike a missing folder, a file in its place is reported, with the full path so that the
    // user can find it.
    EXPECT_EQ (listing.problem, "Can't read the preset folder " + blocked.getFullPathName() + ": it is not a folder");
    EXPECT_TRUE (listing.inOrder.empty());

   #if ! JUCE_WINDOWS
    // A sub-folder without permission to read it: the rest is listed, the problem named. The
    // superuser reads every folder, so this part needs an ordinary user.
    if (::geteuid() != 0)
    {
        const auto root = files.directory().getChildFile ("Readable");
        touch (root.getChildFile ("Kept.vstpreset"));
        touch (root.getChildFile ("Locked/Hidden away.vstpreset"));
        const auto locked = root.getChildFile ("Locked");
        // Mode 0 takes away every permission, so the folder itself can still be seen in its parent
        // but not opened.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
        // The scan has to run while the folder is locked. The permissions come back right after
        // it, before any check, so the test doesn't leave a locked folder behind.
        const auto partial = PresetLibrary (root).scan();
        ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
        EXPECT_TRUE (partial.problem.startsWith ("Can't read the preset folder " + locked.getFullPathName() + ": "))
            << partial.problem;
        // One unreadable sub-folder must not cost the user the presets that can be read.
        EXPECT_EQ (namesOf (partial.inOrder), juce::StringArray ("Kept"));
    }
   #endif
}

TEST (PresetLibrary, NamesAreHeldToWhatEverySystemCanStore)
{
    struct Case
    {
        juce::String name;
        const char* problem;  ///< empty when the name is taken
    };

    // A name of spaces counts as empty because the outer spaces are dropped first. Device names
    // are refused in any case and with an extension, and the message repeats the name as it was
    // typed. For the length, ".vstpreset" adds 10 characters: 245 makes a file name of 255, the
    // usual limit of file systems, and 246 goes one over it.
    const Case cases[] = {
        { "My build", "" },
        { "  Spaces around  ", "" },
        { juce::String (juce::CharPointer_UTF8 ("B\xc3\xbc" "ld \xe2\x86\x91 8")), "" },
        { "Roll (2) - 16th & 32nd", "" },
        { "", "Give the preset a name" },
        { "   ", "Give the preset a name" },
        { "Risers/Long", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "Back\\slash", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "12:30", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "Why?", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "\"Quoted\"", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "a<b>c|d*e", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "Tab\there", "A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)" },
        { "..", "A preset name can't start or end with a dot" },
        { ".hidden", "A preset name can't start or end with a dot" },
        { "Ends with a dot.", "A preset name can't start or end with a dot" },
        { "CON", "\"CON\" is a name Windows keeps for a device; choose another" },
        { "nul.txt", "\"nul.txt\" is a name Windows keeps for a device; choose another" },
        { "Com1", "\"Com1\" is a name Windows keeps for a device; choose another" },
        { juce::String::repeatedString ("x", 245), "" },
        { juce::String::repeatedString ("x", 246), "That name is too long for a file name" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetLibrary::nameProblem (c.name), c.problem) << "'" << c.name << "'";
}

TEST (PresetLibrary, AFileIsWrittenWholeOrNotAtAll)
{
    TestFiles files;
    // Neither "Deep" nor "Down" exists yet, so the write has to create both.
    const auto target = files.directory().getChildFile ("Deep/Down/Preset.vstpreset");
    const juce::MemoryBlock bytes ("some preset bytes", 17);

    EXPECT_EQ (PresetLibrary::writeFile (target, bytes), "");
    juce::MemoryBlock read;
    ASSERT_TRUE (target.loadFileAsData (read));
    EXPECT_EQ (read, bytes);

    // Overwritten in one move: no hidden file is left beside it.
    EXPECT_EQ (PresetLibrary::writeFile (target, juce::MemoryBlock ("new", 3)), "");
    // The new content is 3 bytes against the 17 before, so a longer size here would mean that the
    // old end had survived.
    EXPECT_EQ (target.getSize(), 3);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    // The count above leaves hidden files out and this one includes them. Both being 1 means that
    // no temporary file of either kind remains.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A folder that can't be made: a message, and nothing written.
    const auto blocker = files.directory().getChildFile ("Blocked");
    // A folder can't be created where a file of the same name stands, which makes the write fail
    // on every system.
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto refused = PresetLibrary::writeFile (blocker.getChildFile ("Preset.vstpreset"), bytes);
    // Only the beginning is compared, so the text after the path is left open.
    EXPECT_TRUE (refused.startsWith ("Couldn't create the folder " + blocker.getFullPathName())) << refused;
    EXPECT_TRUE (blocker.existsAsFile());
}
