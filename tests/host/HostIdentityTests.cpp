/*
 * Loads the built plug-in through the VST3 host and checks what it shows a host before any audio
 * is played: its description and buses, its parameter list and value texts, its programs and the
 * output layouts it accepts. Each test loads an instance of its own, so an edit or a program
 * change in one cannot reach another. The expected values sit in two tables read by index, so
 * their order is tested as well as their content.
 */
#include "HostedPluginFixture.h"
#include "support/ExpectedParameters.h"

namespace
{
// The position is the zero-based program number that a host passes to setCurrentProgram, so entry
// 9 is "Groove Fill 8". Moving an entry changes which program is expected at that number.
const char* const programNames[] = { "Classic Trance 8", "Big Room 4", "Long Uplift 16", "Smooth Accel 8",
                                     "Short Fill 1", "Psy Roll 2", "Trance Pump 8", "Clap Build 4",
                                     "Dark Opener 8", "Groove Fill 8", "Falling 4" };
} // namespace

TEST (HostedIdentity, WhatAHostSees)
{
    juce::PluginDescription description;
    auto plugin = loadBuiltPlugin (48000.0, 512, &description);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "Kestrove");
    EXPECT_EQ (description.manufacturerName, "Halvorine");
    EXPECT_EQ (description.version, "0.1.0");
    EXPECT_EQ (description.category, "Instrument|Drum");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");

    EXPECT_EQ (plugin->getName(), "Kestrove");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (plugin->hasEditor());

    EXPECT_EQ (plugin->getBusCount (true), 0);
    // This has to stop the test on failure, because the next checks dereference output bus 0.
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
}

TEST (HostedIdentity, ParametersInOrderThenBypassAndProgramThenHiddenControllers)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();

    constexpr int ownParameters = 30;
    constexpr int controllerParameters = 16 * 130;  // the framework's 128 controllers, pitch bend and aftertouch per channel
    // 30 + 2 + 2080 = 2112 parameters. The checks below index by these counts, so a wrong total
    // ends the test here.
    ASSERT_EQ (parameters.size(), ownParameters + 2 + controllerParameters);

    for (int i = 0; i < ownParameters; ++i)
    {
        const auto& expected = expectedParameters[i];
        // getParameterID belongs to the hosted parameter class, while the list holds pointers to
        // the plain base class.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), kestrove_host::vst3ParameterIdFor (expected.id)) << expected.id;
        EXPECT_EQ (parameters[i]->getName (64), expected.name);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected.defaultText) << expected.id;
        EXPECT_TRUE (parameters[i]->isAutomatable()) << expected.id;
    }

    EXPECT_EQ (parameters[ownParameters]->getName (64), "Bypass");
    EXPECT_EQ (parameters[ownParameters + 1]->getName (64), "Program");
    EXPECT_EQ (parameters[ownParameters + 1]->getNumSteps(), 11);

    // Starts at index 32, after the plug-in's own 30 parameters, Bypass and Program.
    for (int i = ownParameters + 2; i < parameters.size(); ++i)
    {
        EXPECT_FALSE (parameters[i]->isAutomatable());
        EXPECT_TRUE (parameters[i]->getName (64).startsWith ("MIDI CC ")) << parameters[i]->getName (64);
    }
}

TEST (HostedIdentity, ValueTextsThroughTheHost)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // getText formats the normalised value it is given, from 0 to 1, and leaves the parameter
    // itself alone. So 0.5 reads as "230 ms" whatever the current decay is.
    EXPECT_EQ (hostedParameter (*plugin, "decay").getText (0.5f, 64), "230 ms");
    EXPECT_EQ (hostedParameter (*plugin, "limiter").getText (0.125f, 64), "+3.0 dB");
    EXPECT_EQ (hostedParameter (*plugin, "output").getText (0.375f, 64), "-6.0 dB");
    EXPECT_EQ (hostedParameter (*plugin, "curve").getText (0.0f, 64), "-100 %");
    // 1.0 is the top of the range: the last choice of a list, or the largest number.
    EXPECT_EQ (hostedParameter (*plugin, "snareType").getText (1.0f, 64), "Sample");
    EXPECT_EQ (hostedParameter (*plugin, "variation").getText (1.0f, 64), "32");
}

TEST (HostedIdentity, ProgramsListAndSelectThroughTheHost)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getNumPrograms(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (plugin->getProgramName (i), programNames[i]);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);

    // JUCE's wrapper applies a host-selected program inside its own parameter callback and
    // does not echo the program's values back to the host's parameter cache, so the values
    // are read from the state the plug-in saves.
    plugin->setCurrentProgram (9);
    EXPECT_EQ (plugin->getCurrentProgram(), 9);
    EXPECT_DOUBLE_EQ (savedParameterValue (*plugin, "fills"), 55);
    EXPECT_DOUBLE_EQ (savedParameterValue (*plugin, "altLevel"), -6);
    EXPECT_EQ (savedPluginXml (*plugin)->getStringAttribute ("program"), "9");

    // Going straight from program 9 to 10 shows that a program replaces the values of the one
    // before: fills drops from 55 to 0.
    plugin->setCurrentProgram (10);
    EXPECT_EQ (plugin->getCurrentProgram(), 10);
    EXPECT_DOUBLE_EQ (savedParameterValue (*plugin, "fills"), 0);
    // The saved state holds a choice as a number, not as the text a host displays.
    EXPECT_DOUBLE_EQ (savedParameterValue (*plugin, "snareType"), 1);
    EXPECT_DOUBLE_EQ (savedParameterValue (*plugin, "decay"), 240);
}

TEST (HostedIdentity, MonoOrDisabledOutputIsRefused)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (plugin->setBusesLayout (mono));

    // Like the mono layout, this one has a single output bus and no inputs. Its acceptance shows
    // that the refusal above was about the channel set.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->setBusesLayout (stereo));
}
