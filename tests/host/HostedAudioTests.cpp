// The built bundle played through JUCE's VST3 hosting, as a DAW plays it: MIDI in, audio out,
// the host's tempo and block sizes. Hits are found in the audio itself; the settings below
// leave silence between them (nothing above filter residue), so a hit starts at the first
// sounding sample.

#include "HostedPluginFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

/** At this tempo a sample is exactly 2^-14 beat (16384 samples a beat), so beat positions
    add up without rounding and hits land on predictable samples. */
constexpr double exactTempo = 175.78125;
constexpr juce::int64 samplesPerExactBeat = 16384;

juce::int64 exactBeat (double beats) { return (juce::int64) std::llround (beats * (double) samplesPerExactBeat); }

/** The fallback tempo's beat in samples. */
constexpr double samplesPerFallbackBeat = sampleRate * 60.0 / 140.0;

struct Event
{
    juce::int64 sample;
    juce::MidiMessage message;
};

Event noteOn (juce::int64 sample, int note = 60) { return { sample, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) }; }
Event noteOff (juce::int64 sample, int note = 60) { return { sample, juce::MidiMessage::noteOff (1, note) }; }
Event controller (juce::int64 sample, int number) { return { sample, juce::MidiMessage::controllerEvent (1, number, 0) }; }

struct Audio
{
    std::vector<float> left, right;

    /** Anything louder than the residue that filter states leave near the smallest floats. */
    bool soundsAt (size_t i) const { return std::abs (left[i]) > 1.0e-20f || std::abs (right[i]) > 1.0e-20f; }

    /** Samples that sound after at least 64 samples of silence. */
    std::vector<juce::int64> onsets() const
    {
        std::vector<juce::int64> found;
        int silentRun = 64;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const bool sounding = soundsAt (i);
            if (sounding && silentRun >= 64)
                found.push_back ((juce::int64) i);
            silentRun = sounding ? 0 : silentRun + 1;
        }
        return found;
    }
};

/** One loaded instance of the bundle with a host play head. */
struct HostedRig
{
    explicit HostedRig (int maximumBlockSize = 4096) : maxBlock (maximumBlockSize)
    {
        plugin = loadBuiltPlugin (sampleRate, maxBlock);
        if (plugin == nullptr)
            return;

        // Short, dry hits: a 40 ms decay that follows the roll (20 ms at the fast end), no
        // humanise, no reverb, no pump, and the low-pass sweep left open at 20 kHz.
        set ("snareType", "909");
        set ("decay", "40");
        set ("decayFollow", "100");
        set ("humanise", "0");
        set ("space", "0");
        set ("filterType", "Low-pass");
        set ("filterRise", "0");
        set ("pumpDepth", "0");
    }

    void set (const char* stringId, const juce::String& value)
    {
        juce::String error;
        EXPECT_TRUE (kestrove_host::setPlainValue (hostedParameter (*plugin, stringId), value, error)) << error;
    }

    void start()
    {
        plugin->setPlayConfigDetails (0, 2, sampleRate, maxBlock);
        plugin->prepareToPlay (sampleRate, maxBlock);
    }

    /** Plays numSamples more samples in blocks of the given sizes, in turn. */
    Audio play (juce::int64 numSamples, const std::vector<Event>& events = {}, const std::vector<int>& blockSizes = { 512 },
                const std::function<void (juce::int64)>& beforeBlock = {})
    {
        Audio out;
        const auto end = position + numSamples;
        size_t next = 0;
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;

        while (position < end)
        {
            const int n = (int) std::min<juce::int64> (blockSizes[next++ % blockSizes.size()], end - position);
            if (beforeBlock)
                beforeBlock (position);

            midi.clear();
            for (const auto& event : events)
                if (event.sample >= position && event.sample < position + n)
                    midi.addEvent (event.message, (int) (event.sample - position));

            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            playHead.timeInSamples = position;
            plugin->processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                out.left.push_back (buffer.getSample (0, i));
                out.right.push_back (buffer.getSample (1, i));
            }
            position += n;
        }
        return out;
    }

    int maxBlock;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    kestrove_host::FixedTempoPlayHead playHead { 140.0 };
    juce::int64 position = 0;
};

std::vector<juce::int64> shifted (std::vector<juce::int64> samples, juce::int64 by)
{
    for (auto& s : samples)
        s += by;
    return samples;
}

std::vector<juce::int64> exactBeats (std::initializer_list<double> beats)
{
    std::vector<juce::int64> samples;
    for (const double beat : beats)
        samples.push_back (exactBeat (beat));
    return samples;
}
} // namespace

//==============================================================================
TEST (HostedAudio, ANoteSoundsOnItsOwnSampleOneLookAheadLater)
{
    HostedRig rig (512);
    ASSERT_NE (rig.plugin, nullptr);
    rig.start();
    EXPECT_EQ (rig.plugin->getLatencySamples(), 72);

    const auto out = rig.play (4096, { noteOn (100) });
    const auto onsets = out.onsets();
    ASSERT_FALSE (onsets.empty());
    EXPECT_EQ (onsets.front(), 100 + rig.plugin->getLatencySamples());
}

TEST (HostedAudio, HitsLandOnTheSameSamplesWhateverTheBlockSize)
{
    // A one-bar build through four note values, released a little before its end.
    const auto onsetsWith = [] (const std::vector<int>& blockSizes)
    {
        HostedRig rig;
        if (rig.plugin == nullptr)
            return std::vector<juce::int64> {};
        rig.set ("length", "1 bar");
        rig.start();
        return rig.play (96000, { noteOn (1234), noteOff (1234 + 75000) }, blockSizes).onsets();
    };

    const auto reference = onsetsWith ({ 512 });
    // At 140 BPM: beats 0, 1, 2, 2.5, 3, 3.25, 3.5 and 3.625 before the release at 3.65.
    const double beats[] = { 0.0, 1.0, 2.0, 2.5, 3.0, 3.25, 3.5, 3.625 };
    ASSERT_EQ (reference.size(), std::size (beats));
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_NEAR ((double) reference[i], 1234.0 + 72.0 + beats[i] * samplesPerFallbackBeat, 1.0) << i;
    EXPECT_EQ (reference.front(), 1234 + 72);

    const std::vector<std::vector<int>> plans { { 1 }, { 17 }, { 4096 }, { 1, 300, 4096, 7, 64, 2000, 13, 512 } };
    for (const auto& plan : plans)
        EXPECT_EQ (onsetsWith (plan), reference) << "first block size " << plan.front();
}

//==============================================================================
TEST (HostedAudio, DefaultBuildHeldToItsEndPlaysTheExpectedHits)
{
    struct Case { const char* motion; size_t hits; };
    const Case cases[] = { { "Even steps", 120 }, { "Halving steps", 80 }, { "Smooth", 108 } };

    // 32 beats at 140 BPM, and the look-ahead after them.
    const auto buildSamples = (juce::int64) std::floor (32.0 * samplesPerFallbackBeat);

    for (const auto& c : cases)
    {
        HostedRig rig (512);
        ASSERT_NE (rig.plugin, nullptr);
        rig.set ("motion", c.motion);
        rig.start();
        const auto out = rig.play (buildSamples + 72, { noteOn (0) });
        EXPECT_EQ (out.onsets().size(), c.hits) << c.motion;
    }
}

TEST (HostedAudio, OneShotEndsAtTheLengthAndNoteLengthRollsOn)
{
    // One bar at an exact tempo: after the last 1/8-beat hit (3.875) the next is due exactly on beat 4.
    const auto onsetsWith = [] (const char* trigger, juce::int64 numSamples, const std::vector<Event>& events)
    {
        HostedRig rig;
        if (rig.plugin == nullptr)
            return std::vector<juce::int64> {};
        rig.plugin->setPlayHead (&rig.playHead);
        rig.playHead.bpm = exactTempo;
        rig.set ("length", "1 bar");
        rig.set ("trigger", trigger);
        rig.start();
        return rig.play (numSamples, events).onsets();
    };

    const auto withinTheBar = exactBeats ({ 0, 1, 2, 2.5, 3, 3.25, 3.5, 3.625, 3.75, 3.875 });

    // One-shot ignores the note-off and plays nothing from beat 4 on.
    EXPECT_EQ (onsetsWith ("One-shot", exactBeat (6.0), { noteOn (0), noteOff (exactBeat (1.5)) }), shifted (withinTheBar, 72));

    // Note length, held: the hit due on beat 4 plays and the roll carries on in 1/8 beats.
    auto rolling = withinTheBar;
    for (int i = 0; i < 8; ++i)
        rolling.push_back (exactBeat (4.0 + 0.125 * i));
    EXPECT_EQ (onsetsWith ("Note length", exactBeat (5.0), { noteOn (0) }), shifted (rolling, 72));

    // Released on beat 2: hits stop on that very sample.
    EXPECT_EQ (onsetsWith ("Note length", exactBeat (5.0), { noteOn (0), noteOff (exactBeat (2.0)) }),
               shifted (exactBeats ({ 0, 1 }), 72));
}

TEST (HostedAudio, AllNotesOffAndAllSoundOffStopTheBuildButLetTheHitRing)
{
    for (const int number : { 123, 120 })
    {
        for (const char* trigger : { "Note length", "One-shot" })
        {
            HostedRig rig;
            ASSERT_NE (rig.plugin, nullptr);
            rig.plugin->setPlayHead (&rig.playHead);
            rig.playHead.bpm = exactTempo;
            rig.set ("trigger", trigger);
            rig.start();

            // 10.7 ms after the hit on beat 2, which rings for about 50 ms. VST3 carries
            // controllers as parameter changes, which JUCE's host delivers at the start of a
            // block, so the message is placed on a block boundary.
            const auto stopAt = exactBeat (2.0) + 512;
            const auto out = rig.play (exactBeat (6.0), { noteOn (0), controller (stopAt, number) });

            EXPECT_EQ (out.onsets(), shifted (exactBeats ({ 0, 1, 2 }), 72)) << number << " " << trigger;
            EXPECT_TRUE (out.soundsAt ((size_t) (stopAt + 72 + 480))) << number << " " << trigger;
        }
    }
}

TEST (HostedAudio, SecondNoteOnRestartsFromBeatZero)
{
    HostedRig rig;
    ASSERT_NE (rig.plugin, nullptr);
    rig.plugin->setPlayHead (&rig.playHead);
    rig.playHead.bpm = exactTempo;
    rig.start();

    const auto out = rig.play (exactBeat (13.0), { noteOn (0), noteOn (exactBeat (10.5), 67) });
    EXPECT_EQ (out.onsets(), shifted (exactBeats ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10.5, 11.5, 12.5 }), 72));
}

//==============================================================================
TEST (HostedAudio, TempoComesFromTheHostOrFallsBackTo140)
{
    struct Case
    {
        const char* what;
        bool withPlayHead;
        double bpm;
        juce::int64 secondHit;
    };
    const Case cases[] = {
        { "no play head", false, 0.0, (juce::int64) std::floor (samplesPerFallbackBeat) },
        { "20 BPM", true, 20.0, (juce::int64) std::floor (samplesPerFallbackBeat) },
        { "exact tempo", true, exactTempo, samplesPerExactBeat },
    };

    for (const auto& c : cases)
    {
        HostedRig rig;
        ASSERT_NE (rig.plugin, nullptr);
        rig.plugin->setPlayHead (c.withPlayHead ? &rig.playHead : nullptr);
        rig.playHead.bpm = c.bpm;
        rig.start();

        const auto onsets = rig.play (30000, { noteOn (0) }).onsets();
        ASSERT_EQ (onsets.size(), 2u) << c.what;
        EXPECT_EQ (onsets[1], c.secondHit + 72) << c.what;
    }
}

TEST (HostedAudio, TempoChangeActsFromTheNextBlockAndKeepsThePosition)
{
    HostedRig rig;
    ASSERT_NE (rig.plugin, nullptr);
    rig.plugin->setPlayHead (&rig.playHead);
    rig.playHead.bpm = exactTempo;
    rig.start();

    // Half a beat at the exact tempo, then twice as fast: beat 1 comes a quarter of the old beat later.
    const auto out = rig.play (exactBeat (1.0), { noteOn (0) }, { (int) exactBeat (0.5) / 4 },
                               [&] (juce::int64 blockStart)
                               {
                                   if (blockStart == exactBeat (0.5))
                                       rig.playHead.bpm = 2.0 * exactTempo;
                               });
    EXPECT_EQ (out.onsets(), shifted ({ 0, exactBeat (0.75) }, 72));
}
