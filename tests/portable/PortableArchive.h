#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

/** The portable archive under test, as ./test.sh --portable hands it over: the archive itself
    (KESTROVE_PORTABLE_ARCHIVE), its folder unpacked (KESTROVE_PORTABLE_DIR), and the Debian 11
    root it was built in with the loader built there (KESTROVE_PORTABLE_ROOT,
    KESTROVE_PORTABLE_LOADER). Without them the tests that need them are skipped. */
namespace portable
{
inline juce::String setting (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); }

inline juce::File archive() { return juce::File (setting ("KESTROVE_PORTABLE_ARCHIVE")); }
inline juce::File folder() { return juce::File (setting ("KESTROVE_PORTABLE_DIR")); }
inline juce::File root() { return juce::File (setting ("KESTROVE_PORTABLE_ROOT")); }
inline juce::File rootLoader() { return juce::File (setting ("KESTROVE_PORTABLE_LOADER")); }

inline bool isHandedOver() { return setting ("KESTROVE_PORTABLE_DIR").isNotEmpty(); }

inline juce::File bundleModule() { return folder().getChildFile ("Kestrove.vst3/Contents/x86_64-linux/Kestrove.so"); }
inline juce::File app() { return folder().getChildFile ("Kestrove"); }

/** What a program printed and how it ended. */
struct Ran
{
    bool finished = false;
    juce::uint32 exitCode = 1;
    juce::String output;
};

inline Ran run (const juce::StringArray& command, int timeoutMs = 120000)
{
    Ran ran;
    juce::ChildProcess process;
    if (! process.start (command))
    {
        ran.output = "cannot start " + command[0];
        return ran;
    }
    ran.output = process.readAllProcessOutput();
    ran.finished = process.waitForProcessToFinish (timeoutMs);
    if (! ran.finished)
        process.kill();
    else
        ran.exitCode = process.getExitCode();
    return ran;
}

/** A command run inside the Debian 11 root (scripts/portable-chroot.sh), where the checkout has
    the same path as here. */
inline juce::StringArray inRoot (const juce::StringArray& command)
{
    juce::StringArray line { KESTROVE_PORTABLE_CHROOT, root().getFullPathName() };
    line.addArray (command);
    return line;
}
} // namespace portable

#define SKIP_UNLESS_PORTABLE_ARCHIVE()                                                        \
    if (! portable::isHandedOver())                                                           \
        GTEST_SKIP() << "the portable archive is checked by ./test.sh --portable, which builds " \
                        "it and hands it to these tests"
