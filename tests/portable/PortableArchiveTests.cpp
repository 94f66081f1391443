// The portable Linux archive as a user unpacks it: one folder with the bundle, the app, the
// licences, the install steps and the linked libraries' notices; and every ELF file in it
// needing nothing of the system beyond the C library's own files (and ALSA for the app), at
// glibc 2.31 at most, read from the files themselves.

#include "ElfDependencies.h"
#include "PortableArchive.h"

#include <unistd.h>

namespace
{
/** The libraries every Linux system has, at glibc 2.31 (Debian 11, Ubuntu 20.04) or newer. */
const juce::StringArray baseSystem { "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
                                     "ld-linux-x86-64.so.2" };
/** The app also plays through ALSA; JUCE opens the X11 and JACK libraries when it runs. */
const juce::StringArray appOnly { "libasound.so.2" };
constexpr const char* newestGlibcAllowed = "2.31";

/** Why the file asks more of the system than a portable file may; empty when it does not. */
juce::String portabilityProblems (const juce::File& file, const juce::StringArray& allowed)
{
    const auto dependencies = ElfDependencies::read (file);
    if (dependencies.error.isNotEmpty())
        return dependencies.error;

    juce::StringArray problems;
    for (const auto& library : dependencies.needed)
        if (! allowed.contains (library))
            problems.add ("needs " + library);

    const auto glibc = dependencies.highestGlibcVersion();
    if (glibc.isNotEmpty() && ElfDependencies::compareVersions (glibc, newestGlibcAllowed) > 0)
        problems.add ("needs GLIBC_" + glibc);
    return problems.joinIntoString (", ");
}
} // namespace

TEST (PortableArchive, HoldsOneFolderWithTheBundleTheAppTheLicencesAndTheInstallSteps)
{
    SKIP_UNLESS_PORTABLE_ARCHIVE();

    const auto name = juce::String ("Kestrove-") + KESTROVE_VERSION + "-linux-x64";
    EXPECT_EQ (portable::archive().getFileName(), name + ".tar.gz");
    EXPECT_EQ (portable::folder().getFileName(), name);

    // Every entry inside the one folder, so unpacking puts nothing else next to it.
    const auto listing = portable::run ({ "tar", "-tzf", portable::archive().getFullPathName() });
    ASSERT_EQ (listing.exitCode, 0u) << listing.output;
    for (const auto& entry : juce::StringArray::fromLines (listing.output.trim()))
        EXPECT_TRUE (entry.startsWith (name + "/")) << entry;

    for (const char* path : { "Kestrove.vst3/Contents/x86_64-linux/Kestrove.so", "Kestrove", "LICENSE", "LICENSE-DejaVu", "README.txt" })
        EXPECT_TRUE (portable::folder().getChildFile (path).existsAsFile()) << path;
    EXPECT_EQ (::access (portable::app().getFullPathName().toRawUTF8(), X_OK), 0) << "the app cannot be run";

    const auto readme = portable::folder().getChildFile ("README.txt").loadFileAsString();
    EXPECT_TRUE (readme.contains ("~/.vst3")) << readme;
    EXPECT_TRUE (readme.contains ("/usr/lib/vst3")) << readme;

    // Each library linked into the files has its notice beside them.
    for (const char* library : { "zlib", "libpng", "libjpeg-turbo", "freetype", "flac", "libogg", "libvorbis", "libstdc++" })
    {
        const auto notices = portable::folder().getChildFile ("third-party").getChildFile (library);
        EXPECT_GT (notices.getNumberOfChildFiles (juce::File::findFiles), 0) << "no notice for " << library;
    }
}

TEST (PortableArchive, EveryElfFileNeedsOnlyTheBaseSystemAtGlibc231)
{
    SKIP_UNLESS_PORTABLE_ARCHIVE();

    int elfFiles = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (portable::folder(), true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (! ElfDependencies::isElfFile (file))
            continue;

        ++elfFiles;
        auto allowed = baseSystem;
        if (file == portable::app())
            allowed.addArray (appOnly);
        EXPECT_EQ (portabilityProblems (file, allowed), juce::String()) << file.getFullPathName();
    }
    EXPECT_EQ (elfFiles, 2) << "the bundle's module and the app";
}

TEST (PortableArchive, TheCheckSeesWhatThisSystemsOwnBuildNeeds)
{
    // The everyday build links the system's libraries: the same reading must find them.
    const auto everyday = ElfDependencies::read (juce::File (KESTROVE_EVERYDAY_MODULE));
    ASSERT_EQ (everyday.error, juce::String());
    EXPECT_TRUE (everyday.needed.contains ("libc.so.6"));
    EXPECT_TRUE (everyday.needed.contains ("libstdc++.so.6")) << everyday.needed.joinIntoString (" ");
    EXPECT_TRUE (everyday.needed.contains ("libFLAC.so.12") || everyday.needed.contains ("libFLAC.so.8"))
        << everyday.needed.joinIntoString (" ");
    EXPECT_TRUE (portabilityProblems (juce::File (KESTROVE_EVERYDAY_MODULE), baseSystem).contains ("needs libstdc++.so.6"));
    EXPECT_NE (everyday.highestGlibcVersion(), juce::String());
    EXPECT_GT (everyday.versionsNeeded.count ("libc.so.6"), 0u);

    EXPECT_LT (ElfDependencies::compareVersions ("2.9", "2.14"), 0);
    EXPECT_EQ (ElfDependencies::compareVersions ("2.31", "2.31"), 0);
    EXPECT_GT (ElfDependencies::compareVersions ("2.31.1", "2.31"), 0);
}
