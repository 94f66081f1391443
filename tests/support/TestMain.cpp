#include "ScopedTestHome.h"
#include "ScratchSettings.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

/** Runs every test with JUCE initialised (message manager, fonts), as a host would have it,
    so that processors, editors and plug-in instances can be created in-process; with a home
    folder of the process's own, so that no test ever writes into the real user's folders (a
    test that looks at the folders makes one of its own on top); and with the plug-in's
    per-user settings in a scratch folder of each test's own. */
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    scratch_settings::giveEveryTestItsOwnFolder();

    const auto* scratch = std::getenv ("KESTROVE_TEST_TMP");
    const auto root = scratch != nullptr ? juce::File (scratch) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto homeFolder = root.getChildFile ("home").getChildFile ("process-" + juce::Uuid().toString());

    int result = 0;
    {
        ScopedTestHome home (homeFolder);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    homeFolder.deleteRecursively();
    return result;
}
