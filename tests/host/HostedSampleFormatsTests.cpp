// Every sample format through the bundle, as a DAW's project would bring it back: a state
// names a file written by a real encoder, and the hosted plug-in plays it. The lossless
// formats play exactly as the WAV they were made from; the lossy ones play the sample (not
// the "909" that stands in when no sample loads) at about its level.

#include "HostedPluginFixture.h"
#include "support/BuildMachineTools.h"
#include "support/TestFiles.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int renderSamples = 24000;  ///< the build's first hits

juce::MemoryBlock hostStateWithSample (juce::AudioPluginInstance& source, const juce::String& path)
{
    auto xml = savedPluginXml (source);
    xml->setAttribute ("samplePath", path);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    return hostStateWithComponent (blob);
}

/** The first half second of the default build, played with "Sample" and no humanise, from the
    given file (none: the stand-in). */
std::vector<float> renderWithSample (const juce::String& path)
{
    auto plugin = loadBuiltPlugin (sampleRate, blockSize);
    if (plugin == nullptr)
        return {};

    juce::String error;
    EXPECT_TRUE (kestrove_host::setPlainValue (hostedParameter (*plugin, "snareType"), "Sample", error)) << error;
    EXPECT_TRUE (kestrove_host::setPlainValue (hostedParameter (*plugin, "humanise"), "0", error)) << error;
    if (path.isNotEmpty())
    {
        const auto state = hostStateWithSample (*plugin, path);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (savedPluginXml (*plugin)->getStringAttribute ("samplePath"), path);
    }

    kestrove_host::FixedTempoPlayHead playHead (140.0);
    plugin->setPlayHead (&playHead);
    plugin->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int position = 0; position < renderSamples; position += blockSize)
    {
        buffer.clear();
        midi.clear();
        if (position == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        playHead.timeInSamples = position;
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i) + buffer.getSample (1, i));
    }
    plugin->releaseResources();
    return out;
}

double rms (const std::vector<float>& audio)
{
    double sum = 0.0;
    for (auto x : audio)
        sum += (double) x * x;
    return std::sqrt (sum / (double) std::max<size_t> (1, audio.size()));
}

double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs ((double) a[i] - (double) b[i]));
    return largest;
}

struct Encoder
{
    const char* extension;
    bool lossless;
    juce::StringArray (*command) (const juce::String& in, const juce::String& out);
};
} // namespace

TEST (HostedSampleFormats, EveryFormatPlaysThroughTheBundle)
{
    TestFiles files;
    // A tone under a decaying envelope, so that the lossy codecs keep its level.
    juce::AudioBuffer<float> tone (2, 9600);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.7f * std::exp (-4.0f * (float) i / 9600.0f)
                                      * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / sampleRate));
    const auto source = files.writeWav ("hosted-format-source.wav", tone, sampleRate);

    const auto fromSource = renderWithSample (source.getFullPathName());
    const auto standIn = renderWithSample ({});
    ASSERT_FALSE (fromSource.empty());
    ASSERT_GT (largestDifference (fromSource, standIn), 0.05) << "the WAV sample did not load";

    const Encoder encoders[] = {
        { "wav", true, [] (const juce::String& in, const juce::String& out) { return juce::StringArray { "sox", in, "-b", "24", out }; } },
        { "aiff", true, [] (const juce::String& in, const juce::String& out) { return juce::StringArray { "sox", in, out }; } },
        { "flac", true, [] (const juce::String& in, const juce::String& out) { return juce::StringArray { "flac", "--silent", "--force", "-o", out, in }; } },
        { "ogg", false, [] (const juce::String& in, const juce::String& out) { return juce::StringArray { "oggenc", "--quiet", "-q", "6", "-o", out, in }; } },
        { "mp3", false, [] (const juce::String& in, const juce::String& out) { return juce::StringArray { "lame", "--silent", "-b", "192", in, out }; } },
    };

    for (const auto& encoder : encoders)
    {
        SCOPED_TRACE (encoder.extension);
        const auto encoded = files.directory().getChildFile (juce::String ("hosted-format.") + encoder.extension);
        const auto run = runBuildMachineTool (encoder.command (source.getFullPathName(), encoded.getFullPathName()), 60000);
        ASSERT_TRUE (run.started && run.finished && run.exitCode == 0) << run.output;
        ASSERT_TRUE (encoded.existsAsFile());

        const auto played = renderWithSample (encoded.getFullPathName());
        ASSERT_EQ (played.size(), fromSource.size());
        EXPECT_GT (largestDifference (played, standIn), 0.05) << "the stand-in played: the file did not load";
        if (encoder.lossless)
            EXPECT_LE (largestDifference (played, fromSource), 1.0e-4);
        else
            EXPECT_NEAR (20.0 * std::log10 (rms (played) / rms (fromSource)), 0.0, 6.0);  // the loader normalises each decoded peak
    }
}
