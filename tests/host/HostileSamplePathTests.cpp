// A project whose sample path names no regular file: a pipe (which blocks whoever opens it
// until someone writes), a device that never ends, a folder. The state restore, which a DAW
// runs while it opens the project, returns at once with the project's parameters, and the
// sample is kept as a missing one: the next save writes its path again.

#include "HostedPluginFixture.h"
#include "support/TestFiles.h"

#include <atomic>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if ! JUCE_WINDOWS
TEST (HostileSamplePath, APipeADeviceOrAFolderRestoresTheParametersAtOnceAndIsKeptAsMissing)
{
    TestFiles files;
    const auto fifo = files.directory().getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = files.directory().getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    setHosted (*source, "decay", "333");
    setHosted (*source, "snareType", "Sample");

    for (const auto& path : { fifo.getFullPathName(), juce::String ("/dev/zero"), folder.getFullPathName() })
    {
        SCOPED_TRACE (path);
        auto restored = loadBuiltPlugin();
        ASSERT_NE (restored, nullptr);
        const auto state = hostStateWithComponent (withSamplePath (*source, path));

        // Should the restore ever open the pipe, a writer comes after a while and lets it
        // return, so that the test fails instead of hanging.
        std::atomic<bool> done { false };
        std::thread writer ([&]
        {
            for (int waited = 0; waited < 3000 && ! done; waited += 10)
                juce::Thread::sleep (10);
            if (! done)
                if (const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    close (fd);
        });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        restored->setStateInformation (state.getData(), (int) state.getSize());
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        done = true;
        writer.join();

        EXPECT_LT (seconds, 1.0);
        EXPECT_EQ (hostedParameter (*restored, "decay").getCurrentValueAsText(), "333 ms");
        EXPECT_EQ (hostedParameter (*restored, "snareType").getCurrentValueAsText(), "Sample");
        EXPECT_EQ (savedPluginXml (*restored)->getStringAttribute ("samplePath"), path);
    }
}
#endif
