#include "SilentAudioClock.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double blockMilliseconds = 1000.0 * SilentAudioClock::blockSize / SilentAudioClock::sampleRate;
/** After a stall longer than this (a suspended machine, a debugger) the clock carries on from
    now instead of running the lost blocks in a burst. */
constexpr double longestCatchUpMilliseconds = 100.0;
constexpr int stopTimeoutMilliseconds = 2000;
} // namespace

/** What the callback is told it runs on while the clock stands in: a stereo output at the
    clock's rate and block size that the clock itself runs. Never opened by the manager. */
class SilentAudioClock::SilentDevice : public juce::AudioIODevice
{
public:
    SilentDevice() : juce::AudioIODevice ("No audio device", "Silent") {}

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger active;
        active.setRange (0, numOutputChannels, true);
        return active;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

SilentAudioClock::SilentAudioClock (juce::AudioDeviceManager& deviceManager, juce::AudioIODeviceCallback& callbackToDrive)
    : juce::Thread ("Kestrove silent clock"),
      manager (deviceManager),
      target (callbackToDrive),
      device (std::make_unique<SilentDevice>())
{
    for (size_t channel = 0; channel < channelStorage.size(); ++channel)
    {
        channelStorage[channel].assign ((size_t) blockSize, 0.0f);
        channels[channel] = channelStorage[channel].data();
    }

    // A device already running tells the clock so at once (audioDeviceAboutToStart).
    manager.addAudioCallback (this);
    startThread();
}

SilentAudioClock::~SilentAudioClock()
{
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMilliseconds);

    {
        const juce::ScopedLock lock (manager.getAudioCallbackLock());
        if (targetPrepared && ! deviceRunning.load())
            target.audioDeviceStopped();
        targetPrepared = false;
    }

    manager.removeAudioCallback (this);
}

void SilentAudioClock::run()
{
    // Deadlines a block apart, so that the rate holds on average however each wait rounds.
    auto deadline = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        deadline += blockMilliseconds;
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (deadline > now)
            wait ((int) std::ceil (deadline - now));
        else if (now - deadline > longestCatchUpMilliseconds)
            deadline = now;

        if (! threadShouldExit())
            runBlock();
    }
}

void SilentAudioClock::runBlock()
{
    const juce::ScopedLock lock (manager.getAudioCallbackLock());

    if (deviceRunning.load())
    {
        // The device prepared the callback for itself; once it stops, the clock prepares it again.
        targetPrepared = false;
        return;
    }

    if (! targetPrepared)
    {
        target.audioDeviceAboutToStart (device.get());
        targetPrepared = true;
    }

    for (auto* channel : channels)
        std::fill (channel, channel + blockSize, 0.0f);

    const juce::AudioIODeviceCallbackContext context {};
    target.audioDeviceIOCallbackWithContext (nullptr, 0, channels.data(), numOutputChannels, blockSize, context);
    blocks.fetch_add (1);
}

void SilentAudioClock::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    deviceRunning.store (true);
}

void SilentAudioClock::audioDeviceStopped()
{
    deviceRunning.store (false);
}

void SilentAudioClock::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                         int numDeviceOutputs, int numSamples,
                                                         const juce::AudioIODeviceCallbackContext&)
{
    // The manager adds every callback's output to the device's; this one's is silence.
    for (int channel = 0; channel < numDeviceOutputs; ++channel)
        if (outputChannelData[channel] != nullptr)
            std::fill (outputChannelData[channel], outputChannelData[channel] + numSamples, 0.0f);
}
