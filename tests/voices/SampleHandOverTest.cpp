// The hand-over of a newly loaded or cleared sample to the audio thread: at the next block,
// exactly the voices that play the previous record stop, and no voice is left pointing at a
// record that nobody holds.

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voicetest;

namespace
{
class SampleHandOver : public testing::Test
{
protected:
    KestroveProcessor processor;
    ScratchFolder scratch;

    void SetUp() override
    {
        processor.setRandomSeed (3);
        setParameter (processor, "decay", 800.0f);
        setParameter (processor, "humanise", 0.0f);
        processor.timeline.shape.motion = smoothMotion;
        processor.timeline.shape.startBeats = processor.timeline.shape.endBeats = 1.0;
    }

    juce::File writeSnare (const juce::String& name, float hz)
    {
        const auto file = scratch.file (name);
        writeWav (file, 48000.0, 2, 24000, 24, [hz] (int, int i)
                  { return 0.7f * std::cos (2.0f * juce::MathConstants<float>::pi * hz * (float) i / 48000.0f); });
        return file;
    }

    /** Two sample hits on voices 0 and 1 and two synthesised hits on voices 2 and 3, all ringing. */
    void startMixedHits()
    {
        for (const float type : { 6.0f, 6.0f, 0.0f, 5.0f })
        {
            setParameter (processor, "snareType", type);
            processor.triggerHit (1.0f);
        }

        render (64);
    }

    void render (int samples)
    {
        for (int i = 0; i < samples; ++i)
        {
            float l, r;
            processor.renderVoices (l, r);
        }
    }

    std::vector<bool> activeFlags() const
    {
        std::vector<bool> flags;
        for (const auto& voice : processor.voices)
            flags.push_back (voice.active);
        return flags;
    }

    static std::vector<bool> firstFour (bool a, bool b, bool c, bool d)
    {
        std::vector<bool> flags (KestroveProcessor::numVoices, false);
        flags[0] = a, flags[1] = b, flags[2] = c, flags[3] = d;
        return flags;
    }
};
} // namespace

TEST_F (SampleHandOver, LoadingStopsExactlyTheSampleVoicesAtTheNextBlock)
{
    ASSERT_EQ (processor.loadSample (writeSnare ("first.wav", 200.0f)), juce::String());
    processor.adoptPublishedSample();
    const auto first = processor.audioSample;
    ASSERT_NE (first, nullptr);

    startMixedHits();
    ASSERT_EQ (activeFlags(), firstFour (true, true, true, true));
    EXPECT_EQ (processor.voices[0].sampleData, first.get());
    EXPECT_EQ (processor.voices[2].sampleData, nullptr);

    ASSERT_EQ (processor.loadSample (writeSnare ("second.wav", 300.0f)), juce::String());

    // Until the next block the audio thread keeps the old record, and its voices ring on.
    EXPECT_EQ (processor.audioSample, first);
    render (64);
    EXPECT_EQ (activeFlags(), firstFour (true, true, true, true));

    processor.adoptPublishedSample();
    EXPECT_EQ (activeFlags(), firstFour (false, false, true, true));
    EXPECT_EQ (processor.audioSample, std::atomic_load (&processor.publishedSample));
    EXPECT_EQ (processor.audioSample->name, "second.wav");

    // A block with nothing new stops nothing.
    processor.adoptPublishedSample();
    EXPECT_EQ (activeFlags(), firstFour (false, false, true, true));

    // Later sample hits play the new record.
    setParameter (processor, "snareType", 6.0f);
    processor.triggerHit (1.0f);
    EXPECT_EQ (processor.voices[0].sampleData, processor.audioSample.get());
}

TEST_F (SampleHandOver, ClearingStopsTheSampleVoicesAndLaterHitsPlayThe909)
{
    ASSERT_EQ (processor.loadSample (writeSnare ("only.wav", 200.0f)), juce::String());
    processor.adoptPublishedSample();
    startMixedHits();

    processor.clearSample();
    EXPECT_EQ (processor.readParameter ("snareType"), 5.0f);  // clearing leaves the type alone
    processor.adoptPublishedSample();

    EXPECT_EQ (processor.audioSample, nullptr);
    EXPECT_EQ (activeFlags(), firstFour (false, false, true, true));

    // "Sample" with nothing loaded: a synthesised hit.
    setParameter (processor, "snareType", 6.0f);
    processor.triggerHit (1.0f);
    EXPECT_TRUE (processor.voices[0].active);
    EXPECT_EQ (processor.voices[0].sampleData, nullptr);
    EXPECT_GT (processor.voices[0].phaseStep[0], 0.0f);
}

TEST_F (SampleHandOver, RecordOutlivesEveryVoiceThatReadsIt)
{
    ASSERT_EQ (processor.loadSample (writeSnare ("kept.wav", 200.0f)), juce::String());
    processor.adoptPublishedSample();
    std::weak_ptr<KestroveSampleData> first = processor.audioSample;
    startMixedHits();

    // Five more loads before the next block push the first record out of the retired list;
    // only the audio thread's reference keeps it, so its voices can still read it.
    const auto file = writeSnare ("next.wav", 300.0f);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ (processor.loadSample (file), juce::String());

    ASSERT_FALSE (first.expired());
    EXPECT_EQ (first.lock(), processor.audioSample);
    render (16);

    processor.adoptPublishedSample();
    EXPECT_TRUE (first.expired());

    for (const auto& voice : processor.voices)
        EXPECT_TRUE (voice.sampleData == nullptr || voice.sampleData == processor.audioSample.get());

    EXPECT_EQ (activeFlags(), firstFour (false, false, true, true));
}
