// The standalone app's silent clock: it plays the processor, through the framework's processor
// player as a device does, while the device manager runs no device, and steps aside for a
// device the moment one starts. The device here is a stand-in device type of the test's own,
// opened and closed through the real device manager.

#include "KestroveProcessor.h"
#include "standalone/SilentAudioClock.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
constexpr double deviceRate = 44100.0;  ///< the stand-in device's, unlike the clock's 48 kHz
constexpr int deviceBlock = 256;

/** A stereo output that runs its callback on a thread of its own, as a sound card's driver does. */
class StandInDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    StandInDevice() : juce::AudioIODevice ("Stand-in output", "Stand-in"), juce::Thread ("stand-in device") {}
    ~StandInDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { deviceRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { deviceBlock }; }
    int getDefaultBufferSize() override { return deviceBlock; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || isThreadRunning())
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        startThread();
    }
    void stop() override
    {
        if (callback == nullptr)
            return;
        stopThread (2000);
        auto* stopped = callback;
        callback = nullptr;
        stopped->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return deviceBlock; }
    double getCurrentSampleRate() override { return deviceRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }  // channels 0 and 1
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override
    {
        float left[deviceBlock] {}, right[deviceBlock] {};
        float* outputs[] = { left, right };
        const juce::AudioIODeviceCallbackContext context {};
        while (! threadShouldExit())
        {
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, deviceBlock, context);
            wait (5);
        }
    }

    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class StandInDeviceType : public juce::AudioIODeviceType
{
public:
    StandInDeviceType() : juce::AudioIODeviceType ("Stand-in") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray { "Stand-in output" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == "Stand-in output" ? new StandInDevice() : nullptr;
    }
};

/** Between the player and whoever drives it: counts blocks by rate and notes any two callers
    inside at once. */
class WatchedPlayer : public juce::AudioIODeviceCallback
{
public:
    explicit WatchedPlayer (juce::AudioProcessorPlayer& playerToWatch) : player (playerToWatch) {}

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        const Inside inside (*this);
        rate.store (device->getCurrentSampleRate());
        player.audioDeviceAboutToStart (device);
    }
    void audioDeviceStopped() override
    {
        const Inside inside (*this);
        player.audioDeviceStopped();
    }
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        const Inside inside (*this);
        (numSamples == deviceBlock ? deviceBlocks : clockBlocks).fetch_add (1);
        player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    }

    std::atomic<double> rate { 0.0 };
    std::atomic<int> clockBlocks { 0 }, deviceBlocks { 0 };
    std::atomic<bool> overlapped { false };

private:
    struct Inside
    {
        explicit Inside (WatchedPlayer& watchedIn) : watched (watchedIn)
        {
            if (watched.callers.fetch_add (1) != 0)
                watched.overlapped.store (true);
        }
        ~Inside() { watched.callers.fetch_sub (1); }
        WatchedPlayer& watched;
    };

    juce::AudioProcessorPlayer& player;
    std::atomic<int> callers { 0 };
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    return condition();
}

/** The app's set-up in miniature: a device manager, the processor in the framework's player,
    and the clock; the manager is the real one, with only the stand-in device type in it. */
struct SilentClockRig
{
    SilentClockRig()
    {
        manager.addAudioDeviceType (std::make_unique<StandInDeviceType>());
        player.setProcessor (&processor);
        manager.addAudioCallback (&watched);
    }

    ~SilentClockRig()
    {
        clock.reset();
        manager.removeAudioCallback (&watched);
        manager.closeAudioDevice();
        player.setProcessor (nullptr);
    }

    void openDevice()
    {
        manager.setCurrentAudioDeviceType ("Stand-in", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Stand-in output";
        setup.useDefaultOutputChannels = true;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    }

    KestroveProcessor processor;
    juce::AudioProcessorPlayer player;
    WatchedPlayer watched { player };
    juce::AudioDeviceManager manager;
    std::unique_ptr<SilentAudioClock> clock;
};
} // namespace

TEST (SilentAudioClock, PlaysPreviewInRealTimeWhileNoDeviceRuns)
{
    SilentClockRig rig;
    ASSERT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.clock = std::make_unique<SilentAudioClock> (rig.manager, rig.watched);
    EXPECT_TRUE (rig.clock->isStandingIn());

    // Prepared as a device at the clock's rate would prepare it.
    ASSERT_TRUE (waitFor ([&] { return rig.clock->blocksRun() > 0; }));
    EXPECT_EQ (rig.watched.rate.load(), SilentAudioClock::sampleRate);
    EXPECT_EQ (rig.processor.getSampleRate(), SilentAudioClock::sampleRate);
    EXPECT_EQ (rig.processor.getBlockSize(), SilentAudioClock::blockSize);

    // The editor's Preview button: the build plays and the playhead moves.
    rig.processor.previewRequest.store (1);
    ASSERT_TRUE (waitFor ([&] { return rig.processor.previewActive.load() && rig.processor.buildProgress.load() > 0.0f; }));
    EXPECT_GT (rig.processor.hitsTriggered, 0);

    // At the pace of real time, not as fast as it can: never ahead of the clock on the wall by
    // more than a block (behind it, a loaded machine may keep it).
    juce::Thread::sleep (300);
    const double elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const double playedSeconds = (double) rig.clock->blocksRun() * SilentAudioClock::blockSize / SilentAudioClock::sampleRate;
    EXPECT_LE (playedSeconds, elapsedSeconds + (double) SilentAudioClock::blockSize / SilentAudioClock::sampleRate);
    EXPECT_EQ (rig.watched.deviceBlocks.load(), 0);
    EXPECT_FALSE (rig.watched.overlapped.load());
}

TEST (SilentAudioClock, StepsAsideForADeviceAndComesBackWhenItStops)
{
    SilentClockRig rig;
    rig.clock = std::make_unique<SilentAudioClock> (rig.manager, rig.watched);
    ASSERT_TRUE (waitFor ([&] { return rig.watched.clockBlocks.load() > 2; }));

    for (int round = 0; round < 3; ++round)
    {
        // A device starts: it alone plays the processor, prepared at its own rate.
        rig.openDevice();
        EXPECT_FALSE (rig.clock->isStandingIn());
        ASSERT_TRUE (waitFor ([&] { return rig.watched.deviceBlocks.load() > 2; }));
        EXPECT_EQ (rig.processor.getSampleRate(), deviceRate);
        const auto clockBlocks = rig.watched.clockBlocks.load();
        const auto deviceBlocks = rig.watched.deviceBlocks.load();
        juce::Thread::sleep (100);
        EXPECT_EQ (rig.watched.clockBlocks.load(), clockBlocks) << "the clock ran while the device did";
        EXPECT_GT (rig.watched.deviceBlocks.load(), deviceBlocks);

        // It stops: the clock prepares the processor at its rate again and carries on.
        rig.manager.closeAudioDevice();
        EXPECT_TRUE (rig.clock->isStandingIn());
        ASSERT_TRUE (waitFor ([&] { return rig.watched.clockBlocks.load() > clockBlocks + 2; }));
        EXPECT_EQ (rig.processor.getSampleRate(), SilentAudioClock::sampleRate);
        rig.watched.deviceBlocks.store (0);
    }

    EXPECT_FALSE (rig.watched.overlapped.load()) << "the clock and the device played the processor at the same time";
}
