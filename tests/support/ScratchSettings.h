#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

/** The plug-in's per-user settings file (the zoom a new window opens at) lives wherever
    KESTROVE_SETTINGS_DIR points. Tests point it at an empty scratch folder of each test's own,
    so that no test reads or writes the real user's file, and a size one test chooses is never
    the default of another: CTest runs test processes at once, and a test program run by hand
    runs every test in one process. */
namespace scratch_settings
{
inline constexpr const char* variable = "KESTROVE_SETTINGS_DIR";

/** Sets a variable of this process's environment where the plug-in reads it: JUCE reads
    getenv's environment on Linux, the Win32 one on Windows (a bundle with its own C runtime
    has its own copy of getenv's). */
inline void setEnvironmentVariable (const char* name, const juce::String& value)
{
   #if JUCE_WINDOWS
    SetEnvironmentVariableW (juce::String (name).toWideCharPointer(), value.toWideCharPointer());
   #else
    setenv (name, value.toRawUTF8(), 1);
   #endif
}

/** Points the settings at a new, empty folder and returns it. */
inline juce::File useFreshFolder()
{
    const auto base = juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_TMP", {});
    const auto root = base.isNotEmpty() ? juce::File (base) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = root.getChildFile ("settings").getChildFile (juce::Uuid().toString());
    for (int attempt = 0; attempt < 5 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();  // parallel test processes may race on the parent
    setEnvironmentVariable (variable, folder.getFullPathName());
    return folder;
}

/** The settings folder the plug-in uses now. */
inline juce::File currentFolder() { return juce::File (juce::SystemStats::getEnvironmentVariable (variable, {})); }

/** Gives every test a fresh folder and removes it afterwards. */
class PerTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override { folder = useFreshFolder(); }
    void OnTestEnd (const ::testing::TestInfo&) override { folder.deleteRecursively(); }

private:
    juce::File folder;
};

/** Installs PerTest; call after InitGoogleTest. */
inline void giveEveryTestItsOwnFolder()
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new PerTest());
}
} // namespace scratch_settings
