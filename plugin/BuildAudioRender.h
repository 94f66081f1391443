#pragma once

#include "KestroveProcessor.h"

#include <functional>
#include <memory>
#include <optional>

/** The build as audio, rendered offline for a producer to drop on the timeline: the build the
    current settings play, started as a one-shot note (note 60, velocity 127) at a given tempo
    and sample rate, followed by its tail until the output has stayed below -90 dBFS for
    100 ms (at most 10 s of tail), and without the limiter's look-ahead at the start, so the
    first hit sits on the file's first sample.

    It renders on an instance of its own (createRenderer()), restored from the playing
    instance's state and sharing its decoded sample (which is immutable once published), so
    the playing instance is never touched: its audio thread neither waits nor allocates
    because of an export. The render itself is a host's loop of fixed blocks of blockSize
    samples with the tempo on the play head and the note at the first sample, exactly what a
    host would play; it may run on any thread but the playing instance's audio thread, and it
    allocates.
*/
namespace BuildAudioRender
{
/** The host block size the render plays in (the output stage reads its settings per block,
    so a host must use the same to get the same samples). */
constexpr int blockSize = 512;
constexpr int noteNumber = 60;     ///< the snare's own pitch with Key Track on
constexpr int noteVelocity = 127;  ///< full velocity: velocityLevel 1
/** The tail ends once the output has stayed below this level for quietSeconds. */
constexpr float quietLevelDb = -90.0f;
constexpr double quietSeconds = 0.1;
/** A reverb that never falls quiet (an endless sample) still ends the file. */
constexpr double longestTailSeconds = 10.0;
/** Used when the host has not said at which rate it runs. */
constexpr double fallbackSampleRate = 48000.0;
constexpr int wavBitsPerSample = 24;

struct Settings
{
    double sampleRate = fallbackSampleRate;
    double bpm = KestroveProcessor::fallbackTempo;
    /** Seeds the renderer's random generator, so that a render can be repeated exactly;
        without one it is seeded from the clock like any new instance. */
    std::optional<juce::int64> randomSeed;
};

/** A new instance restored from a saved state (KestroveProcessor::getStateInformation()),
    set to play its build once ("One-shot"). The state's sample path is not loaded again: the
    instance takes the given decoded sample instead (null for none), so nothing is decoded
    here and the render plays exactly the sample the playing instance holds. Message thread
    (the framework's parameter tree expects it). */
std::unique_ptr<KestroveProcessor> createRenderer (const juce::MemoryBlock& state,
                                                   std::shared_ptr<KestroveProcessor::SampleData> sample);

/** The build's length in samples at this tempo and rate, where the tail begins. */
juce::int64 buildSamples (const BuildShape& shape, const Settings& settings) noexcept;

/** Takes the rendered audio as it comes, a block at a time: both channels' next numSamples
    samples. False stops the render (a file that cannot take them). */
using AudioSink = std::function<bool (const float* left, const float* right, int numSamples)>;

/** Called after every block with the progress, 0 to 1; false stops the render. */
using ProgressCallback = std::function<bool (float progress)>;

/** Renders the build on a renderer (see createRenderer()), handing the audio to take as it
    goes, so that a build of any length needs only a block's memory. True when the build and
    its tail were rendered to their end; false when carryOn or take stopped it. */
bool renderInto (KestroveProcessor& renderer, const Settings& settings, const AudioSink& take,
                 const ProgressCallback& carryOn);

/** The same, returning the stereo audio; an empty buffer when carryOn stopped it. */
juce::AudioBuffer<float> render (KestroveProcessor& renderer, const Settings& settings, const ProgressCallback& carryOn);

/** Renders the build straight into a 24-bit stereo WAV file (with these metadata values, see
    juce::WavAudioFormat), replacing any file of that name, block by block. An empty string
    on success, else a message for the user; stopped by carryOn, it leaves the file unfinished
    and sets `stopped`. */
juce::String renderWavFile (KestroveProcessor& renderer, const Settings& settings, const juce::File& file,
                            const juce::StringPairArray& metadata, const ProgressCallback& carryOn, bool& stopped);

/** Writes the audio as a 24-bit stereo WAV file, replacing any file of that name. Returns
    an empty string on success, else a message for the user. */
juce::String writeWavFile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file);
} // namespace BuildAudioRender
