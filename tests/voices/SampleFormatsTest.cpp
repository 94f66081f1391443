// Each registered format loads a file written by a real encoder: sox for WAV and AIFF, flac,
// oggenc and lame for the compressed formats (all installed by scripts/install-deps.sh).

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voicetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int frames = 22050;  // half a second
constexpr float leftHz = 440.0f, rightHz = 660.0f;

/** Sign changes of one channel over a stretch of frames. */
int zeroCrossings (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    int crossings = 0;

    for (int i = start + 1; i < start + count; ++i)
        if ((buffer.getSample (channel, i - 1) < 0.0f) != (buffer.getSample (channel, i) < 0.0f))
            ++crossings;

    return crossings;
}

struct FormatCase
{
    const char* extension;
    std::function<juce::StringArray (const juce::String& in, const juce::String& out)> encode;
    bool lossless;
};

class SampleFormats : public testing::TestWithParam<FormatCase>
{
};
} // namespace

TEST_P (SampleFormats, EncodedStereoToneLoadsWithItsPitchAndBalance)
{
    ScratchFolder scratch;
    const auto source = scratch.file ("source.wav");

    // Left 440 Hz at half scale, right 660 Hz a quarter; cosines, so nothing is trimmed.
    writeWav (source, rate, 2, frames, 16, [] (int c, int i)
              {
                  const float hz = c == 0 ? leftHz : rightHz;
                  return (c == 0 ? 0.5f : 0.25f) * std::cos (2.0f * juce::MathConstants<float>::pi * hz * (float) i / (float) rate);
              });

    const auto& format = GetParam();
    const auto encoded = scratch.file (juce::String ("snare.") + format.extension);
    runTool (format.encode (source.getFullPathName(), encoded.getFullPathName()));
    ASSERT_TRUE (encoded.existsAsFile());

    KestroveProcessor processor;
    ASSERT_EQ (processor.loadSample (encoded), juce::String());
    const auto record = std::atomic_load (&processor.publishedSample);
    ASSERT_NE (record, nullptr);

    EXPECT_EQ (record->name, encoded.getFileName());
    EXPECT_EQ (record->sampleRate, rate);
    EXPECT_EQ (processor.readParameter ("snareType"), 6.0f);

    const auto& buffer = record->buffer;
    ASSERT_EQ (buffer.getNumChannels(), 2);

    if (format.lossless)
        EXPECT_EQ (buffer.getNumSamples(), frames);
    else  // encoder delay (trimmed as quiet) and padding; still about half a second
        EXPECT_NEAR (buffer.getNumSamples(), frames, 3000);

    // A quarter of a second from the middle: 220 and 330 sign changes.
    const int start = 4000, count = (int) rate / 4;
    ASSERT_GE (buffer.getNumSamples(), start + count);
    EXPECT_NEAR (zeroCrossings (buffer, 0, start, count), 2.0 * leftHz / 4.0, 2.0);
    EXPECT_NEAR (zeroCrossings (buffer, 1, start, count), 2.0 * rightHz / 4.0, 2.0);

    const double balanceDb = toDb (buffer.getRMSLevel (1, start, count) / buffer.getRMSLevel (0, start, count));
    EXPECT_NEAR (balanceDb, -6.02, 0.5);
    EXPECT_NEAR (std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()),
                           buffer.getMagnitude (1, 0, buffer.getNumSamples())), 1.0f, 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (
    Encoders, SampleFormats,
    testing::Values (
        FormatCase { "wav", [] (const juce::String& in, const juce::String& out)
                     { return juce::StringArray { "sox", in, "-b", "24", out }; }, true },
        FormatCase { "aiff", [] (const juce::String& in, const juce::String& out)
                     { return juce::StringArray { "sox", in, out }; }, true },
        FormatCase { "flac", [] (const juce::String& in, const juce::String& out)
                     { return juce::StringArray { "flac", "--silent", "--force", "-o", out, in }; }, true },
        FormatCase { "ogg", [] (const juce::String& in, const juce::String& out)
                     { return juce::StringArray { "oggenc", "--quiet", "-q", "6", "-o", out, in }; }, false },
        FormatCase { "mp3", [] (const juce::String& in, const juce::String& out)
                     { return juce::StringArray { "lame", "--silent", "-b", "192", in, out }; }, false }),
    [] (const testing::TestParamInfo<FormatCase>& param) { return std::string (param.param.extension); });
