// Speed figures for Kestrove's audio path, single thread, 48 kHz, 512-sample blocks.
//
// Every scenario reports "realtime": seconds of audio produced per second of CPU time
// (above 1 is faster than real time). Run: build/bench/kestrove-bench

#include "KestroveProcessor.h"
#include "engine/BuildDisplay.h"
#include "engine/StereoReverb.h"
#include "voices/VoiceBlockRenderer.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

//==============================================================================
// Every allocation of the program is counted, so that each audio scenario can also report
// how many its timed blocks made: the audio thread must make none.
namespace
{
std::atomic<long long> allocationCount { 0 };

void* countedAllocation (std::size_t size)
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }

namespace
{
constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 512;
constexpr double blockSeconds = benchBlockSize / benchSampleRate;

void setPlain (KestroveProcessor& processor, const char* parameterId, float plainValue)
{
    [[maybe_unused]] const bool known = processor.setParameterNotifyingHost (parameterId, plainValue);
    jassert (known);
}

/** A processor prepared at a rate (the bench's unless told) and the bench's block size, with
    its buffers. */
struct BenchRig
{
    explicit BenchRig (double rate = benchSampleRate) : sampleRate (rate)
    {
        processor.setRandomSeed (42);
        processor.setPlayConfigDetails (0, 2, sampleRate, benchBlockSize);
        processor.prepareToPlay (sampleRate, benchBlockSize);
    }

    void prepare() { processor.prepareToPlay (sampleRate, benchBlockSize); }

    /** Seconds of audio in one block. */
    double blockDuration() const { return benchBlockSize / sampleRate; }

    void processBlock()
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    void noteOn (int note = 60) { midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0); }

    double sampleRate;
    KestroveProcessor processor;
    juce::AudioBuffer<float> buffer { 2, benchBlockSize };
    juce::MidiBuffer midi;
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

void reportRealtime (benchmark::State& state, double audioSecondsPerIteration)
{
    state.counters["realtime"] = benchmark::Counter (audioSecondsPerIteration,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

/** Counts the allocations made between its creation and report(), outside the benchmark's own. */
struct AllocationProbe
{
    long long atStart = allocationCount.load();

    void report (benchmark::State& state) const
    {
        state.counters["allocations"] = (double) (allocationCount.load() - atStart);
    }
};

/** A pair of scenarios block for block in one loop, each timed on its own, for a ratio that other
    work on the machine does not move: a busy moment slows both alike. Reports each one's
    real-time factor as firstName and secondName, and the first's over the second's as
    ratioName; the allocations of both. */
template <typename First, typename Second>
void timeAlternately (benchmark::State& state, First&& first, Second&& second,
                      const char* firstName, const char* secondName, const char* ratioName,
                      double audioSecondsPerCall = blockSeconds)
{
    double firstSeconds = 0.0, secondSeconds = 0.0;
    const AllocationProbe probe;
    for (auto _ : state)
    {
        double start = threadCpuSeconds();
        first();
        firstSeconds += threadCpuSeconds() - start;

        start = threadCpuSeconds();
        second();
        secondSeconds += threadCpuSeconds() - start;
    }
    probe.report (state);

    const auto audioSeconds = (double) state.iterations() * audioSecondsPerCall;
    state.counters[firstName] = audioSeconds / firstSeconds;
    state.counters[secondName] = audioSeconds / secondSeconds;
    state.counters[ratioName] = secondSeconds / firstSeconds;
    reportRealtime (state, 2.0 * audioSecondsPerCall);
}

/** The settings that keep all 24 voices busy: the fastest roll there is, held, with long hits. */
void setWorstCaseBuild (KestroveProcessor& processor)
{
    setPlain (processor, "length", 5.0f);     // "32 bars", so the build never runs out
    setPlain (processor, "startRate", 4.0f);  // "1/16"
    setPlain (processor, "endRate", 3.0f);    // "1/64": at 140 BPM a hit every 27 ms
    setPlain (processor, "motion", 2.0f);
    setPlain (processor, "curve", -100.0f);   // reach the fast end early
    setPlain (processor, "decay", 800.0f);    // 24 hits at 27 ms apart still ring
    setPlain (processor, "space", 100.0f);
    setPlain (processor, "limiter", 24.0f);
    setPlain (processor, "pumpDepth", 100.0f);
    setPlain (processor, "width", 100.0f);
}

/** Runs blocks until every voice sounds, so that the timed blocks start from the worst case. */
void fillAllVoices (BenchRig& rig)
{
    rig.noteOn();
    for (int block = 0; block < 2000; ++block)
    {
        rig.processBlock();
        bool allActive = true;
        for (const auto& voice : rig.processor.voices)
            allActive = allActive && voice.active;
        if (allActive)
            return;
    }
}

/** The synth worst case: the worst-case build with "Snare + clap", the costliest synthesis,
    prepared and run until every voice sounds. */
void startWorstCaseSynth (BenchRig& rig)
{
    setWorstCaseBuild (rig.processor);
    setPlain (rig.processor, "snareType", 5.0f);  // "Snare + clap"
    rig.prepare();
    fillAllVoices (rig);
}

void countActiveVoices (benchmark::State& state, const KestroveProcessor& processor)
{
    int active = 0;
    for (const auto& voice : processor.voices)
        active += voice.active ? 1 : 0;
    state.counters["voicesAtEnd"] = active;
}

/** Times blocks of a rig whose pool is full, and reports how many voices still sound. */
void timeFullPool (benchmark::State& state, BenchRig& rig)
{
    const AllocationProbe probe;
    for (auto _ : state)
        rig.processBlock();
    probe.report (state);
    reportRealtime (state, rig.blockDuration());
    countActiveVoices (state, rig.processor);
}

/** The sample worst case's sample: 1 s of stereo at 44.1 kHz, so that every voice resamples,
    decaying noise with channels that differ, so that the spread has a side to widen. */
std::shared_ptr<KestroveProcessor::SampleData> makeBenchSample()
{
    auto sample = std::make_shared<KestroveProcessor::SampleData>();
    sample->sampleRate = 44100.0;
    sample->buffer.setSize (2, 44100);
    juce::Random noise (7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sample->buffer.getNumSamples(); ++i)
            sample->buffer.setSample (channel, i, (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 30000.0f));
    sample->name = "bench.wav";
    sample->path = "/bench.wav";
    return sample;
}

/** The sample worst case: the worst-case build playing the bench sample with every per-hit
    setting that reaches the sample path (pitch by tune, rise and key, humanise, the colour
    filter, the spread, the start level and the decay's follow; mono would end the voices it
    chokes, so it stays off), prepared and run until every voice sounds. */
void startWorstCaseSample (BenchRig& rig)
{
    setWorstCaseBuild (rig.processor);
    rig.processor.publishSample (makeBenchSample());
    setPlain (rig.processor, "snareType", 6.0f);  // "Sample"
    setPlain (rig.processor, "colour", 50.0f);    // the high-pass colour filter
    setPlain (rig.processor, "tune", 1.0f);
    setPlain (rig.processor, "pitchRise", 2.0f);  // low enough that the 1 s sample outlasts 24 hits
    setPlain (rig.processor, "keyTrack", 1.0f);
    setPlain (rig.processor, "humanise", 50.0f);
    setPlain (rig.processor, "startLevel", -12.0f);
    setPlain (rig.processor, "decayFollow", 20.0f);
    rig.prepare();
    fillAllVoices (rig);
}

/** A reverb with the processor's settings, as the output stage runs it, for the paired scenarios:
    JUCE's unless told, or the output stage's own (StereoReverb). */
template <typename Reverb = juce::Reverb>
struct ReverbAloneRig
{
    explicit ReverbAloneRig (double sampleRate = benchSampleRate)
    {
        reverb.setParameters (KestroveProcessor::reverbSettings (0.0f, 0.0f));
        reverb.setSampleRate (sampleRate);
        reverb.reset();
    }

    /** One block in place (of the bench's size unless told), at the given space and progress,
        with denormals off as in processBlock. */
    void process (float* left, float* right, float spacePercent, float progress, int numSamples = benchBlockSize)
    {
        juce::ScopedNoDenormals noDenormals;
        reverb.setParameters (KestroveProcessor::reverbSettings (spacePercent, progress));
        reverb.processStereo (left, right, numSamples);
        benchmark::DoNotOptimize (left);
    }

    Reverb reverb;
};

//==============================================================================
void Idle (benchmark::State& state)
{
    BenchRig rig;
    rig.processBlock();
    const AllocationProbe probe;
    for (auto _ : state)
        rig.processBlock();
    probe.report (state);
    reportRealtime (state, blockSeconds);
}
BENCHMARK (Idle);

void ReverbAlone (benchmark::State& state)
{
    // The floor under Idle: JUCE's reverb on its own, with the processor's settings, over the
    // same silent 512-sample blocks and with denormals off as processBlock has them.
    juce::Reverb reverb;
    reverb.setParameters (KestroveProcessor::reverbSettings (0.0f, 0.0f));
    reverb.setSampleRate (benchSampleRate);
    reverb.reset();
    juce::AudioBuffer<float> buffer (2, benchBlockSize);

    const AllocationProbe probe;
    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        buffer.clear();
        reverb.setParameters (KestroveProcessor::reverbSettings (0.0f, 0.0f));
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), benchBlockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    probe.report (state);
    reportRealtime (state, blockSeconds);
}
BENCHMARK (ReverbAlone);

/** Idle and the reverb alone block for block: on a machine shared with other work the two
    separate figures drift apart from run to run, their ratio taken this way does not.
    idleOverReverb is Idle's real-time factor over the reverb's. */
void IdleAgainstReverb (benchmark::State& state)
{
    BenchRig rig;
    rig.processBlock();

    juce::Reverb reverb;
    reverb.setParameters (KestroveProcessor::reverbSettings (0.0f, 0.0f));
    reverb.setSampleRate (benchSampleRate);
    reverb.reset();
    juce::AudioBuffer<float> buffer (2, benchBlockSize);

    timeAlternately (
        state, [&] { rig.processBlock(); },
        [&]
        {
            juce::ScopedNoDenormals noDenormals;
            buffer.clear();
            reverb.setParameters (KestroveProcessor::reverbSettings (0.0f, 0.0f));
            reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), benchBlockSize);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        },
        "idleRealtime", "reverbRealtime", "idleOverReverb");
}
BENCHMARK (IdleAgainstReverb);

/** Blocks of the default build: program 0 (the parameters' defaults), 8 bars at 140 BPM. */
int blocksPerDefaultBuild (const BenchRig& rig)
{
    const double buildSeconds = 32.0 * 60.0 / KestroveProcessor::fallbackTempo;
    return (int) std::ceil (buildSeconds / rig.blockDuration());
}

/** The default build, held to its end and released; argument: the sample rate. */
void DefaultBuild (benchmark::State& state)
{
    BenchRig rig ((double) state.range (0));
    const int blocksPerBuild = blocksPerDefaultBuild (rig);

    // The MIDI buffer gets room for its two events before the timed loop, as a host's would.
    rig.midi.ensureSize (256);
    const AllocationProbe probe;
    for (auto _ : state)
    {
        rig.noteOn();
        for (int block = 0; block < blocksPerBuild; ++block)
            rig.processBlock();
        rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        rig.processBlock();
    }
    probe.report (state);
    reportRealtime (state, (blocksPerBuild + 1) * rig.blockDuration());
}
BENCHMARK (DefaultBuild)->Unit (benchmark::kMillisecond)->ArgName ("rate")->Arg (48000)->Arg (96000)->Arg (192000);

/** The default build block for block against JUCE's reverb alone on a copy of each block as
    the build leaves it: buildOverReverb is the build's real-time factor over the reverb's.
    Argument: the sample rate. */
void DefaultBuildAgainstReverb (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    BenchRig rig (sampleRate);
    ReverbAloneRig<> reverb (sampleRate);
    juce::AudioBuffer<float> copy (2, benchBlockSize);
    const int blocksPerBuild = blocksPerDefaultBuild (rig);
    const float space = rig.processor.readParameter ("space");
    rig.midi.ensureSize (256);
    int block = 0;

    timeAlternately (
        state,
        [&]
        {
            // The build is held to its end and released, then starts again.
            if (block == 0)
                rig.noteOn();
            else if (block == blocksPerBuild)
                rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            rig.processBlock();
            block = block == blocksPerBuild ? 0 : block + 1;
        },
        [&]
        {
            for (int channel = 0; channel < 2; ++channel)
                copy.copyFrom (channel, 0, rig.buffer, channel, 0, benchBlockSize);
            reverb.process (copy.getWritePointer (0), copy.getWritePointer (1), space, rig.processor.sweepProgress);
        },
        "buildRealtime", "reverbRealtime", "buildOverReverb", rig.blockDuration());
}
BENCHMARK (DefaultBuildAgainstReverb)->ArgName ("rate")->Arg (48000)->Arg (96000)->Arg (192000);

/** The output stage's reverb against JUCE's on the same blocks: two seconds of noise bursts and
    silence, with the wet level swelling on every block as a build's does. Each timed call takes
    a run of about 4096 samples, block after block, copied in before the clock starts: the
    reverbs alone, without a clock reading per block, which costs about a tenth of our reverb's
    512-sample block. ownOverJuce is ours real-time factor over JUCE's. Arguments: the sample
    rate; the form of ours (0 the fast one with the widest instructions the processor has, 1 the
    fast one with the baseline instructions, 2 the straightforward one); the block size (blocks
    shorter than a group of the fast form go through the straightforward one). */
void ReverbAgainstJuce (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const int blockSize = state.range (2) > 0 ? (int) state.range (2) : benchBlockSize;
    const int blocksPerRun = 8 * benchBlockSize / blockSize;
    const int runSamples = blocksPerRun * blockSize;
    const int runs = (int) std::ceil (2.0 * sampleRate / runSamples);
    juce::AudioBuffer<float> recorded (2, runs * runSamples);
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < recorded.getNumSamples(); ++i)
            recorded.setSample (channel, i, (i / 4096) % 2 == 0 ? random.nextFloat() * 2.0f - 1.0f : 0.0f);

    ReverbAloneRig<StereoReverb> own (sampleRate);
    own.reverb.allowAvx2 = state.range (1) == 0;
    own.reverb.useStraightforwardForm = state.range (1) == 2;
    ReverbAloneRig<> juceReverb (sampleRate);
    juce::AudioBuffer<float> ownRun (2, runSamples), juceRun (2, runSamples);
    int run = 0;

    const auto process = [&] (auto& rig, juce::AudioBuffer<float>& buffer)
    {
        const double start = threadCpuSeconds();
        for (int block = 0; block < blocksPerRun; ++block)
        {
            const float progress = (float) (run * blocksPerRun + block) / (float) (runs * blocksPerRun);
            rig.process (buffer.getWritePointer (0, block * blockSize), buffer.getWritePointer (1, block * blockSize),
                         100.0f, progress, blockSize);
        }
        return threadCpuSeconds() - start;
    };

    double ownSeconds = 0.0, juceSeconds = 0.0;
    const AllocationProbe probe;
    for (auto _ : state)
    {
        for (auto* buffer : { &ownRun, &juceRun })
            for (int channel = 0; channel < 2; ++channel)
                buffer->copyFrom (channel, 0, recorded, channel, run * runSamples, runSamples);

        ownSeconds += process (own, ownRun);
        juceSeconds += process (juceReverb, juceRun);
        run = (run + 1) % runs;
    }
    probe.report (state);

    const double audioSeconds = (double) state.iterations() * runSamples / sampleRate;
    state.counters["ownRealtime"] = audioSeconds / ownSeconds;
    state.counters["juceRealtime"] = audioSeconds / juceSeconds;
    state.counters["ownOverJuce"] = juceSeconds / ownSeconds;
    reportRealtime (state, 2.0 * runSamples / sampleRate);
}
BENCHMARK (ReverbAgainstJuce)
    ->ArgNames ({ "rate", "form", "block" })
    ->Args ({ 48000, 0, 512 })
    ->Args ({ 96000, 0, 512 })
    ->Args ({ 192000, 0, 512 })
    ->Args ({ 48000, 1, 512 })
    ->Args ({ 48000, 2, 512 })
    ->Args ({ 48000, 0, 64 })
    ->Args ({ 48000, 0, 7 })
    ->Args ({ 48000, 0, 1 });

void runWorstCaseSynth (benchmark::State& state, bool referenceVoiceLoop, double sampleRate)
{
    BenchRig rig (sampleRate);
    rig.processor.useReferenceVoiceLoop = referenceVoiceLoop;
    startWorstCaseSynth (rig);

    timeFullPool (state, rig);
}

/** Argument: the sample rate. */
void WorstCaseSynth (benchmark::State& state) { runWorstCaseSynth (state, false, (double) state.range (0)); }
BENCHMARK (WorstCaseSynth)->ArgName ("rate")->Arg (48000)->Arg (96000)->Arg (192000);

/** The same through the straightforward voice loop (renderVoices() on every sample), the form
    the block renderer replaces. */
void WorstCaseSynthReference (benchmark::State& state) { runWorstCaseSynth (state, true, benchSampleRate); }
BENCHMARK (WorstCaseSynthReference);

/** The two worst cases block for block: fastOverReference is the block renderer's real-time
    factor over the straightforward loop's. */
void WorstCaseSynthAgainstReference (benchmark::State& state)
{
    BenchRig fast, reference;
    reference.processor.useReferenceVoiceLoop = true;
    startWorstCaseSynth (fast);
    startWorstCaseSynth (reference);

    timeAlternately (
        state, [&] { fast.processBlock(); }, [&] { reference.processBlock(); },
        "fastRealtime", "referenceRealtime", "fastOverReference");
    countActiveVoices (state, fast.processor);
}
BENCHMARK (WorstCaseSynthAgainstReference);

/** The 24 sounding voices of a worst case, rendered over one 512-sample block from the same
    state every time: by renderVoices() on every sample (renderer 0), by the block renderer with
    the widest instructions this processor has (1) or with the baseline ones (2). */
struct VoiceLoopRig
{
    explicit VoiceLoopRig (void (*startWorstCase) (BenchRig&))
    {
        startWorstCase (rig);
        startingVoices = rig.processor.voices;
        startingSeed = rig.processor.random.getSeed();
    }

    void renderBlock (std::int64_t renderer)
    {
        auto& processor = rig.processor;
        processor.voices = startingVoices;
        processor.random.setSeed (startingSeed);
        float* left = rig.buffer.getWritePointer (0);
        float* right = rig.buffer.getWritePointer (1);

        const juce::ScopedNoDenormals noDenormals;  // as in processBlock
        switch (renderer)
        {
            case 0:
                for (int i = 0; i < benchBlockSize; ++i)
                    processor.renderVoices (left[i], right[i]);
                break;
            case 1:
                VoiceBlockRenderer::render (processor.voices.data(), KestroveProcessor::numVoices, processor.random,
                                            left, right, benchBlockSize);
                break;
            default:
                VoiceBlockRenderer::render (processor.voices.data(), KestroveProcessor::numVoices, processor.random,
                                            left, right, benchBlockSize, VoiceBlockRenderer::Instructions::baseline);
                break;
        }
        benchmark::DoNotOptimize (left);
    }

    BenchRig rig;
    std::array<HitVoice, KestroveProcessor::numVoices> startingVoices;
    juce::int64 startingSeed = 0;
};

/** The voice loop alone, with the renderer of argument 0 (see VoiceLoopRig). Reports the cost
    per voice and sample in nanoseconds. */
void timeVoiceLoop (benchmark::State& state, void (*startWorstCase) (BenchRig&))
{
    VoiceLoopRig voiceLoop (startWorstCase);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        voiceLoop.renderBlock (state.range (0));
        seconds += threadCpuSeconds() - start;
    }

    reportRealtime (state, blockSeconds);
    state.counters["nsPerVoiceSample"] = 1.0e9 * seconds / ((double) state.iterations() * benchBlockSize * KestroveProcessor::numVoices);
}

/** The synth worst case's "Snare + clap" voices. */
void VoiceLoop (benchmark::State& state) { timeVoiceLoop (state, startWorstCaseSynth); }
BENCHMARK (VoiceLoop)->ArgName ("renderer")->Arg (0)->Arg (1)->Arg (2);

/** The sample worst case's voices. */
void SampleVoiceLoop (benchmark::State& state) { timeVoiceLoop (state, startWorstCaseSample); }
BENCHMARK (SampleVoiceLoop)->ArgName ("renderer")->Arg (0)->Arg (1)->Arg (2);

/** The two voice loops block for block, with the renderer of argument 0: sampleOverSynth is the
    sample voices' real-time factor over the synthesised ones'. */
void SampleVoiceLoopAgainstSynth (benchmark::State& state)
{
    VoiceLoopRig sample (startWorstCaseSample), synth (startWorstCaseSynth);
    timeAlternately (
        state, [&] { sample.renderBlock (state.range (0)); }, [&] { synth.renderBlock (state.range (0)); },
        "sampleRealtime", "synthRealtime", "sampleOverSynth");
}
BENCHMARK (SampleVoiceLoopAgainstSynth)->ArgName ("renderer")->Arg (1)->Arg (2);

/** Argument: the sample rate. */
void WorstCaseSample (benchmark::State& state)
{
    BenchRig rig ((double) state.range (0));
    startWorstCaseSample (rig);

    timeFullPool (state, rig);
}
BENCHMARK (WorstCaseSample)->ArgName ("rate")->Arg (48000)->Arg (96000)->Arg (192000);

/** The two worst cases block for block: sampleOverSynth is the sample case's real-time factor
    over the synth case's. */
void WorstCaseSampleAgainstSynth (benchmark::State& state)
{
    BenchRig sample, synth;
    startWorstCaseSample (sample);
    startWorstCaseSynth (synth);

    timeAlternately (
        state, [&] { sample.processBlock(); }, [&] { synth.processBlock(); },
        "sampleRealtime", "synthRealtime", "sampleOverSynth");
    countActiveVoices (state, sample.processor);
}
BENCHMARK (WorstCaseSampleAgainstSynth);

void Display32Bars (benchmark::State& state)
{
    // The editor's drawing of a 32-bar build: 122 880 timeline steps per computation.
    BenchRig rig;
    setPlain (rig.processor, "length", 5.0f);
    setPlain (rig.processor, "fills", 50.0f);
    setPlain (rig.processor, "skips", 30.0f);
    const auto shape = rig.processor.readBuildShape();
    const auto groove = rig.processor.readGroove();
    const float startLevel = rig.processor.readParameter ("startLevel");

    std::vector<DisplayHit> hits;
    std::vector<RateSegment> segments;
    for (auto _ : state)
    {
        computeBuildDisplayLists (shape, groove, startLevel, hits, segments);
        benchmark::DoNotOptimize (hits.data());
    }

    // The build it draws lasts 128 beats at the 140 BPM fallback tempo.
    reportRealtime (state, shape.lengthBeats * 60.0 / KestroveProcessor::fallbackTempo);
    state.counters["hits"] = (double) hits.size();
}
BENCHMARK (Display32Bars)->Unit (benchmark::kMicrosecond);

//==============================================================================

void LimiterScanVsFast (benchmark::State& state)
{
    // One second of restless stereo input: loud bursts, spikes and quiet stretches.
    const int numSamples = (int) benchSampleRate;
    std::vector<float> left ((size_t) numSamples), right ((size_t) numSamples);
    juce::Random random (3);
    for (int i = 0; i < numSamples; ++i)
    {
        const float level = (i / 300) % 3 == 0 ? 8.0f : 0.4f;
        left[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * level;
        right[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * level;
    }

    PeakLimiter fast, scan;
    fast.prepare (benchSampleRate);
    scan.useFullScan = true;
    scan.prepare (benchSampleRate);

    const auto run = [&] (PeakLimiter& limiter)
    {
        const double start = threadCpuSeconds();
        for (int i = 0; i < numSamples; ++i)
        {
            float l = left[(size_t) i], r = right[(size_t) i];
            limiter.process (l, r);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
        return threadCpuSeconds() - start;
    };

    // The window minimum alone, on the gains the same input asks for: the part of the
    // limiter the two structures differ in (the rest is the same arithmetic and the knee).
    const auto runWindow = [&] (PeakLimiter& limiter, bool fullScan)
    {
        const double start = threadCpuSeconds();
        float sum = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            const float peak = std::max (std::abs (left[(size_t) i]), std::abs (right[(size_t) i]));
            const float requested = peak > PeakLimiter::gainTarget ? PeakLimiter::gainTarget / peak : 1.0f;
            limiter.gainRing[(size_t) limiter.writeIndex] = requested;
            sum += fullScan ? limiter.scanWindowMinimum() : limiter.trackWindowMinimum (requested);
            limiter.writeIndex = limiter.writeIndex + 1 == limiter.L ? 0 : limiter.writeIndex + 1;
        }
        benchmark::DoNotOptimize (sum);
        return threadCpuSeconds() - start;
    };
    PeakLimiter windowFast, windowScan;
    windowFast.prepare (benchSampleRate);
    windowScan.prepare (benchSampleRate);

    double scanSeconds = 0.0, fastSeconds = 0.0, windowScanSeconds = 0.0, windowFastSeconds = 0.0;
    for (auto _ : state)
    {
        scanSeconds += run (scan);
        fastSeconds += run (fast);
        windowScanSeconds += runWindow (windowScan, true);
        windowFastSeconds += runWindow (windowFast, false);
    }

    const auto iterations = (double) state.iterations();
    state.counters["scanRealtime"] = iterations / scanSeconds;
    state.counters["fastRealtime"] = iterations / fastSeconds;
    state.counters["scanOverFast"] = scanSeconds / fastSeconds;
    state.counters["minimumScanOverFast"] = windowScanSeconds / windowFastSeconds;
    reportRealtime (state, 2.0);  // both whole limiters' seconds of audio per iteration
}
BENCHMARK (LimiterScanVsFast)->Unit (benchmark::kMillisecond);

/** The limiter alone (its gain stage, window minimum and knee, and the meter's reading) block
    for block against the reverb alone, both on the signal of a loud, dense build: the synth
    worst case's voices driven by the limiter's +24 dB. limiterOverReverb is the limiter's
    real-time factor over the reverb's. */
void LimiterAgainstReverb (benchmark::State& state)
{
    // Two seconds of the build's voices, recorded once.
    constexpr int recordedBlocks = 188;
    const float drive = juce::Decibels::decibelsToGain (24.0f);
    juce::AudioBuffer<float> recorded (2, recordedBlocks * benchBlockSize);
    {
        BenchRig rig;
        startWorstCaseSynth (rig);
        const juce::ScopedNoDenormals noDenormals;
        for (int block = 0; block < recordedBlocks; ++block)
            rig.processor.renderVoiceRun (recorded.getWritePointer (0, block * benchBlockSize),
                                          recorded.getWritePointer (1, block * benchBlockSize), benchBlockSize);
        recorded.applyGain (drive);
    }

    PeakLimiter limiter;
    limiter.prepare (benchSampleRate);
    ReverbAloneRig<> reverb;
    juce::AudioBuffer<float> limiterBlock (2, benchBlockSize), reverbBlock (2, benchBlockSize);
    int block = 0;
    float meter = 0.0f;

    const auto takeBlock = [&] (juce::AudioBuffer<float>& into)
    {
        for (int channel = 0; channel < 2; ++channel)
            into.copyFrom (channel, 0, recorded, channel, block * benchBlockSize, benchBlockSize);
    };

    timeAlternately (
        state,
        [&]
        {
            takeBlock (limiterBlock);
            const juce::ScopedNoDenormals noDenormals;
            limiter.process (limiterBlock.getWritePointer (0), limiterBlock.getWritePointer (1), benchBlockSize);
            meter += limiter.takeGainReductionDb();
            benchmark::DoNotOptimize (limiterBlock.getReadPointer (0));
        },
        [&]
        {
            takeBlock (reverbBlock);
            reverb.process (reverbBlock.getWritePointer (0), reverbBlock.getWritePointer (1), 100.0f, 1.0f);
            block = (block + 1) % recordedBlocks;
        },
        "limiterRealtime", "reverbRealtime", "limiterOverReverb");
    benchmark::DoNotOptimize (meter);
}
BENCHMARK (LimiterAgainstReverb);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
