// Nothing is lost between a save and a restore: random legal values for every parameter, a
// random program and a loaded, missing or absent sample are saved through the VST3 host and
// restored into a fresh instance, which must then hold exactly the same. A fixed seed makes
// every run the same few hundred cases.
//
// Values are read back two ways: the host's own parameter values, and the plug-in's saved XML
// (the wrapper does not echo a host-selected program's values to the host's cache, so the XML
// is the plug-in's own word on what it holds).

#include "HostileHostSupport.h"
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using hostile::LegalValues;
using hostile::legalValues;
using hostile::ownParameters;
using hostile::hostState;
using kestrove_host::hostStateWithComponent;
using hostile::restore;

enum class SampleCase { none, loaded, missing };

void writeSnare (const juce::File& file, int seed)
{
    juce::AudioBuffer<float> audio (2, 2400 + 100 * seed);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.5f * std::exp (-0.002f * (float) i) * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The plain value chosen for a parameter, and the text that sets it through the host. */
struct Choice
{
    double plain;
    juce::String text;
};

Choice chooseLegalValue (const LegalValues& legal, juce::Random& random)
{
    if (legal.count > 0)
    {
        const int index = random.nextInt (legal.count);
        return { (double) index, juce::String (index) };
    }

    const auto steps = (int) std::llround ((legal.end - legal.start) / legal.step);
    // The ends are the likeliest to break, so they come up more often than their share.
    const int pick = random.nextInt (10);
    const int k = pick == 0 ? 0 : pick == 1 ? steps : random.nextInt (steps + 1);
    const double plain = legal.start + k * legal.step;
    return { plain, juce::String (plain, legal.step < 1.0 ? 1 : 0) };
}

class StateRoundTrip : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P (StateRoundTrip, EveryValueProgramAndSampleComeBackExactly)
{
    constexpr int casesPerSeed = 75;
    juce::Random random (GetParam());

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kestrove-host-tests")
                            // The seed in the name: CTest runs the seeds at once, and two that
                            // found the same free name wrote the same files (on Windows one then
                            // could not open a file the other held).
                            .getNonexistentChildFile ("state-property-seed" + juce::String (GetParam()), "", false);
    ASSERT_TRUE (createFolderShared (folder));
    std::vector<juce::File> snares;
    for (int n = 0; n < 3; ++n)
    {
        snares.push_back (folder.getChildFile ("snare " + juce::String (n) + ".wav"));  // a space in the path, too
        writeSnare (snares.back(), n + 1);
    }

    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    const int numPrograms = source->getNumPrograms();

    for (int trial = 0; trial < casesPerSeed; ++trial)
    {
        SCOPED_TRACE ("seed " + std::to_string (GetParam()) + ", case " + std::to_string (trial));

        // A program first (it resets every parameter), then every parameter on top of it.
        const int program = random.nextInt (numPrograms);
        source->setCurrentProgram (program);
        // The wrapper does not echo a host-selected program's values to the host's cache, so
        // the host would skip setting a value it believes is already there; a state round
        // trip in the same instance brings the cache up to date first.
        restore (*source, hostState (*source));

        std::vector<Choice> chosen;
        for (const auto& legal : legalValues)
        {
            chosen.push_back (chooseLegalValue (legal, random));
            juce::String error;
            ASSERT_TRUE (kestrove_host::setPlainValue (hostedParameter (*source, legal.id), chosen.back().text, error)) << error;
        }

        // The sample comes in the way a project brings it: its path in the restored state.
        const auto sampleCase = (SampleCase) random.nextInt (3);
        auto xml = savedPluginXml (*source);
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (xml->getIntAttribute ("program", -1), program);
        if (sampleCase == SampleCase::loaded)
            xml->setAttribute ("samplePath", snares[(size_t) random.nextInt ((int) snares.size())].getFullPathName());
        else if (sampleCase == SampleCase::missing)
            xml->setAttribute ("samplePath", folder.getChildFile ("gone " + juce::String (trial) + ".wav").getFullPathName());
        else
            xml->removeAttribute ("samplePath");

        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (*xml, component);
        restore (*source, hostStateWithComponent (component));

        // What the source holds now, in its own words and in the host's.
        const auto sourceXml = savedPluginXml (*source);
        ASSERT_NE (sourceXml, nullptr);
        for (int i = 0; i < ownParameters; ++i)
            EXPECT_NEAR (savedParameterValue (*source, legalValues[i].id), chosen[(size_t) i].plain, 1.0e-4)
                << legalValues[i].id << " set to " << chosen[(size_t) i].text;
        EXPECT_EQ (sourceXml->getStringAttribute ("samplePath"), xml->getStringAttribute ("samplePath"));

        // Save through the host, restore into a fresh instance.
        const auto saved = hostState (*source);
        auto restored = loadBuiltPlugin();
        ASSERT_NE (restored, nullptr);
        restore (*restored, saved);

        const auto restoredXml = savedPluginXml (*restored);
        ASSERT_NE (restoredXml, nullptr);
        EXPECT_EQ (restoredXml->toString(), sourceXml->toString());
        EXPECT_EQ (restored->getCurrentProgram(), program);
        for (int i = 0; i < ownParameters; ++i)
        {
            EXPECT_EQ (restored->getParameters()[i]->getValue(), source->getParameters()[i]->getValue()) << legalValues[i].id;
            EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(), source->getParameters()[i]->getCurrentValueAsText())
                << legalValues[i].id;
        }

        if (testing::Test::HasFailure())
            break;  // one case's report is enough to find the fault
    }

    folder.deleteRecursively();
}

// Four seeds of 75 cases: 300 round trips, run as four tests so that they spread over cores.
INSTANTIATE_TEST_SUITE_P (FixedSeeds, StateRoundTrip, testing::Values (1, 2, 3, 4));
