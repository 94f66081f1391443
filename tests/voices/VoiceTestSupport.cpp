/*
 * Gives the voice tests their surroundings and their measuring tools. One half makes input: a
 * scratch folder for each object, WAV files written from a signal function, external tools to
 * re-encode them, and sample records built in memory from the same kind of function. The other
 * half measures: running time on a small stack, level, and a power spectrum that is averaged once
 * in the constructor and then queried by band. Failures are reported through GoogleTest, and a
 * fatal one returns only from the helper, so the calling test carries on unless it checks for it.
 */
#include "VoiceTestSupport.h"
#include "support/BuildMachineTools.h"
#include "support/TestFiles.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace voicetest
{
namespace
{
juce::File scratchRoot()
{
    const auto fromTestRun = juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_TMP", {});

    // A relative path is passed over, since juce::File needs an absolute one; the system's temp
    // folder then serves.
    if (fromTestRun.isNotEmpty() && juce::File::isAbsolutePath (fromTestRun))
        return juce::File (fromTestRun);

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}
} // namespace

ScratchFolder::ScratchFolder()
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const juce::String name = test != nullptr ? juce::String (test->test_suite_name()) + "-" + test->name() : "voices";
    // Names of parameterised tests hold slashes ("EncoderFiles/Suite"), which would otherwise make
    // nested folders. A name already taken gets a number, so existing folders are not reused.
    folder = scratchRoot().getNonexistentChildFile (name.replaceCharacters ("/", "_"), {}, false);
    EXPECT_TRUE (createFolderShared (folder)) << folder.getFullPathName();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

double secondsOnSmallStack (const std::function<void()>& job, double giveUpSeconds)
{
    constexpr size_t stackBytes = 512 * 1024;

    struct Runner : juce::Thread
    {
        explicit Runner (const std::function<void()>& toRun) : juce::Thread ("small stack", stackBytes), work (toRun) {}

        void run() override
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            work();
            seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        }

        // Only a reference, so the job must outlive the thread; both ways out of the function
        // below end the thread first.
        const std::function<void()>& work;
        std::atomic<double> seconds { -1.0 };
    };

    Runner runner (job);
    runner.startThread();

    if (! runner.waitForThreadToExit ((int) (giveUpSeconds * 1000.0)))
    {
        ADD_FAILURE() << "still running after " << giveUpSeconds << " s";
        // The thread must be gone before `runner` is destroyed. The job is not told to stop, so
        // after 100 ms it is ended by force.
        runner.stopThread (100);
        return giveUpSeconds;
    }

    return runner.seconds;
}

void writeWav (const juce::File& file, double sampleRate, int channels, int frames, int bits,
               const SignalFunction& signal)
{
    // FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    // On failure the writer has not taken the stream, so `stream` must still own it here and is
    // released only after this check.
    ASSERT_NE (writer, nullptr);
    stream.release();  // the writer owns it now

    constexpr int blockFrames = 8192;
    juce::AudioBuffer<float> block (channels, blockFrames);

    for (int done = 0; done < frames; done += blockFrames)
    {
        // The last block may be short: 8820 frames are written as 8192 and then 628.
        const int count = std::min (blockFrames, frames - done);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                block.setSample (c, i, signal (c, done + i));

        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, count));
    }
}

void runTool (const juce::StringArray& command)
{
    const auto run = runBuildMachineTool (command, 60000);
    ASSERT_TRUE (run.started) << "cannot start " << command[0] << " (scripts/install-deps.sh installs it)";
    ASSERT_TRUE (run.finished) << command.joinIntoString (" ");
    ASSERT_EQ (run.exitCode, 0) << command.joinIntoString (" ") << "\n" << run.output;
}

void setParameter (KestroveProcessor& processor, const char* id, float plainValue)
{
    ASSERT_TRUE (processor.setParameterNotifyingHost (id, plainValue)) << id;
}

std::shared_ptr<KestroveSampleData> makeSample (int frames, double sampleRate, const SignalFunction& signal)
{
    auto sample = std::make_shared<KestroveSampleData>();
    sample->sampleRate = sampleRate;
    sample->name = "made.wav";
    sample->path = "/made/made.wav";
    sample->buffer.setSize (2, frames);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            sample->buffer.setSample (c, i, signal (c, i));

    return sample;
}

double toDb (double gain)
{
    // The threshold is the floor itself, 20 log10 (1e-10) = -200, so the curve has no jump, and
    // zero never reaches the logarithm.
    return gain > 1.0e-10 ? 20.0 * std::log10 (gain) : -200.0;
}

double rms (const std::vector<float>& signal, size_t start, size_t count)
{
    double sum = 0.0;

    // Samples past the signal's end count as silence, because the divisor stays `count`: 100
    // samples of 1.0 measured over 400 give 0.5.
    for (size_t i = start; i < start + count && i < signal.size(); ++i)
        sum += (double) signal[i] * signal[i];

    return std::sqrt (sum / (double) count);
}

PowerSpectrum::PowerSpectrum (const std::vector<float>& signal, double sampleRate)
{
    constexpr int order = 12;
    constexpr int size = 1 << order;
    binHz = sampleRate / size;
    bins.assign (size / 2 + 1, 0.0);

    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size, hence the longer `frame`.
    std::vector<float> window (size), frame (2 * size);

    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) size);

    int frames = 0;

    // Only whole frames are taken: 10000 samples give starts 0, 2048 and 4096, and the rest is
    // left out. Under 4096 samples there are none, and the bins stay 0.
    for (size_t start = 0; start + size <= signal.size(); start += size / 2, ++frames)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);

        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = signal[start + (size_t) i] * window[(size_t) i];

        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (size_t b = 0; b < bins.size(); ++b)
            bins[b] += (double) frame[b] * frame[b];
    }

    for (auto& bin : bins)
        bin /= std::max (frames, 1);
}

double PowerSpectrum::powerBetween (double lowHz, double highHz) const
{
    // Bin 0 (DC) is never counted, and the top is held to the last bin. At 48 kHz a bin is about
    // 11.72 Hz wide, so 100 to 200 Hz covers bins 9 to 17.
    const auto first = (size_t) std::max (1.0, std::ceil (lowHz / binHz));
    const auto last = std::min (bins.size() - 1, (size_t) std::floor (highHz / binHz));
    double sum = 0.0;

    for (size_t b = first; b <= last; ++b)
        sum += bins[b];

    return sum / (double) (last - first + 1);
}

double PowerSpectrum::powerAround (double hz) const
{
    // A twelfth of an octave to each side makes the band a sixth wide: 1000 Hz gives about 944 to
    // 1059 Hz.
    const double sixthOctave = std::pow (2.0, 1.0 / 12.0);
    return powerBetween (hz / sixthOctave, hz * sixthOctave);
}
} // namespace voicetest
