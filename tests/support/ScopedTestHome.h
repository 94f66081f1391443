#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** A home folder of the test's own: on Linux HOME points at it while the object lives, so that
    what the code under test writes for a user (the exports go to the music folder under HOME)
    never reaches the real user's folders. XAUTHORITY keeps naming the real user's X cookie, so
    that a test on the user's own display still connects to it.

    Elsewhere it only makes the folder: nothing from outside moves a Windows profile's music
    folder, so the tests there hand the folder to the code themselves (BuildExporter::folder). */
class ScopedTestHome
{
public:
    explicit ScopedTestHome (const juce::File& homeFolder) : home (homeFolder)
    {
        home.deleteRecursively();
        for (int attempt = 0; attempt < 5 && ! home.isDirectory(); ++attempt)  // parents may be made at once by others
            home.createDirectory();

       #if JUCE_LINUX
        if (const char* previous = std::getenv ("HOME"))
        {
            previousHome = previous;
            hadHome = true;

            const auto cookie = juce::File (previousHome).getChildFile (".Xauthority");
            if (std::getenv ("XAUTHORITY") == nullptr && cookie.existsAsFile())
                setenv ("XAUTHORITY", cookie.getFullPathName().toRawUTF8(), 1);
        }
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
       #endif
    }

    ~ScopedTestHome()
    {
       #if JUCE_LINUX
        if (hadHome)
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
       #endif
    }

    const juce::File& folder() const noexcept { return home; }

    /** Where the exports of a user with this home go when no user-dirs.dirs says otherwise. */
    juce::File exportFolder() const { return home.getChildFile ("Music").getChildFile ("Kestrove"); }

private:
    juce::File home;
    juce::String previousHome;
    bool hadHome = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTestHome)
};
