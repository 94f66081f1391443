#pragma once

#include "SoundFingerprint.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

/** Playing a restored state the way the golden fingerprints were made: the same for the
    processor in-process and for the plug-in loaded from the bundle, both being audio
    processors to the host. */
namespace golden
{
/** The host's play head: a fixed tempo and a running transport. */
class GoldenPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (tempo);
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds ((double) timeInSamples / sampleRate);
        info.setPpqPosition ((double) timeInSamples / sampleRate * tempo / 60.0);
        info.setIsPlaying (true);
        return info;
    }

    juce::int64 timeInSamples = 0;
};

inline constexpr double samplesPerBeat = sampleRate * 60.0 / tempo;

/** Where the note of a state's render ends: after holdBeats, or after the build's length. */
inline juce::int64 noteOffSampleFor (double holdBeats, double lengthBeats)
{
    return (juce::int64) std::floor ((holdBeats >= 0.0 ? holdBeats : lengthBeats) * samplesPerBeat);
}

/** The note's end and the tail, rounded up to whole windows. */
inline juce::int64 renderLengthFor (juce::int64 noteOffSample)
{
    const auto wanted = noteOffSample + (juce::int64) (tailSeconds * sampleRate);
    return (wanted + windowSamples - 1) / windowSamples * windowSamples;
}

struct RenderedAudio
{
    std::vector<float> left, right;
};

/** Prepares the processor and plays the note: on at sample 0, off at noteOffSample, in
    blocks of 512. The state must be restored (and a seed set) before. */
inline RenderedAudio renderNote (juce::AudioProcessor& processor, int note, int velocity,
                                 juce::int64 noteOffSample, juce::int64 numSamples)
{
    GoldenPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    RenderedAudio out;
    out.left.reserve ((size_t) numSamples);
    out.right.reserve ((size_t) numSamples);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < numSamples; position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, numSamples - position);
        midi.clear();
        if (position == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        if (noteOffSample >= position && noteOffSample < position + n)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (noteOffSample - position));

        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        playHead.timeInSamples = position;
        processor.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
        {
            out.left.push_back (buffer.getSample (0, i));
            out.right.push_back (buffer.getSample (1, i));
        }
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return out;
}
} // namespace golden
