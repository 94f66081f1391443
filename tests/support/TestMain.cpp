#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

/** Runs every test with JUCE initialised (message manager, fonts), as a host would have it,
    so that processors, editors and plug-in instances can be created in-process. */
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
