/*
 * Checks the answers a host asks for before it plays anything: the identity and MIDI flags, the
 * buses, the starting program and the editor. The processor is an instrument with no input and
 * exactly one stereo output, and any other layout has to be refused without disturbing the current
 * one. Each test builds its own processor, so none depends on another's changes.
 */
#include "KestroveProcessor.h"

#include <gtest/gtest.h>

TEST (HostContract, FixedAnswers)
{
    KestroveProcessor processor;
    EXPECT_EQ (processor.getName(), "Kestrove");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBusCount (true), 0);
    // Fatal on failure, because the bus is dereferenced in the lines that follow.
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (HostContract, OnlyAStereoMainOutputIsAccepted)
{
    KestroveProcessor processor;
    // Builds a layout with no input bus and one output bus, so only the channel set differs
    // between the checks.
    auto layoutWith = [] (const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::disabled())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (juce::AudioProcessor::BusesLayout {}));
    // Asking for mono has to fail and also leave the two output channels in place.
    EXPECT_FALSE (processor.setBusesLayout (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (HostContract, FreshProcessorReportsProgramZero)
{
    KestroveProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (auto* p : processor.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (64);
}

TEST (HostContract, EditorHasTheFixedSize)
{
    KestroveProcessor processor;
    // The caller owns the editor. Declared after the processor, it is deleted first, while the
    // processor it refers to still exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1312);
    EXPECT_EQ (editor->getHeight(), 588);
}
