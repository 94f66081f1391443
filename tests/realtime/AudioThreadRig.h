#pragma once

#include "AudioThreadWatch.h"
#include "KestroveProcessor.h"

#include <atomic>
#include <functional>
#include <thread>

/** A processor driven the way a host drives it: a dedicated audio thread calls processBlock
    over and over, with blocks of changing sizes, MIDI, a play head whose tempo moves, and
    host automation between blocks, while the test's own thread plays the message thread
    (programs, samples, state, the Preview button).

    Only processBlock itself is watched (AudioThreadWatch.h): building the MIDI, moving
    parameters and checking the output happen between blocks, where a host does them.
*/
namespace realtime
{
/** The host's play head: a tempo that the test may change, or no position at all. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    std::atomic<double> bpm { 140.0 };
    std::atomic<bool> givesPosition { true };
    juce::int64 timeInSamples = 0;  ///< audio thread only
};

/** What the audio thread saw, for the test to check after it stops. */
struct AudioThreadReport
{
    std::int64_t blocks = 0;
    std::int64_t samples = 0;
    int mostActiveVoices = 0;
    bool sawHitWithFullPool = false;  ///< a hit started in a block that began with every voice sounding
    bool sawSampleVoice = false;
    bool sawChokedVoice = false;
    bool sawPreview = false;
    float largestMagnitude = 0.0f;
    std::int64_t nonFiniteSamples = 0;
    std::int64_t denormalSamples = 0;
};

class AudioThreadRig
{
public:
    static constexpr int largestBlock = 512;

    explicit AudioThreadRig (double sampleRate = 48000.0);
    ~AudioThreadRig();

    /** Between two blocks, on the audio thread: anything a host does there, such as adding
        MIDI for the next block or moving parameters. The block index counts from 0. */
    using BetweenBlocks = std::function<void (std::int64_t block, juce::MidiBuffer& nextMidi)>;

    void startAudioThread (BetweenBlocks betweenBlocks);
    /** Stops the audio thread and returns what it saw. */
    AudioThreadReport stopAudioThread();
    /** What the blocks so far showed (read it only while no audio thread runs). */
    const AudioThreadReport& seen() const noexcept { return report; }

    /** From the message side: returns once the audio thread has run this many more blocks. */
    void waitForBlocks (std::int64_t count) const;
    std::int64_t blocksDone() const noexcept { return blockCount.load(); }

    /** One block on the calling thread, watched, with the given MIDI (used by tests that
        drive the processor without the audio thread). */
    void processOneBlock (int numSamples, juce::MidiBuffer& midi);

    /** The length of block n: a deterministic mix of sizes from 1 to largestBlock. */
    static int blockSizeFor (std::int64_t block) noexcept;

    KestroveProcessor processor;
    TestPlayHead playHead;

private:
    void run (BetweenBlocks betweenBlocks);
    void inspectOutput (int numSamples);

    juce::AudioBuffer<float> storage { 2, largestBlock };
    juce::MidiBuffer midi;
    std::thread audioThread;
    std::atomic<bool> keepRunning { false };
    std::atomic<std::int64_t> blockCount { 0 };
    AudioThreadReport report;
};

/** Sets a parameter as the host or a control would: a plain value, with notification. */
void setPlain (KestroveProcessor& processor, const char* id, float plainValue);

/** The thirty parameter IDs, in host order. */
const juce::StringArray& parameterIds();
} // namespace realtime
