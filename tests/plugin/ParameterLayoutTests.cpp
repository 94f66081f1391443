/*
 * Pins down what hosts and saved sessions see of the parameters: their order, IDs, names,
 * defaults, value texts, units and choice lists. The expected table is compared by position, so
 * moving a parameter fails just as renaming one does. Hosts work with values from 0 to 1 while the
 * tests are written in plain units, and the two helpers below do the lookup and conversion between
 * them.
 */
#include "KestroveProcessor.h"
#include "support/ExpectedParameters.h"

#include <gtest/gtest.h>

namespace
{
// Throws for an unknown ID instead of returning null, so a mistyped ID fails the test with its
// name in the message.
juce::RangedAudioParameter& parameter (KestroveProcessor& processor, const char* id)
{
    auto* found = processor.parameters.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

// Takes the value the way a user reads it and converts it to 0 to 1, which is what getText
// expects. The length limit of 1024 is far above any of these texts, so nothing is cut off.
juce::String textForPlain (KestroveProcessor& processor, const char* id, float plainValue)
{
    auto& p = parameter (processor, id);
    return p.getText (p.convertTo0to1 (plainValue), 1024);
}
} // namespace

TEST (ParameterLayout, ThirtyParametersInHostOrderWithNamesAndDefaults)
{
    KestroveProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 30);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& expected = expectedParameters[i];
        EXPECT_EQ (ranged->getParameterID(), expected.id) << "at index " << i;
        EXPECT_EQ (ranged->getName (64), expected.name) << expected.id;
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected.defaultText) << expected.id;
        EXPECT_TRUE (ranged->isAutomatable()) << expected.id;
        EXPECT_FALSE (ranged->isMetaParameter()) << expected.id;
        EXPECT_EQ (ranged->getVersionHint(), 1) << expected.id;
    }
}

TEST (ParameterLayout, ValueTexts)
{
    struct Case
    {
        const char* id;
        float plainValue;
        const char* text;
    };

    // Parameters that run both ways show a plus sign above zero, and zero itself has no sign:
    // curve at 100 reads "+100 %", but space, which has no negative side, reads "100 %". Levels
    // and tune keep one decimal, while pitchRise, percentages and milliseconds are whole numbers.
    const Case cases[] = {
        { "variation", 7.0f, "7" },
        { "limiter", 0.0f, "0.0 dB" },
        { "limiter", 3.0f, "+3.0 dB" },
        { "output", -6.0f, "-6.0 dB" },
        { "output", 24.0f, "+24.0 dB" },
        { "curve", -50.0f, "-50 %" },
        { "curve", 0.0f, "0 %" },
        { "curve", 100.0f, "+100 %" },
        { "filterRise", -100.0f, "-100 %" },
        { "filterRise", 0.0f, "0 %" },
        { "colour", -1.0f, "-1 %" },
        { "colour", 0.0f, "0 %" },
        { "pitchRise", 12.0f, "+12 st" },
        { "pitchRise", -24.0f, "-24 st" },
        { "startLevel", -15.0f, "-15.0 dB" },
        { "startLevel", 0.0f, "0.0 dB" },
        { "tune", 0.0f, "0.0 st" },
        { "tune", 2.5f, "+2.5 st" },
        { "tune", -12.0f, "-12.0 st" },
        { "decay", 180.0f, "180 ms" },
        { "decay", 800.0f, "800 ms" },
        { "altLevel", -24.0f, "-24.0 dB" },
        { "space", 100.0f, "100 %" },
        { "pumpPunch", 40.0f, "40 %" },
    };

    KestroveProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (textForPlain (processor, c.id, c.plainValue), c.text) << c.id << " at " << c.plainValue;
}

TEST (ParameterLayout, UnitLabels)
{
    KestroveProcessor processor;
    EXPECT_EQ (parameter (processor, "variation").getLabel(), "");
    EXPECT_EQ (parameter (processor, "decay").getLabel(), "ms");
    EXPECT_EQ (parameter (processor, "tune").getLabel(), "st");
    EXPECT_EQ (parameter (processor, "output").getLabel(), "dB");
    EXPECT_EQ (parameter (processor, "fills").getLabel(), "%");
}

TEST (ParameterLayout, DecayMiddleOfTravelIs230ms)
{
    KestroveProcessor processor;
    auto& decay = parameter (processor, "decay");
    // The decay runs from 40 to 800 ms on a square curve: half way gives 40 + 760 * 0.5 * 0.5 =
    // 230.
    EXPECT_EQ (decay.getText (0.5f, 1024), "230 ms");
    // The same curve backwards: the default of 180 ms sits at the root of 140 / 760, about 0.43 of
    // the travel.
    EXPECT_NEAR (decay.getDefaultValue(), std::sqrt ((180.0f - 40.0f) / 760.0f), 1.0e-4f);
}

TEST (ParameterLayout, ChoiceListsAreIndexedIndependently)
{
    KestroveProcessor processor;
    // The cast is to a reference, so a parameter that is not a choice throws instead of giving a
    // null pointer.
    auto choices = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (processor, id)).choices; };

    // Index 0 means 1/1 for the start rate, 1/8 for the end rate and 1/2 for the pump rate, so an
    // index must not be carried from one list to another.
    EXPECT_EQ (choices ("startRate")[4], "1/16");
    EXPECT_EQ (choices ("startRate")[0], "1/1");
    EXPECT_EQ (choices ("endRate")[0], "1/8");
    EXPECT_EQ (choices ("pumpRate")[0], "1/2");
    EXPECT_EQ (choices ("snareType")[6], "Sample");
    EXPECT_EQ (choices ("snareType").size(), 7);
    EXPECT_EQ (choices ("length").joinIntoString (","), "1 bar,2 bars,4 bars,8 bars,16 bars,32 bars");
}

TEST (ParameterLayout, ReadParameterGivesPlainValues)
{
    KestroveProcessor processor;
    EXPECT_FLOAT_EQ (processor.readParameter ("startLevel"), -15.0f);
    // A choice reads back as its index: 3 is "8 bars".
    EXPECT_FLOAT_EQ (processor.readParameter ("length"), 3.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("keyTrack"), 0.0f);
    EXPECT_FLOAT_EQ (processor.readParameter ("decay"), 180.0f);
}
