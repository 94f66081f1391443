// The portable archive on the oldest system it is for: inside the Debian 11 root (glibc 2.31)
// it was built in, a small VST3 loader built there (no JUCE) opens the archive's module, gets
// its factory, creates the processor and plays the default build; played from the same saved
// state, it sounds as this system's everyday build does. And the archive's app starts there
// and shows its window, on this machine's private X server.

#include "KestroveProcessor.h"
#include "PortableArchive.h"
#include "StandaloneAppSession.h"
#include "x11/X11TestMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double buildSeconds = 32 * 60.0 / 140.0;  ///< the default build: 8 bars of 4 beats at 140 BPM
constexpr double tailSeconds = 3.0;
constexpr double agreement = 1.0e-4;                 ///< largest difference allowed between the two builds
constexpr float limiterCeiling = 0.9661f;            ///< -0.3 dBFS
constexpr float ceilingSlack = 1.0e-3f;

/** A scratch folder in the build tree, inside the checkout, which the root sees at the same
    path: CTest's (KESTROVE_TEST_TMP), or one beside the test program. */
juce::File scratchFolder (const char* name)
{
    const auto base = portable::setting ("KESTROVE_TEST_TMP").isNotEmpty()
                          ? juce::File (portable::setting ("KESTROVE_TEST_TMP"))
                          : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tmp");
    const auto folder = base.getChildFile ("portable").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** Plays the default build (from a saved state, if one is given) through a module with a
    loader, and reads back its stereo output. */
std::vector<float> render (const juce::StringArray& loaderAndModule, const juce::File& output, const juce::File& state,
                           juce::String& problem)
{
    auto command = loaderAndModule;
    command.addArray ({ output.getFullPathName(), juce::String (buildSeconds, 9), juce::String (buildSeconds + tailSeconds, 9) });
    if (state != juce::File())
        command.add (state.getFullPathName());
    const auto ran = portable::run (command);
    if (! ran.finished || ran.exitCode != 0)
    {
        problem = command.joinIntoString (" ") + " failed: " + ran.output;
        return {};
    }

    juce::MemoryBlock bytes;
    output.loadFileAsData (bytes);
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

juce::StringArray archiveModuleInRoot()
{
    return portable::inRoot ({ portable::rootLoader().getFullPathName(), portable::bundleModule().getFullPathName() });
}
} // namespace

TEST (PortableRoot, TheLoaderThereRendersTheDefaultBuildAsThisSystemsBuildDoes)
{
    SKIP_UNLESS_PORTABLE_ARCHIVE();
    const auto folder = scratchFolder ("render");

    // The default build as it is: the factory, a processor, the build played to its end.
    juce::String problem;
    const auto played = render (archiveModuleInRoot(), folder.getChildFile ("default-in-root.f32"), {}, problem);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    ASSERT_EQ (played.size(), (size_t) std::llround ((buildSeconds + tailSeconds) * sampleRate) * 2);
    float peak = 0.0f;
    for (const float sample : played)
    {
        ASSERT_TRUE (std::isfinite (sample));
        peak = std::max (peak, std::abs (sample));
    }
    EXPECT_GT (peak, 0.5f) << "the build is not heard";
    EXPECT_LE (peak, limiterCeiling + ceilingSlack);

    // The default build's synthesised snare draws its noise from a generator seeded by the
    // clock, so no two instances play the same samples. Played by a sample with humanise at
    // 0, the same build draws nothing that reaches the sound: both builds must then agree
    // sample by sample.
    const auto snare = folder.getChildFile ("golden-snare.wav");
    ASSERT_TRUE (juce::File (KESTROVE_GOLDEN_SAMPLE).copyFileTo (snare));
    juce::MemoryBlock noiseFree;
    {
        KestroveProcessor processor;
        ASSERT_EQ (processor.loadSample (snare), juce::String());
        ASSERT_TRUE (processor.setParameterNotifyingHost ("humanise", 0.0f));
        processor.getStateInformation (noiseFree);
    }
    const auto state = folder.getChildFile ("noise-free.state");
    ASSERT_TRUE (state.replaceWithData (noiseFree.getData(), noiseFree.getSize()));

    const auto there = render (archiveModuleInRoot(), folder.getChildFile ("sample-in-root.f32"), state, problem);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    const auto here = render ({ KESTROVE_PORTABLE_LOADER_HERE, KESTROVE_EVERYDAY_MODULE }, folder.getChildFile ("sample-here.f32"),
                              state, problem);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    ASSERT_EQ (there.size(), here.size());

    double largest = 0.0;
    size_t where = 0;
    float loudest = 0.0f;
    for (size_t i = 0; i < here.size(); ++i)
    {
        loudest = std::max (loudest, std::abs (here[i]));
        const double difference = std::abs ((double) there[i] - (double) here[i]);
        if (difference > largest)
        {
            largest = difference;
            where = i;
        }
    }
    EXPECT_GT (loudest, 0.5f) << "the sample build is not heard";
    EXPECT_LE (largest, agreement) << "at sample " << where / 2 << " of channel " << where % 2 << ": " << there[where]
                                   << " in the root, " << here[where] << " here";
}

TEST (PortableRoot, TheAppThereShowsItsWindow)
{
    SKIP_UNLESS_PORTABLE_ARCHIVE();
    if (x11test::serverProblem().isNotEmpty())
        GTEST_SKIP() << x11test::serverProblem();

    const auto folder = scratchFolder ("app");
    StandaloneAppSession session (folder);
    ASSERT_TRUE (session.windows.isOpen());

    // The root's clean environment gets the scratch folders again inside.
    ASSERT_TRUE (session.start (portable::inRoot ({ "/usr/bin/env", "HOME=" + session.home().getFullPathName(),
                                                    "TMPDIR=" + session.temporary().getFullPathName(),
                                                    portable::app().getFullPathName() })));
    const auto window = session.waitForWindow();
    ASSERT_FALSE (window.isEmpty()) << "the app showed no window in the root; it printed:\n" << session.output();
    EXPECT_GT (window.getWidth(), 1000);

    EXPECT_TRUE (session.closeAndWait()) << session.output();
    EXPECT_TRUE (session.home().getChildFile (".config/Kestrove.settings").existsAsFile());
}
