// The main of the tests that need a real X desktop: a private server for the whole program,
// started before the framework first looks for a display.

#include "X11TestMain.h"
#include "XTestPointer.h"
#include "support/PrivateXServer.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::String problem;

constexpr int firstDisplay = 140;  // clear of the numbers desktops, the render tool and the bare-server tests use
constexpr const char* screen = "3200x1600x24";  // the editor at 200 % (2624 x 1176) with the drop target beside it
} // namespace

const juce::String& x11test::serverProblem() { return problem; }

juce::File x11test::freshTestFolder()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrove-x11-tests")
                      .getChildFile (juce::String (test->name()) + "-" + juce::String (juce::Time::getMillisecondCounter()));
    folder.deleteRecursively();
    return folder.createDirectory() ? folder : juce::File();
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // KESTROVE_X11_USE_DISPLAY=1 runs on $DISPLAY instead, to watch the tests on a desktop.
    PrivateXServer server (firstDisplay, screen);
    if (juce::SystemStats::getEnvironmentVariable ("KESTROVE_X11_USE_DISPLAY", {}).isEmpty())
    {
        problem = server.start();
        if (problem.isEmpty())
            setenv ("DISPLAY", server.displayName().toRawUTF8(), 1);
    }
    XTestPointer::carryOnAfterXErrors();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
