/*
 * Drives a processor block by block and records what came out, either on a dedicated thread or on
 * the caller's. Each turn of the thread's loop clears the MIDI, lets the test's callback fill it,
 * picks a block length, processes and inspects the output, then raises an atomic block counter
 * that the waiting side polls. The report is a plain struct that the processing thread writes, so
 * other threads read it only after the join.
 */
#include "AudioThreadRig.h"

#include <algorithm>
#include <cmath>

namespace realtime
{
juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    if (! givesPosition.load())
        return {};

    PositionInfo info;
    info.setBpm (bpm.load());
    info.setTimeInSamples (timeInSamples);
    info.setIsPlaying (true);
    return info;
}

AudioThreadRig::AudioThreadRig (double sampleRate)
{
    processor.setPlayHead (&playHead);
    processor.setRandomSeed (20240611);
    processor.prepareToPlay (sampleRate, largestBlock);
    // Room for every event a block of the tests carries, so that adding them never grows it.
    midi.ensureSize (4096);
}

AudioThreadRig::~AudioThreadRig()
{
    // Destroying a joinable std::thread ends the program, so the join comes first. The play head
    // is then detached because, as the later member, it is destroyed before the processor that
    // points to it.
    if (audioThread.joinable())
        stopAudioThread();
    processor.setPlayHead (nullptr);
}

int AudioThreadRig::blockSizeFor (std::int64_t block) noexcept
{
    // Sizes hosts really use, odd ones and the extremes, in an order that does not repeat
    // with any short period.
    static constexpr int sizes[] = { 256, 1, 64, 512, 17, 2, 128, 333, 7, 480, 96, 255 };
    constexpr auto count = (std::uint64_t) (sizeof (sizes) / sizeof (sizes[0]));
    // The multiplication is done in 64 unsigned bits, where wrapping is defined. Block 0 gives
    // index 0 (256 samples); block 1 gives 20737779, which modulo 12 is 3 (512 samples).
    const auto mixed = ((std::uint64_t) block * 2654435761u) >> 7;
    return sizes[mixed % count];
}

void AudioThreadRig::processOneBlock (int numSamples, juce::MidiBuffer& blockMidi)
{
    jassert (numSamples <= largestBlock);
    // This buffer only refers to the channels of storage, so inspectOutput can read the result
    // there afterwards.
    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, numSamples);
    // Both readings must precede processBlock, which can change the voices and the hit count.
    const bool poolWasFull = std::all_of (processor.voices.begin(), processor.voices.end(),
                                          [] (const HitVoice& voice) { return voice.active; });
    const auto hitsBefore = processor.hitsTriggered;

    {
        const audio_thread_watch::ScopedWatch watch;
        processor.processBlock (block, blockMidi);
    }

    report.sawHitWithFullPool |= poolWasFull && processor.hitsTriggered > hitsBefore;
    // Advanced only after processing, so that the play head reports the start of the block while
    // it runs.
    playHead.timeInSamples += numSamples;
    inspectOutput (numSamples);
}

void AudioThreadRig::inspectOutput (int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* samples = storage.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            // Non-finite and subnormal values are counted apart, so an infinity cannot swamp the
            // peak.
            if (! std::isfinite (x))
                ++report.nonFiniteSamples;
            else if (std::fpclassify (x) == FP_SUBNORMAL)
                ++report.denormalSamples;
            else
                report.largestMagnitude = std::max (report.largestMagnitude, std::abs (x));
        }
    }

    int active = 0;
    for (const auto& voice : processor.voices)
    {
        if (! voice.active)
            continue;
        ++active;
        report.sawSampleVoice |= voice.sampleData != nullptr;
        report.sawChokedVoice |= voice.chokeFactor < 1.0f;
    }

    report.mostActiveVoices = std::max (report.mostActiveVoices, active);
    report.sawPreview |= processor.previewActive.load();
    report.samples += numSamples;
    ++report.blocks;
}

void AudioThreadRig::startAudioThread (BetweenBlocks betweenBlocks)
{
    jassert (! audioThread.joinable());
    // The report and the flag are set before the thread exists: run would leave at once on a false
    // flag. blockCount carries on across restarts, though the callback's block index begins again
    // at 0.
    report = {};
    keepRunning = true;
    audioThread = std::thread ([this, betweenBlocks = std::move (betweenBlocks)] { run (betweenBlocks); });
}

AudioThreadReport AudioThreadRig::stopAudioThread()
{
    // The flag is read only between blocks, so a block under way is finished and reported before
    // the join returns.
    keepRunning = false;
    if (audioThread.joinable())
        audioThread.join();
    return report;
}

void AudioThreadRig::run (BetweenBlocks betweenBlocks)
{
    for (std::int64_t block = 0; keepRunning.load(); ++block)
    {
        midi.clear();
        if (betweenBlocks)
            betweenBlocks (block, midi);

        processOneBlock (blockSizeFor (block), midi);
        blockCount.fetch_add (1);
    }
}

void AudioThreadRig::waitForBlocks (std::int64_t count) const
{
    // A block already under way counts as the first: at a count of 10, waiting for 4 returns at
    // 14. With no thread to join, the wait ends at once.
    const auto target = blockCount.load() + count;
    while (blockCount.load() < target && audioThread.joinable())
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void setPlain (KestroveProcessor& processor, const char* id, float plainValue)
{
    // An unknown ID is ignored without a sign to the caller.
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids { "length", "startRate", "endRate", "motion", "trigger", "pumpRate",
                                         "filterType", "snareType", "keyTrack", "mono", "curve", "startLevel",
                                         "pitchRise", "filterRise", "space", "width", "tune", "colour", "snap",
                                         "decay", "decayFollow", "humanise", "output", "limiter", "pumpDepth",
                                         "pumpPunch", "fills", "skips", "variation", "altLevel" };
    return ids;
}
} // namespace realtime
