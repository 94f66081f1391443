#pragma once

#include "KestroveProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

/** Helpers shared by the voice and sample tests: scratch folders, audio files written by real
    encoders, parameter setting and level measurements. */
namespace voicetest
{
/** A fresh, empty folder under the test run's scratch area; deleted with the object. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Frame i of channel c. */
using SignalFunction = std::function<float (int channel, int frame)>;

/** Writes a WAV file through JUCE's writer (32 bits are IEEE float, fewer are integer PCM),
    in blocks, so that long files need no long buffer. */
void writeWav (const juce::File& file, double sampleRate, int channels, int frames, int bits,
               const SignalFunction& signal);

/** Runs a command-line tool to completion; the test fails with its output if it does not
    exit with 0. */
void runTool (const juce::StringArray& command);

/** Runs a job on a thread of its own with a 512 kB stack (a host's worker threads may have
    no more; the main thread's 8 MB hides deep recursion) and returns the seconds it took.
    A job still running after `giveUpSeconds` fails the test, and its thread is killed. */
double secondsOnSmallStack (const std::function<void()>& job, double giveUpSeconds = 20.0);

/** Sets a parameter to a plain value, as the host would. */
void setParameter (KestroveProcessor& processor, const char* id, float plainValue);

/** A record built directly (not through the loader), two channels of `frames` frames. */
std::shared_ptr<KestroveSampleData> makeSample (int frames, double sampleRate, const SignalFunction& signal);

/** Gain to decibels with a -200 dB floor. */
double toDb (double gain);

/** RMS of a stretch of a signal. */
double rms (const std::vector<float>& signal, size_t start, size_t count);

/** Averaged power spectrum (Hann-windowed 4096-point frames, half overlapping): power per
    bin, bin width sampleRate / 4096. */
class PowerSpectrum
{
public:
    PowerSpectrum (const std::vector<float>& signal, double sampleRate);

    /** Mean power of the bins within a sixth of an octave around a frequency. */
    double powerAround (double hz) const;
    /** Mean power of the bins between two frequencies. */
    double powerBetween (double lowHz, double highHz) const;

private:
    std::vector<double> bins;
    double binHz;
};
} // namespace voicetest
