#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** Drives the standalone app's processor while no audio device runs: a thread of its own
    calls the given callback (the app's processor player) with silent blocks at the pace of
    real time, as a device would, so that on a machine without a usable device (a server, a CI
    machine, a laptop whose device another program holds) Preview still plays its build, the
    display's playhead and the meter still move, and the exports see the tempo and rate a
    device would give. Nobody hears it: the blocks it is handed go nowhere.

    It stands in only while the device manager runs no device. It is one more of the manager's
    callbacks, so it hears a device start and stop, and every block it runs, like every block
    of a device, runs under the manager's audio callback lock: a device that starts and the
    clock never drive the callback at the same time, whichever of them the manager tells
    first. The first block after a device stopped (and the very first) prepares the callback
    for the clock's own rate and block size, as a device starting does.

    A block is an audio thread's work: it fills buffers sized at construction and never
    allocates. The only locks it takes are the framework's: the manager's callback lock, and
    those the player takes for a device's blocks too. Preparing the callback (the processor's
    prepareToPlay) allocates, as it does when a device starts.
*/
class SilentAudioClock : private juce::AudioIODeviceCallback,
                         private juce::Thread
{
public:
    /** The rate and block size the callback is prepared for while the clock stands in: the
        rate the exports fall back to, and the block size of the render tool and the exports. */
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int numOutputChannels = 2;

    /** Starts standing in at once if the manager runs no device. Both must outlive the clock. */
    SilentAudioClock (juce::AudioDeviceManager& manager, juce::AudioIODeviceCallback& callbackToDrive);
    /** Stops the thread, tells the callback that its silent device stopped, and leaves the
        manager. */
    ~SilentAudioClock() override;

    /** True while no device runs, so that the clock drives the callback. Any thread. */
    bool isStandingIn() const noexcept { return ! deviceRunning.load(); }

    /** Blocks the clock has run since construction. Any thread. */
    std::int64_t blocksRun() const noexcept { return blocks.load(); }

private:
    class SilentDevice;

    void run() override;
    /** One block, under the manager's callback lock. */
    void runBlock();

    // The manager's callbacks: only whether a device runs matters; the clock adds nothing to
    // a device's output.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numDeviceOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;

    juce::AudioDeviceManager& manager;
    juce::AudioIODeviceCallback& target;
    std::unique_ptr<SilentDevice> device;

    std::atomic<bool> deviceRunning { false };
    bool targetPrepared = false;  ///< under the manager's callback lock
    std::atomic<std::int64_t> blocks { 0 };

    std::array<std::vector<float>, numOutputChannels> channelStorage;
    std::array<float*, numOutputChannels> channels {};

    JUCE_DECLARE_NON_COPYABLE (SilentAudioClock)
};
