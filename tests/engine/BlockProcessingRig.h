#pragma once

#include "KestroveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

/** A processor driven block by block the way a host drives it, for the block-processing and
    output-stage tests. */
namespace blockrig
{
constexpr double sampleRate = 48000.0;

/** A tempo at which one sample is exactly 2^-14 beat at 48 kHz (16384 samples a beat), so
    that beat positions add up without rounding and hits land on predictable samples. */
constexpr double exactTempo = 175.78125;
constexpr int samplesPerExactBeat = 16384;

/** Samples of one beat at the 140 BPM fallback tempo. */
constexpr double samplesPerFallbackBeat = sampleRate * 60.0 / 140.0;

/** A host play head that can also withhold its position or its tempo. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    enum class Answer
    {
        tempo,
        noPosition,
        noTempo
    };

    explicit TestPlayHead (double beatsPerMinute = 120.0, Answer kind = Answer::tempo)
        : bpm (beatsPerMinute), answer (kind) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (answer == Answer::noPosition)
            return {};

        PositionInfo info;
        if (answer == Answer::tempo)
            info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

    double bpm;
    Answer answer;
};

struct Event
{
    juce::int64 sample;  ///< absolute sample position from the rig's start
    juce::MidiMessage message;
};

inline Event noteOn (juce::int64 sample, int note = 60, int velocity = 100, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) };
}

inline Event noteOff (juce::int64 sample, int note = 60, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOff (channel, note) };
}

inline Event controller (juce::int64 sample, int number, int channel = 1)
{
    return { sample, juce::MidiMessage::controllerEvent (channel, number, 0) };
}

/** The audio of a run, and the samples on which hits were triggered (exact only for blocks
    of one sample; otherwise the first sample of the block). */
struct Rendered
{
    std::vector<float> left, right;
    std::vector<juce::int64> hitBlocks;

    /** Anything louder than the residue that filter states leave near the smallest floats. */
    bool soundsAt (size_t i) const { return std::abs (left[i]) > 1.0e-20f || std::abs (right[i]) > 1.0e-20f; }

    /** Samples that sound after at least `gap` samples of silence: the hits' onsets. */
    std::vector<juce::int64> onsets (int gap = 64) const
    {
        std::vector<juce::int64> found;
        juce::int64 silentRun = gap;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const bool sounding = soundsAt (i);
            if (sounding && silentRun >= gap)
                found.push_back ((juce::int64) i);
            silentRun = sounding ? 0 : silentRun + 1;
        }
        return found;
    }

    float peak() const
    {
        float loudest = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            loudest = std::max ({ loudest, std::abs (left[i]), std::abs (right[i]) });
        return loudest;
    }
};

struct ProcessorRig
{
    explicit ProcessorRig (double rate = sampleRate) : currentRate (rate)
    {
        processor.setRandomSeed (1);
        prepare();
    }

    void prepare (int blockSize = 512)
    {
        processor.setPlayConfigDetails (0, 2, currentRate, blockSize);
        processor.prepareToPlay (currentRate, blockSize);
    }

    void set (const char* parameterId, float plainValue)
    {
        ASSERT_TRUE (processor.setParameterNotifyingHost (parameterId, plainValue)) << parameterId;
    }

    /** Short, dry hits that leave exact silence between them even at 1/32 notes and 140 BPM:
        a 40 ms decay that follows the roll (20 ms at the fast end), no humanise, no reverb, no
        pump, no drive, and a low-pass sweep of 0 % (open at 20 kHz, no low-frequency ringing). */
    void useCleanHits()
    {
        set ("snareType", 0.0f);
        set ("decay", 40.0f);
        set ("decayFollow", 100.0f);
        set ("humanise", 0.0f);
        set ("space", 0.0f);
        set ("filterType", 1.0f);
        set ("filterRise", 0.0f);
        set ("pumpDepth", 0.0f);
        set ("limiter", 0.0f);
        set ("output", 0.0f);
    }

    /** Runs numSamples more samples in blocks of the given sizes (repeated in turn), with MIDI
        events at absolute positions. beforeBlock runs before each block with its start. */
    Rendered run (juce::int64 numSamples,
                  const std::vector<Event>& events = {},
                  const std::vector<int>& blockSizes = { 512 },
                  const std::function<void (juce::int64)>& beforeBlock = {})
    {
        Rendered out;
        out.left.reserve ((size_t) numSamples);
        out.right.reserve ((size_t) numSamples);

        const juce::int64 end = position + numSamples;
        size_t sizeIndex = 0;
        while (position < end)
        {
            const int blockSize = (int) std::min<juce::int64> (blockSizes[sizeIndex++ % blockSizes.size()], end - position);
            if (beforeBlock)
                beforeBlock (position);

            juce::MidiBuffer midi;
            for (const auto& event : events)
                if (event.sample >= position && event.sample < position + blockSize)
                    midi.addEvent (event.message, (int) (event.sample - position));

            juce::AudioBuffer<float> buffer (2, blockSize);
            const auto hitsBefore = processor.hitsTriggered;
            processor.processBlock (buffer, midi);
            if (processor.hitsTriggered != hitsBefore)
                out.hitBlocks.push_back (position);

            for (int i = 0; i < blockSize; ++i)
            {
                out.left.push_back (buffer.getSample (0, i));
                out.right.push_back (buffer.getSample (1, i));
            }
            position += blockSize;
        }
        return out;
    }

    /** Runs one block with explicit MIDI at positions within the block. */
    void block (int blockSize, const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        juce::MidiBuffer midi;
        for (const auto& [offset, message] : events)
            midi.addEvent (message, offset);
        juce::AudioBuffer<float> buffer (2, blockSize);
        processor.processBlock (buffer, midi);
        position += blockSize;
    }

    int activeVoices() const
    {
        int count = 0;
        for (const auto& voice : processor.voices)
            count += voice.active ? 1 : 0;
        return count;
    }

    KestroveProcessor processor;
    double currentRate;
    juce::int64 position = 0;
};
} // namespace blockrig
