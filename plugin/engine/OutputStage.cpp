#include "../KestroveProcessor.h"

#include <cmath>

juce::Reverb::Parameters KestroveProcessor::reverbSettings (float spacePercent, float progress) noexcept
{
    juce::Reverb::Parameters settings;
    settings.roomSize = 0.82f;
    settings.damping = 0.45f;
    // The tail swells in towards the end of the build.
    settings.wetLevel = 0.3f * (spacePercent / 100.0f) * std::pow (progress, 1.5f);
    settings.dryLevel = 0.5f;  // the reverb doubles its dry level, so the dry signal passes at unity
    settings.width = 1.0f;
    settings.freezeMode = 0.0f;
    return settings;
}

void KestroveProcessor::processOutputStage (float* left, float* right, int numSamples, double beatsPerSample,
                                            float spacePercent, const Pump& pump, int buildStartSample) noexcept
{
    reverb.setParameters (reverbSettings (spacePercent, sweepProgress));
    reverb.processStereo (left, right, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The pump cycle counts from the build's first sample, not from the host's bars.
        if (i == buildStartSample)
            beatClock = 0.0;

        pumpGain = Pump::smooth (pumpGain, pump.targetGain (beatClock), pumpSmoothingCoef);
        beatClock += beatsPerSample;

        const float gain = pumpGain * outputGainSmoother.getNextValue() * driveSmoother.getNextValue();
        float l = left[i] * gain;
        float r = right[i] * gain;
        limiter.process (l, r);
        left[i] = l;
        right[i] = r;
    }

    if (buildStartSample >= numSamples)
        beatClock = 0.0;
}
