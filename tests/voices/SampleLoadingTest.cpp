/*
 * Writes small WAV files with known contents, loads them through the processor and compares the
 * record it publishes with numbers worked out by hand. Two rules give those numbers: frames more
 * than 60 dB under the peak are cut from the front while at least 16 frames stay, and what remains
 * is divided by the peak. Other tests follow the state around a load: the snare type, the
 * missing-file note, the displayed name and the list of retired records. No test here adopts a
 * published record for audio, so the reference counts involve only the processor's lists and the
 * test itself.
 */
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voicetest;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

float snareType (KestroveProcessor& processor) { return processor.readParameter ("snareType"); }

// The returned pointer shares ownership, so a record stays readable in a test even after the
// processor has replaced and dropped it.
std::shared_ptr<KestroveSampleData> published (KestroveProcessor& processor)
{
    return std::atomic_load (&processor.publishedSample);
}

// Reads channels 0 and 1 without checking, so the buffer must have at least two. The magnitude is
// absolute: a lowest sample of -0.8 counts as 0.8.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()),
                     buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}

class SampleLoading : public testing::Test
{
protected:
    KestroveProcessor processor;
    ScratchFolder scratch;

    /** Loads a file that must succeed and returns its record. */
    std::shared_ptr<KestroveSampleData> load (const juce::File& file)
    {
        const auto message = processor.loadSample (file);
        // Not an ASSERT, because that returns without a value and this function has one to return.
        // After a failed load it hands back whatever is still published, so callers check the
        // pointer before using it.
        EXPECT_EQ (message, juce::String()) << file.getFileName();
        return published (processor);
    }

    // Cosines start at their peak, so frame 0 is already loud and the record keeps all the frames.
    // Left peaks at 0.5 and right at 0.25, which normalising turns into 1.0 and 0.5.
    juce::File toneFile (const juce::String& name, int frames = 4800)
    {
        const auto file = scratch.file (name);
        writeWav (file, 48000.0, 2, frames, 32, [] (int c, int i)
                  { return (c == 0 ? 0.5f : 0.25f) * std::cos (2.0f * pi * 440.0f * (float) i / 48000.0f); });
        return file;
    }
};
} // namespace

TEST_F (SampleLoading, StereoFileBecomesANormalisedTwoChannelRecordAndSelectsSample)
{
    // Start from a different type and a recorded missing file, so the checks below can tell that
    // the load itself changed them.
    setParameter (processor, "snareType", 3.0f);
    processor.missingSamplePath = "/gone/old.wav";
    processor.sampleMissing = true;

    const auto file = toneFile ("tone.wav");
    const auto record = load (file);

    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->buffer.getNumChannels(), 2);
    EXPECT_EQ (record->buffer.getNumSamples(), 4800);
    EXPECT_EQ (record->sampleRate, 48000.0);
    EXPECT_EQ (record->name, "tone.wav");
    EXPECT_EQ (record->path, file.getFullPathName());
    EXPECT_NEAR (peakOf (record->buffer), 1.0f, 1.0e-6f);
    EXPECT_NEAR (record->buffer.getSample (1, 0), 0.5f, 1.0e-6f);  // the channels keep their balance

    EXPECT_EQ (snareType (processor), 6.0f);  // "Sample"
    EXPECT_FALSE (processor.sampleMissing);
    EXPECT_TRUE (processor.missingSamplePath.isEmpty());
    EXPECT_EQ (processor.sampleDisplayName(), "tone.wav");
}

TEST_F (SampleLoading, LeadingSilenceIsTrimmed)
{
    // 100 ms of silence before a stereo tone.
    const auto file = scratch.file ("late.wav");
    writeWav (file, 48000.0, 2, 9600, 32, [] (int c, int i)
              { return i < 4800 ? 0.0f : (c == 0 ? 0.8f : 0.4f) * std::cos (0.05f * (float) (i - 4800)); });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    // 9600 frames less the 4800 silent ones. The cosine restarts from its peak at frame 4800, so
    // the first kept frame holds 0.8 / 0.8 on the left and 0.4 / 0.8 on the right.
    EXPECT_EQ (record->buffer.getNumSamples(), 4800);
    EXPECT_NEAR (record->buffer.getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (record->buffer.getSample (1, 0), 0.5f, 1.0e-6f);
}

TEST_F (SampleLoading, RecordStartsAtTheFirstFrameLouderThanSixtyDecibelsUnderThePeak)
{
    // The peak is 0.8, so the threshold is 0.0008. Frames at 0.0007 are quiet; the first frame
    // above the threshold is on the right channel alone.
    const auto file = scratch.file ("creep.wav");
    writeWav (file, 48000.0, 2, 2000, 32, [] (int c, int i)
              {
                  if (i < 300) return 0.0007f;
                  if (i == 300) return c == 1 ? 0.0009f : 0.0f;
                  return i == 1000 ? 0.8f : 0.1f;
              });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    // Frame 300 becomes frame 0, and 2000 - 300 = 1700. The right channel opens with 0.0009 / 0.8
    // = 0.001125 while the left is still zero: one channel over the threshold is enough, and both
    // are cut at the same frame.
    EXPECT_EQ (record->buffer.getNumSamples(), 1700);
    EXPECT_NEAR (record->buffer.getSample (1, 0), 0.0009f / 0.8f, 1.0e-6f);
    EXPECT_EQ (record->buffer.getSample (0, 0), 0.0f);
}

// With a peak of 0.5 the threshold is 0.0005, so the 984 frames at 0.0004 are quiet. The first
// loud frame, 1000 - 16 = 984, is also the last place where a record may start.
TEST_F (SampleLoading, AudioOnlyInTheLastSixteenFramesKeepsExactlyThoseFrames)
{
    const auto file = scratch.file ("tail.wav");
    writeWav (file, 44100.0, 1, 1000, 32, [] (int, int i) { return i < 984 ? 0.0004f : 0.5f; });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    ASSERT_EQ (record->buffer.getNumSamples(), 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (record->buffer.getSample (0, i), 1.0f, 1.0e-6f) << i;
}

TEST_F (SampleLoading, QuietThroughoutStillKeepsSixteenFrames)
{
    // Nothing rises above the threshold before the end, so the start stops at n - 16.
    const auto file = scratch.file ("flat.wav");
    writeWav (file, 44100.0, 1, 500, 32, [] (int, int i) { return i == 499 ? 0.5f : 0.0f; });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    // The start is 500 - 16 = 484, so the lone spike at frame 499 lands at index 15, behind
    // fifteen frames of silence.
    EXPECT_EQ (record->buffer.getNumSamples(), 16);
    EXPECT_NEAR (record->buffer.getSample (0, 15), 1.0f, 1.0e-6f);
}

TEST_F (SampleLoading, MonoFilePlaysTheSameOnBothChannels)
{
    const auto file = scratch.file ("mono.wav");
    // The small phase offset makes the first sample about 0.006, ten times the threshold of
    // 0.0006, so the record begins at frame 0.
    writeWav (file, 44100.0, 1, 3000, 16, [] (int, int i) { return 0.6f * std::sin (0.01f + 0.03f * (float) i); });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    ASSERT_EQ (record->buffer.getNumChannels(), 2);
    EXPECT_NEAR (peakOf (record->buffer), 1.0f, 1.0e-6f);

    // Compared without tolerance: both channels must hold the very same values.
    for (int i = 0; i < record->buffer.getNumSamples(); ++i)
        ASSERT_EQ (record->buffer.getSample (0, i), record->buffer.getSample (1, i)) << i;
}

TEST_F (SampleLoading, SixChannelFileKeepsTheFirstTwoNormalisedByThePeakOfAllSix)
{
    // Channels 0 and 1 start at frame 200; channel 4 starts at frame 50 and channel 5 holds
    // the peak, so both of the unused channels still shape the record.
    const auto file = scratch.file ("surround.wav");
    writeWav (file, 48000.0, 6, 1000, 32, [] (int c, int i)
              {
                  switch (c)
                  {
                      case 0: return i >= 200 ? 0.2f : 0.0f;
                      case 1: return i >= 200 ? -0.1f : 0.0f;
                      case 4: return i >= 50 ? 0.05f : 0.0f;
                      case 5: return i == 600 ? -0.8f : 0.0f;
                      default: return 0.0f;
                  }
              });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    // Channel 4 is the first to pass the threshold of 0.0008, so 50 frames go and 950 stay. Frame
    // 200, where channels 0 and 1 begin, is now index 150, and dividing by 0.8 gives 0.25 and
    // -0.125. Neither kept channel reaches 1.0, because the peak lies in a channel that is not
    // kept.
    ASSERT_EQ (record->buffer.getNumSamples(), 950);
    EXPECT_EQ (record->buffer.getSample (0, 0), 0.0f);
    EXPECT_NEAR (record->buffer.getSample (0, 150), 0.25f, 1.0e-6f);
    EXPECT_NEAR (record->buffer.getSample (1, 150), -0.125f, 1.0e-6f);
    EXPECT_NEAR (peakOf (record->buffer), 0.25f, 1.0e-6f);
}

TEST_F (SampleLoading, OnlyTheFirstTenSecondsAreRead)
{
    // 30 s at 96 kHz. A louder spike at 15 s would set the peak if more than ten seconds
    // were read.
    const auto file = scratch.file ("long.wav");
    writeWav (file, 96000.0, 1, 30 * 96000, 16, [] (int, int i)
              {
                  if (i == 0) return 0.5f;
                  return i == 15 * 96000 ? 0.9f : 0.01f;
              });

    const auto record = load (file);
    ASSERT_NE (record, nullptr);
    // Ten seconds at 96 kHz are 960000 frames, and the loud first frame prevents any trimming.
    // With a peak of 0.5 the quiet level becomes 0.01 / 0.5 = 0.02; the spike would have made it
    // about 0.011. The tolerance is wider than elsewhere since a 16-bit step, about 0.00003, is
    // doubled by the same gain.
    EXPECT_EQ (record->buffer.getNumSamples(), 960000);
    EXPECT_EQ (record->sampleRate, 96000.0);
    EXPECT_NEAR (record->buffer.getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (record->buffer.getSample (0, 959999), 0.02f, 1.0e-4f);
}

TEST_F (SampleLoading, FailuresReportAndChangeNothing)
{
    const auto previous = load (toneFile ("good.wav"));
    ASSERT_NE (previous, nullptr);

    // The make function receives a path at which nothing exists and puts there whatever should
    // fail to load; the message is the exact text expected back.
    struct Case
    {
        const char* fileName;
        std::function<void (const juce::File&)> make;
        juce::String message;
    };

    // The lengths and levels sit just past their limits: 15 frames is one short of the minimum of
    // 16, and 0.000009 is just under -100 dB, which is 0.00001.
    const std::vector<Case> cases {
        { "gone.wav", [] (const juce::File&) {}, "Couldn't read gone.wav" },
        { "x.wav", [] (const juce::File& f) { f.replaceWithText ("not audio at all, only words\n"); }, "Couldn't read x.wav" },
        { "x.wav", [] (const juce::File& f) { writeWav (f, 48000.0, 2, 15, 16, [] (int, int) { return 0.5f; }); }, "x.wav is empty" },
        { "x.wav", [] (const juce::File& f) { writeWav (f, 48000.0, 2, 4800, 16, [] (int, int) { return 0.0f; }); }, "x.wav is silent" },
        // Below -100 dB counts as silent too.
        { "x.wav", [] (const juce::File& f) { writeWav (f, 48000.0, 1, 4800, 32, [] (int, int) { return 0.000009f; }); }, "x.wav is silent" },
        { "folder", [] (const juce::File& f) { f.createDirectory(); }, "Couldn't read folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.toStdString());

        // Set again for every case, to values that a successful load would overwrite, so that a
        // partial change shows up in the case that caused it.
        setParameter (processor, "snareType", 2.0f);
        processor.missingSamplePath = "/somewhere/else/kept.wav";
        processor.sampleMissing = true;
        const auto retired = processor.retiredSamples;

        const auto file = scratch.file (c.fileName);
        // Several cases share the name x.wav, so the file left by the one before has to go first.
        // For gone.wav nothing takes its place.
        file.deleteRecursively();
        c.make (file);

        EXPECT_EQ (processor.loadSample (file), c.message);
        // Compares pointers: the very same record must still be published, not an equal copy.
        EXPECT_EQ (published (processor), previous);
        EXPECT_EQ (processor.retiredSamples, retired);
        EXPECT_EQ (snareType (processor), 2.0f);
        EXPECT_TRUE (processor.sampleMissing);
        EXPECT_EQ (processor.missingSamplePath, "/somewhere/else/kept.wav");
        // The missing file's name wins although good.wav is still loaded.
        EXPECT_EQ (processor.sampleDisplayName(), "kept.wav");
    }
}

TEST_F (SampleLoading, RetiredListKeepsTheFourMostRecentlyReplacedRecords)
{
    const auto file = toneFile ("same.wav");
    std::vector<std::shared_ptr<KestroveSampleData>> loads;

    for (int i = 0; i < 6; ++i)
        loads.push_back (load (file));

    // Loading the same file again makes a new record each time.
    for (int i = 1; i < 6; ++i)
        EXPECT_NE (loads[(size_t) i], loads[(size_t) i - 1]);

    EXPECT_EQ (published (processor), loads[5]);
    // The first load replaces nothing and each later one retires its predecessor, so six loads
    // retire records 0 to 4. The list holds four, oldest first, and record 0 drops out.
    const std::vector<std::shared_ptr<KestroveSampleData>> expected { loads[1], loads[2], loads[3], loads[4] };
    EXPECT_EQ (processor.retiredSamples, expected);
    EXPECT_EQ (loads[0].use_count(), 1);  // only this test holds the first record now
}

TEST_F (SampleLoading, ClearPublishesNothingAndKeepsTheSnareType)
{
    const auto record = load (toneFile ("tone.wav"));
    setParameter (processor, "snareType", 6.0f);
    processor.missingSamplePath = "/x/y.wav";
    processor.sampleMissing = true;

    processor.clearSample();

    EXPECT_EQ (published (processor), nullptr);
    ASSERT_FALSE (processor.retiredSamples.empty());
    // The cleared record goes to the end of the retired list instead of being released at once,
    // since voices may still be reading it.
    EXPECT_EQ (processor.retiredSamples.back(), record);
    EXPECT_EQ (snareType (processor), 6.0f);
    EXPECT_FALSE (processor.sampleMissing);
    EXPECT_TRUE (processor.missingSamplePath.isEmpty());
    EXPECT_EQ (processor.sampleDisplayName(), juce::String());
}

TEST_F (SampleLoading, DisplayNamePrefersTheMissingFile)
{
    EXPECT_EQ (processor.sampleDisplayName(), juce::String());

    load (toneFile ("here.wav"));
    EXPECT_EQ (processor.sampleDisplayName(), "here.wav");

    // Set after the load, because a successful load clears both fields.
    processor.missingSamplePath = "/old/drive/snares/missing one.aiff";
    processor.sampleMissing = true;
    EXPECT_EQ (processor.sampleDisplayName(), "missing one.aiff");
}
