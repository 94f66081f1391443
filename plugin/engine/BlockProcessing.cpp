#include "../KestroveProcessor.h"

#include "Pump.h"
#include "Silence.h"
#include "StereoSweep.h"
#include "SweepFilter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
/** Hosts that give no tempo, or a silly one, get this instead of a stalled or runaway build. */
constexpr double lowestUsableTempo = 20.0;

/** The sample rates the engine can run at. Below about 200 Hz the framework's reverb sizes its
    comb and all-pass lines to nothing and then writes past them; above about 1.3 MHz its
    line-length arithmetic overflows an int. A host that prepares outside this range (or at no
    number at all) gets the engine run at the nearest end of it, or at the default rate,
    rather than a crash. */
constexpr double lowestUsableSampleRate = 1000.0;
constexpr double highestUsableSampleRate = 768000.0;  // the highest rate converters offer
constexpr double fallbackSampleRate = 48000.0;

double usableSampleRate (double hostRate) noexcept
{
    if (! std::isfinite (hostRate) || hostRate <= 0.0)
        return fallbackSampleRate;
    return juce::jlimit (lowestUsableSampleRate, highestUsableSampleRate, hostRate);
}

/** The sweep filters' tangent is costly; their coefficients follow the build every 32 samples. */
constexpr int sweepUpdateInterval = 32;

/** The first sample after i on which a sweep segment starts. */
constexpr int nextSegmentStart (int i) noexcept { return (i / sweepUpdateInterval + 1) * sweepUpdateInterval; }

/** The Preview button's fixed velocity (a level factor of 0.9025). */
constexpr float previewVelocity = 0.85f;

/** MIDI controllers that end any build: all sound off and all notes off. */
constexpr int allSoundOffController = 120;
constexpr int allNotesOffController = 123;

enum TriggerMode : int
{
    noteLength = 0,
    oneShot = 1
};

/** One MIDI event, read from its raw bytes so that no message object is built on the audio
    thread. True when it started a build. */
bool handleMidiEvent (KestroveProcessor& processor, const juce::MidiMessageMetadata& event, int triggerMode) noexcept
{
    if (event.numBytes < 3)
        return false;

    const int status = event.data[0] & 0xf0;
    const int number = event.data[1] & 0x7f;
    const int value = event.data[2] & 0x7f;

    const auto releaseNote = [&]
    {
        if (processor.buildActive && ! processor.buildIsPreview
            && triggerMode == noteLength && number == processor.currentNote)
            processor.stopBuild();
    };

    if (status == 0x90 && value > 0)
    {
        processor.startBuild (false, number, (float) value / 127.0f);
        return true;
    }

    if (status == 0x90 || status == 0x80)
        releaseNote();
    else if (status == 0xb0 && (number == allNotesOffController || number == allSoundOffController))
        processor.stopBuild();

    return false;
}

/** The build's intervals for the samples ahead, worked out a stretch at a time (four or two at
    a time for a Smooth build) rather than one per sample, with the positions the steps reach.
    A stretch holds while the timeline is where it expected to be; a build that starts anew
    clears it.

    It also marks the quiet steps ahead: a stepped build's steps on which no fill and no hit
    falls and the interval stays, so that all such a step does is move the position on by
    span. Their positions are those of the stretch, reached by the same additions, so a quiet
    step is a copy, without a chain of additions from sample to sample. */
class IntervalsAhead
{
public:
    /** The interval at the timeline's position, which then moves on by span. */
    double at (const BuildTimeline& timeline, double span, int stepsLeft) noexcept
    {
        if (next == count || positions[(size_t) next] != timeline.position)
        {
            count = std::min (stretch, std::max (stepsLeft, 1));
            next = 0;
            quietLeft = 0;
            timeline.intervalsAhead (span, count, positions.data(), intervals.data());
            positions[(size_t) count] = positions[(size_t) count - 1] + span;  // where the stretch ends
        }

        return intervals[(size_t) next++];
    }

    /** Marks the quiet steps that follow the one just taken. */
    void findQuietSteps (const BuildTimeline& timeline) noexcept
    {
        quietLeft = 0;
        if (timeline.shape.motion == smoothMotion)
            return;  // every step of a Smooth build moves its phase on

        // The tests of stepBuild(); a step's span ends where the next one starts.
        for (int j = next; j < count; ++j, ++quietLeft)
            if ((timeline.pendingFill >= 0.0 && timeline.pendingFill < positions[(size_t) j + 1])
                || intervals[(size_t) j] != timeline.stepInterval || timeline.nextHit < positions[(size_t) j + 1])
                break;
    }

    /** Takes the step at the timeline's position when it is a quiet one; false otherwise. */
    bool takeQuietStep (BuildTimeline& timeline) noexcept
    {
        if (quietLeft == 0)
            return false;

        --quietLeft;
        timeline.position = positions[(size_t) ++next];
        return true;
    }

    /** Takes up to `most` quiet steps in a row, as takeQuietStep() would one by one, but none
        from a position at which `endsBefore` says the build ends. Returns how many were taken;
        `lastStart` is then the position the last one started from.

        The counters stay in locals for the run: as members they would be stored and loaded
        again on every step, and the processor would wait on each store. */
    template <typename EndTest>
    int takeQuietSteps (BuildTimeline& timeline, int most, EndTest&& endsBefore, double& lastStart) noexcept
    {
        int step = next;
        const int last = next + std::min (most, quietLeft);
        while (step < last && ! endsBefore (positions[(size_t) step]))
            ++step;

        const int taken = step - next;
        if (taken > 0)
        {
            lastStart = positions[(size_t) step - 1];
            timeline.position = positions[(size_t) step];
            next = step;
            quietLeft -= taken;
        }
        return taken;
    }

    void clear() noexcept { next = count = quietLeft = 0; }

private:
    static constexpr int stretch = 64;
    std::array<double, stretch + 1> positions {};
    std::array<double, stretch> intervals {};
    int count = 0, next = 0, quietLeft = 0;
};

/** The block's MIDI events, taken in buffer order, each on its own sample. */
class BlockEvents
{
public:
    BlockEvents (const juce::MidiBuffer& midi, int numSamplesInBlock) noexcept
        : next (midi.cbegin()), end (midi.cend()), numSamples (numSamplesInBlock)
    {
    }

    /** Handles every event not yet handled that falls on sample i or before it; any a host
        placed past the block's end act on its last sample. True when one started a build. */
    bool takeUpTo (KestroveProcessor& processor, int i, int triggerMode) noexcept
    {
        bool started = false;
        for (; next != end; ++next)
        {
            const auto event = *next;
            if (event.samplePosition > i && i < numSamples - 1)
                break;
            started = handleMidiEvent (processor, event, triggerMode) || started;
        }
        return started;
    }

    /** Handles the events left: a block of no samples still takes its events. True when one
        started a build. */
    bool takeTheRest (KestroveProcessor& processor, int triggerMode) noexcept
    {
        bool started = false;
        for (; next != end; ++next)
            started = handleMidiEvent (processor, *next, triggerMode) || started;
        return started;
    }

    bool allTaken() const noexcept { return next == end; }

    /** The sample on which takeUpTo() next has an event to handle: numSamples when none is left. */
    int nextEventSample() const noexcept
    {
        return next == end ? numSamples : std::min ((*next).samplePosition, numSamples - 1);
    }

private:
    juce::MidiBufferIterator next, end;
    const int numSamples;
};

/** Steps the running build one sample at a time, with the bookkeeping that spares most of the
    per-sample work: the intervals come a stretch ahead (IntervalsAhead), the quiet steps
    between a stepped build's hits only move the position on (the same), and sweepProgress,
    which follows the build's position on every sample but is read only where a sweep segment
    starts and at the block's end, is worked out only there, from the position noted last. */
class BuildStepper
{
public:
    BuildStepper (KestroveProcessor& processorToUse, double beatsPerSampleToUse, int numSamplesInBlock) noexcept
        : processor (processorToUse), beatsPerSample (beatsPerSampleToUse), numSamples (numSamplesInBlock)
    {
    }

    /** A build started anew: its timeline and its progress start afresh. */
    void buildStarted() noexcept
    {
        progressNoted = false;
        intervalsAhead.clear();
    }

    /** The timeline's step on sample i: the level of the hit that falls there, 0 for none. */
    float step (int i) noexcept
    {
        auto& timeline = processor.timeline;
        progressPosition = timeline.position;
        progressNoted = true;

        if (intervalsAhead.takeQuietStep (timeline))
            return 0.0f;

        const float level = timeline.stepBuild (beatsPerSample, intervalsAhead.at (timeline, beatsPerSample, numSamples - i));
        intervalsAhead.findQuietSteps (timeline);
        return level;
    }

    /** Whether a build that ends at its length ends on the sample that starts from `position`:
        a hit due exactly at the length is not played. */
    bool endsFrom (double position) const noexcept
    {
        return position + beatsPerSample > processor.timeline.shape.lengthBeats;
    }

    /** Takes the steps of the samples after i and before `until` at once while they are quiet
        ones, as step() would take them one by one, stopping before a sample on which a build
        that `endsAtLength` would end. Returns how many samples were taken. */
    int takeQuietSamples (int i, int until, bool endsAtLength) noexcept
    {
        const auto endsBefore = [&] (double position) { return endsAtLength && endsFrom (position); };
        const int taken = intervalsAhead.takeQuietSteps (processor.timeline, until - i - 1, endsBefore, progressPosition);
        if (taken > 0)
            progressNoted = true;
        return taken;
    }

    /** sweepProgress as stepping on every sample would have left it by now. */
    float progress() noexcept
    {
        if (progressNoted)
            processor.sweepProgress = (float) juce::jlimit (0.0, 1.0, progressPosition / processor.timeline.shape.lengthBeats);
        progressNoted = false;
        return processor.sweepProgress;
    }

private:
    KestroveProcessor& processor;
    const double beatsPerSample;
    const int numSamples;
    IntervalsAhead intervalsAhead;
    double progressPosition = 0.0;
    bool progressNoted = false;
};

/** The voices and the sweep filter, which run behind the block's main loop. The voices render
    in runs that end where a hit starts, since a hit changes the voices on its own sample before
    that sample sounds; the sweep filter follows over what they rendered, each 32-sample segment
    with the coefficients that the build's progress gave at its first sample. */
class VoicesAndSweep
{
public:
    VoicesAndSweep (KestroveProcessor& processorToUse, const SweepFilter& sweepToUse, float* leftOut, float* rightOut) noexcept
        : processor (processorToUse), sweep (sweepToUse), left (leftOut), right (rightOut)
    {
    }

    /** Renders the voices up to sample `end`, not including it. */
    void renderVoicesUpTo (int end) noexcept
    {
        processor.renderVoiceRun (left + voicesEnd, right + voicesEnd, end - voicesEnd);
        voicesEnd = end;
    }

    /** A segment starts at sample `start`, with the sweep at this progress. */
    void startSegment (int start, float progress) noexcept
    {
        if (numSegments == maxSegments)
            finishUpTo (start);

        segmentProgress[(size_t) numSegments++] = progress;
    }

    /** The segments that start after sample i, to the block's end, all at this progress. */
    void startSegmentsAfter (int i, int numSamples, float progress) noexcept
    {
        for (int start = nextSegmentStart (i); start < numSamples; start += sweepUpdateInterval)
            startSegment (start, progress);
    }

    /** Renders and filters everything up to sample `end`. */
    void finishUpTo (int end) noexcept
    {
        renderVoicesUpTo (end);
        auto& filters = processor.sweepFilters;

        for (int segment = 0; segment < numSegments; ++segment)
        {
            const int start = filterEnd + segment * sweepUpdateInterval;
            const int count = std::min (sweepUpdateInterval, end - start);
            setCoefficients (segmentProgress[(size_t) segment]);

            // Silence through filters at rest stays silence and leaves them at rest.
            if (isAtRest (filters[0]) && isAtRest (filters[1]) && isSilent (left + start, count) && isSilent (right + start, count))
                continue;

            StereoSweep::process (sweep, filters[0], filters[1], left + start, right + start, count);
        }

        filterEnd = end;
        numSegments = 0;
    }

private:
    /** Segments recorded before the voices and the filter catch up. */
    static constexpr int maxSegments = 32;

    /** Both channels take the same coefficients; a progress that has not changed keeps them. */
    void setCoefficients (float progress) noexcept
    {
        if (haveCoefficients && progress == coefficientsProgress)
            return;

        auto& filters = processor.sweepFilters;
        sweep.setCoefficients (filters[0], progress, processor.currentSampleRate);
        filters[1].k = filters[0].k;
        filters[1].a1 = filters[0].a1;
        filters[1].a2 = filters[0].a2;
        filters[1].a3 = filters[0].a3;
        coefficientsProgress = progress;
        haveCoefficients = true;
    }

    static bool isAtRest (const SvfFilter& filter) noexcept { return filter.ic1eq == 0.0f && filter.ic2eq == 0.0f; }

    KestroveProcessor& processor;
    const SweepFilter& sweep;
    float* const left;
    float* const right;
    int voicesEnd = 0;
    int filterEnd = 0;
    std::array<float, maxSegments> segmentProgress {};
    int numSegments = 0;
    float coefficientsProgress = 0.0f;
    bool haveCoefficients = false;
};
} // namespace

void KestroveProcessor::prepareToPlay (double hostSampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    const double sampleRate = usableSampleRate (hostSampleRate);
    currentSampleRate = sampleRate;

    for (auto& voice : voices)
        voice.active = false;

    for (auto& filter : sweepFilters)
        filter.reset();

    // Parameters first: setting the rate snaps the reverb's gain ramps onto them, so the dry
    // path is at unity from the first sample.
    reverb.setParameters (reverbSettings (readParameter ("space"), sweepProgress));
    reverb.setSampleRate (sampleRate);
    reverb.reset();

    outputGainSmoother.reset (sampleRate, outputGainRampSeconds);
    outputGainSmoother.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (readParameter ("output")));
    driveSmoother.reset (sampleRate, outputGainRampSeconds);
    driveSmoother.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (readParameter ("limiter")));

    limiter.prepare (sampleRate);
    setLatencySamples (limiter.L);

    // Ends any build; the Preview button must not stay on "Stop" for a build that is gone.
    stopBuild();
    buildProgress.store (-1.0f);

    pumpSmoothingCoef = Pump::smoothingCoefficient (sampleRate);
    pumpGain = 1.0f;
}

void KestroveProcessor::releaseResources() {}

void KestroveProcessor::startBuild (bool isPreview, int note, float velocity)
{
    timeline.reset (readBuildShape(), readGroove());

    buildActive = true;
    buildIsPreview = isPreview;
    currentNote = note;

    velocityLevel = velocity * 0.65f + 0.35f;
    keyOffset = note < 0 ? 0.0f : (float) (note - 60);

    sweepProgress = 0.0f;
    beatClock = 0.0;

    previewActive.store (isPreview);
}

void KestroveProcessor::stopBuild()
{
    buildActive = false;
    currentNote = -1;
    previewActive.store (false);
}

void KestroveProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    adoptPublishedSample();

    double tempo = fallbackTempo;
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > lowestUsableTempo)
                    tempo = *bpm;
    hostTempo.store ((float) tempo);
    const double beatsPerSample = tempo / 60.0 / currentSampleRate;

    switch (previewRequest.exchange (0))
    {
        case 1: startBuild (true, -1, previewVelocity); break;
        case 2: stopBuild(); break;
        default: break;
    }

    // Parameter changes act on a running build from this block on, without moving its position.
    if (buildActive)
    {
        timeline.shape = readBuildShape();
        timeline.groove = readGroove();
    }

    const int triggerMode = (int) readParameter ("trigger");
    const auto sweep = SweepFilter::fromParameters (readParameter ("filterRise"), (int) readParameter ("filterType"));
    const float space = readParameter ("space");
    const auto pump = Pump::fromParameters (readParameter ("pumpDepth"), readParameter ("pumpPunch"), (int) readParameter ("pumpRate"));
    outputGainSmoother.setTargetValue (juce::Decibels::decibelsToGain (readParameter ("output")));
    driveSmoother.setTargetValue (juce::Decibels::decibelsToGain (readParameter ("limiter")));

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2)
        return;  // the bus layout allows stereo only

    float* const left = buffer.getWritePointer (0);
    float* const right = buffer.getWritePointer (1);

    // startBuild zeroes the pump clock at once, but the pump runs after this loop; it is told
    // the sample on which the last build of the block started, so its cycle starts there.
    const double clockAtBlockStart = beatClock;
    int buildStartSample = -1;

    BlockEvents events (midi, numSamples);
    BuildStepper build (*this, beatsPerSample, numSamples);
    VoicesAndSweep voicesAndSweep (*this, sweep, left, right);

    for (int i = 0; i < numSamples; ++i)
    {
        if (events.takeUpTo (*this, i, triggerMode))
        {
            buildStartSample = i;
            build.buildStarted();
        }

        const bool endsAtLength = triggerMode == oneShot || buildIsPreview;
        if (buildActive)
        {
            if (endsAtLength && build.endsFrom (timeline.position))
            {
                stopBuild();
            }
            else if (const float hitLevel = build.step (i); hitLevel > 0.0f)
            {
                voicesAndSweep.renderVoicesUpTo (i);  // the hit sounds from this very sample
                triggerHit (hitLevel);
                ++hitsTriggered;
            }
        }

        if (i % sweepUpdateInterval == 0)
            voicesAndSweep.startSegment (i, build.progress());

        // Without a build and with no event ahead, the rest of the block is only its segments,
        // all at the progress the build left.
        if (! buildActive && events.allTaken())
        {
            voicesAndSweep.startSegmentsAfter (i, numSamples, build.progress());
            break;
        }

        // Samples on which the build only moves on are taken at once, up to the next event or segment.
        if (buildActive)
            i += build.takeQuietSamples (i, std::min (events.nextEventSample(), nextSegmentStart (i)), endsAtLength);
    }

    build.progress();  // the output stage reads sweepProgress
    voicesAndSweep.finishUpTo (numSamples);

    if (events.takeTheRest (*this, triggerMode))
        buildStartSample = numSamples;

    if (buildStartSample >= 0)
        beatClock = clockAtBlockStart;
    processOutputStage (left, right, numSamples, beatsPerSample, space, pump, buildStartSample);

    gainReductionDb.store (limiter.takeGainReductionDb());
    buildProgress.store (buildActive ? (float) (timeline.position / timeline.shape.lengthBeats) : -1.0f);
}
