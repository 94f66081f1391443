#include "AudioThreadWatch.h"
#include "KestroveProcessor.h"
#include "standalone/SilentAudioClock.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

/*  The standalone app's silent clock is the audio thread while no device runs: every block it
    plays (through the framework's processor player, as the app wires it, into the processor,
    with a Preview build sounding) allocates and frees nothing. The locks on that path are the
    framework's, the device manager's callback lock and the player's, which a device's blocks
    take as well, so only the heap is counted here. Under ThreadSanitizer (hooks left out) the
    same scenario runs for the sanitizer: the message thread's Preview request against the
    clock's blocks.
*/

namespace watch = audio_thread_watch;

namespace
{
/** The player, with each block the clock runs into it watched. */
class WatchedBlocks : public juce::AudioIODeviceCallback
{
public:
    explicit WatchedBlocks (juce::AudioProcessorPlayer& playerToDrive) : player (playerToDrive) {}

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { player.audioDeviceStopped(); }
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        {
            const watch::ScopedWatch watched;
            player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        }
        blocks.fetch_add (1);
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioProcessorPlayer& player;
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    return condition();
}
} // namespace

TEST (SilentClockRealtime, BlocksOfAPreviewAllocateNothing)
{
    KestroveProcessor processor;
    processor.setRandomSeed (7);
    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    WatchedBlocks watched (player);
    juce::AudioDeviceManager manager;  // never opens a device: the clock stands in

    auto clock = std::make_unique<SilentAudioClock> (manager, watched);
    ASSERT_TRUE (clock->isStandingIn());
    ASSERT_TRUE (waitFor ([&] { return watched.blocks.load() > 2; }));

    watch::resetCounts();
    const int before = watched.blocks.load();
    processor.previewRequest.store (1);
    ASSERT_TRUE (waitFor ([&] { return processor.previewActive.load() && watched.blocks.load() > before + 40; }));
    EXPECT_GT (processor.hitsTriggered, 0);
    clock.reset();
    player.setProcessor (nullptr);

    if (watch::hooksInstalled())
    {
        const auto counts = watch::counts();
        EXPECT_EQ (counts.allocations, 0u) << watch::describeOffenders();
        EXPECT_EQ (counts.frees, 0u) << watch::describeOffenders();
    }
}
