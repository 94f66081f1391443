// Sample files made to crash, hang or stall the host through JUCE's WAV and AIFF readers, and
// paths that are no files at all. Each crafted file is made here: it loads its sound (exactly
// the frames of the same file without the crafted part) or is refused, on a thread with a
// 512 kB stack, in well under a second; a refusal changes nothing. A path that names a pipe, a
// device or a folder is refused at once, without being opened.

#include "VoiceTestSupport.h"
#include "support/CraftedContainers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace voicetest;

namespace
{
constexpr double hangGuardSeconds = 1.0;  ///< far above what any of these takes; only a hang or a square law reaches it
constexpr int toneFrames = 3000;

struct Outcome
{
    juce::String message;                         ///< what loadSample returned
    std::shared_ptr<KestroveSampleData> record;   ///< what it published
    double seconds = 0.0;
};

/** Loads a file into a processor on a 512 kB stack. */
Outcome loadOnSmallStack (KestroveProcessor& processor, const juce::File& file)
{
    Outcome outcome;
    outcome.seconds = secondsOnSmallStack ([&] { outcome.message = processor.loadSample (file); });
    outcome.record = std::atomic_load (&processor.publishedSample);
    return outcome;
}

void expectSameSound (const KestroveSampleData& loaded, const KestroveSampleData& expected)
{
    EXPECT_EQ (loaded.sampleRate, expected.sampleRate);
    ASSERT_EQ (loaded.buffer.getNumSamples(), expected.buffer.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.buffer.getNumSamples(); ++i)
            ASSERT_EQ (loaded.buffer.getSample (c, i), expected.buffer.getSample (c, i)) << "channel " << c << ", frame " << i;
}

struct HostileFile
{
    const char* what;
    const char* name;
    crafted::Bytes (*make)();
    int soundFrames;  ///< the tone frames it must load like a plain file of them; 0: refused
};

void PrintTo (const HostileFile& file, std::ostream* out) { *out << file.what; }

constexpr int nestedLevels = 50000;
constexpr juce::int64 megabyte = 1 << 20;

using namespace crafted;

const HostileFile hostileFiles[] = {
    // JUCE's WAV reader parses iXML and axml recursively: 2,000 levels overflow a 512 kB stack.
    { "iXML nested 50,000 deep before the sound", "ixml-before.wav",
      [] { return wavWith (toneFrames, chunk ("iXML", nestedXml (nestedLevels))); }, toneFrames },
    { "iXML nested 50,000 deep after the sound", "ixml-after.wav",
      [] { return wavWith (toneFrames, {}, chunk ("iXML", nestedXml (nestedLevels))); }, toneFrames },
    { "axml nested 50,000 deep before the sound", "axml-before.wav",
      [] { return wavWith (toneFrames, chunk ("axml", nestedXml (nestedLevels))); }, toneFrames },
    { "axml nested 50,000 deep after the sound", "axml-after.wav",
      [] { return wavWith (toneFrames, {}, chunk ("axml", nestedXml (nestedLevels))); }, toneFrames },

    // RF64 whose 32-bit data size is neither 0xFFFFFFFF nor ds64's: the reader follows ds64 and
    // meets a label list, inside what the 32-bit size calls sound, that runs past the file's
    // end; its sub-chunk loop spun there for ever.
    { "RF64: ds64 ends the sound at a label list that runs past the end", "rf64-short-ds64.wav",
      [] {
          const auto list = chunk ("LIST", text ("adtllabl") + number (8, 4), false, 0x7ffffff0);
          const auto sound = tone (toneFrames) + list;
          return rf64 (2 * toneFrames, (juce::uint32) sound.getSize(), sound);
      }, toneFrames },
    { "RF64: the 32-bit size ends the sound at a label list, ds64 runs past the end", "rf64-short-32.wav",
      [] {
          const auto list = chunk ("LIST", text ("adtllabl") + number (8, 4), false, 0x7ffffff0);
          return rf64 (1u << 30, 2 * toneFrames, tone (toneFrames) + list);
      }, toneFrames },
    { "RF64: no size that lies in the file", "rf64-no-size.wav",
      [] { return rf64 (0, 1u << 30, tone (toneFrames)); }, 0 },

    // Label, note and text sub-chunks too short for their fields, and AIFF category chunks of
    // 0 to 3 bytes: each made the reader read the rest of the file once more (1.3 MB: 13 s).
    { "label flood of 1 MB before the sound", "labels-1mb.wav",
      [] { return wavWith (toneFrames, labelFlood (megabyte)); }, toneFrames },
    { "label flood of 4 MB before the sound", "labels-4mb.wav",
      [] { return wavWith (toneFrames, labelFlood (4 * megabyte)); }, toneFrames },
    { "category flood of 1 MB before the sound", "categories-1mb.aif",
      [] { return aiffWith (toneFrames, categoryFlood (megabyte)); }, toneFrames },
    { "category flood of 4 MB before the sound", "categories-4mb.aif",
      [] { return aiffWith (toneFrames, categoryFlood (4 * megabyte)); }, toneFrames },

    // For a sample width over 64 bits the reader divides the byte rate by the rate: -2^31 by -1
    // traps (SIGFPE) and ends the host.
    { "format chunk whose byte rate the reader divides by -1", "division.wav",
      [] {
          const auto format = chunk ("fmt ", number (1, 2) + number (1, 2) + number (0xffffffffu, 4) + number (0x80000000u, 4)
                                                 + number (2, 2) + number (72, 2));
          return riff (format + chunk ("data", tone (toneFrames)));
      }, 0 },
};

class HostileSampleFiles : public testing::TestWithParam<HostileFile>
{
};
} // namespace

TEST_P (HostileSampleFiles, LoadsItsSoundOrIsRefusedQuicklyOnASmallStack)
{
    const auto& hostile = GetParam();
    ScratchFolder scratch;

    // What the loader makes of the tone alone, in a file of the same kind.
    const bool isAiff = juce::File::createFileWithoutCheckingPath (hostile.name).hasFileExtension ("aif");
    const auto plain = scratch.file (isAiff ? "plain.aif" : "plain.wav");
    const int frames = hostile.soundFrames > 0 ? hostile.soundFrames : toneFrames;
    const auto plainBytes = isAiff ? aiffWith (frames, {}) : wavWith (frames, {});
    ASSERT_TRUE (plain.replaceWithData (plainBytes.getData(), plainBytes.getSize()));
    KestroveProcessor reference;
    ASSERT_EQ (reference.loadSample (plain), juce::String());
    const auto expected = std::atomic_load (&reference.publishedSample);

    const auto file = scratch.file (hostile.name);
    const auto bytes = hostile.make();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    KestroveProcessor processor;
    ASSERT_EQ (processor.loadSample (plain), juce::String());
    setParameter (processor, "snareType", 2.0f);
    const auto before = std::atomic_load (&processor.publishedSample);

    const auto outcome = loadOnSmallStack (processor, file);
    EXPECT_LT (outcome.seconds, hangGuardSeconds);

    if (hostile.soundFrames > 0)
    {
        ASSERT_EQ (outcome.message, juce::String());
        ASSERT_NE (outcome.record, nullptr);
        ASSERT_NE (outcome.record.get(), before.get());
        expectSameSound (*outcome.record, *expected);
    }
    else
    {
        EXPECT_EQ (outcome.message, "Couldn't read " + file.getFileName());
        EXPECT_EQ (outcome.record.get(), before.get());
        EXPECT_EQ (processor.readParameter ("snareType"), 2.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Crafted, HostileSampleFiles, testing::ValuesIn (hostileFiles),
                          [] (const testing::TestParamInfo<HostileFile>& param)
                          { return juce::File::createFileWithoutCheckingPath (param.param.name).getFileNameWithoutExtension()
                                       .replaceCharacter ('-', '_').toStdString(); });

TEST (HostileSampleFloods, FourTimesTheSizeTakesAboutFourTimesTheTime)
{
    // A square law would take sixteen times as long. The slack allows for timer resolution and
    // a busy machine: these loads take milliseconds.
    constexpr double mostRatio = 8.0;
    constexpr double slackSeconds = 0.05;
    constexpr int attempts = 3;  // the quickest of a few, so that one preempted load does not count

    ScratchFolder scratch;

    for (const auto& [name, make] : { std::pair<const char*, Bytes (*) (juce::int64)> {
                                          "labels.wav", [] (juce::int64 size) { return wavWith (toneFrames, labelFlood (size)); } },
                                      std::pair<const char*, Bytes (*) (juce::int64)> {
                                          "categories.aif", [] (juce::int64 size) { return aiffWith (toneFrames, categoryFlood (size)); } } })
    {
        SCOPED_TRACE (name);
        double seconds[2] {};

        for (const int index : { 0, 1 })
        {
            const auto file = scratch.file (juce::String (index == 0 ? "1mb-" : "4mb-") + name);
            const auto bytes = make ((index == 0 ? 1 : 4) * megabyte);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            KestroveProcessor processor;
            seconds[index] = std::numeric_limits<double>::max();
            for (int attempt = 0; attempt < attempts; ++attempt)
            {
                const auto outcome = loadOnSmallStack (processor, file);
                ASSERT_EQ (outcome.message, juce::String());
                seconds[index] = std::min (seconds[index], outcome.seconds);
            }
        }

        EXPECT_LT (seconds[1], mostRatio * seconds[0] + slackSeconds) << "1 MB: " << seconds[0] << " s, 4 MB: " << seconds[1] << " s";
    }
}

#if ! JUCE_WINDOWS
TEST (NotRegularFiles, APipeADeviceAndAFolderAreRefusedAtOnceWithoutBeingOpened)
{
    ScratchFolder scratch;
    const auto fifo = scratch.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = scratch.file ("link to pipe.wav");
    ASSERT_TRUE (fifo.createSymbolicLink (link, false));
    const auto folder = scratch.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    KestroveProcessor processor;
    const auto good = scratch.file ("good.wav");
    const auto goodBytes = crafted::wavWith (toneFrames, {});
    ASSERT_TRUE (good.replaceWithData (goodBytes.getData(), goodBytes.getSize()));
    ASSERT_EQ (processor.loadSample (good), juce::String());
    setParameter (processor, "snareType", 2.0f);
    const auto before = std::atomic_load (&processor.publishedSample);

    for (const auto& path : { fifo, link, juce::File ("/dev/zero"), folder })
    {
        SCOPED_TRACE (path.getFullPathName());

        // Opening the pipe for reading would wait for a writer: if the loader ever opens it,
        // one comes after a while, and the load returns to fail the test instead of hanging it.
        std::atomic<bool> done { false };
        std::thread writer ([&]
        {
            for (int waited = 0; waited < 3000 && ! done; waited += 10)
                juce::Thread::sleep (10);
            if (! done)
                if (const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    close (fd);
        });

        const auto outcome = loadOnSmallStack (processor, path);
        done = true;
        writer.join();

        EXPECT_LT (outcome.seconds, 0.1);  // nothing to read: it is refused before any opening
        EXPECT_EQ (outcome.message, "Couldn't read " + path.getFileName());
        EXPECT_EQ (outcome.record.get(), before.get());
        EXPECT_EQ (processor.readParameter ("snareType"), 2.0f);
    }
}
#endif

#if ! JUCE_WINDOWS
TEST (NotRegularFiles, AStateNamingOneRestoresItsParametersAndShowsTheSampleAsMissing)
{
    ScratchFolder scratch;
    const auto fifo = scratch.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    KestroveProcessor source;
    setParameter (source, "decay", 333.0f);
    setParameter (source, "snareType", 6.0f);  // "Sample"
    juce::MemoryBlock state;
    source.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    for (const auto& path : { fifo.getFullPathName(), juce::String ("/dev/zero") })
    {
        SCOPED_TRACE (path);
        xml->setAttribute ("samplePath", path);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

        KestroveProcessor restored;
        const auto seconds = secondsOnSmallStack ([&] { restored.setStateInformation (blob.getData(), (int) blob.getSize()); }, 5.0);
        EXPECT_LT (seconds, 0.5);
        EXPECT_EQ (restored.readParameter ("decay"), 333.0f);
        EXPECT_EQ (restored.readParameter ("snareType"), 6.0f);
        EXPECT_EQ (std::atomic_load (&restored.publishedSample), nullptr);
        EXPECT_TRUE (restored.sampleMissing);
        EXPECT_EQ (restored.missingSamplePath, path);
        EXPECT_EQ (restored.sampleDisplayName(), juce::File (path).getFileName());
    }
}
#endif
