#include "../KestroveProcessor.h"

#include "Silence.h"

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

    // Without depth the pump's level stays where it is once it is at full level.
    const bool pumpAtRest = pump.depth <= 0.0f && pumpGain == 1.0f;

    // A pump at rest leaves only its clock to move: the same additions, without the pump's
    // step between them.
    const auto moveClockOn = [&]
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (i == buildStartSample)
                beatClock = 0.0;
            beatClock += beatsPerSample;
        }
    };

    // Silence into a limiter at rest comes out as silence whatever the gains, and leaves the
    // limiter at rest: then only the pump, its clock and the ramps move on.
    if (limiter.isAtRest() && isSilent (left, numSamples) && isSilent (right, numSamples))
    {
        if (pumpAtRest)
        {
            moveClockOn();
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (i == buildStartSample)
                    beatClock = 0.0;

                pumpGain = Pump::smooth (pumpGain, pump.targetGain (beatClock), pumpSmoothingCoef);
                beatClock += beatsPerSample;
            }
        }

        for (auto* ramp : { &outputGainSmoother, &driveSmoother })
            for (int i = 0; i < numSamples && ramp->isSmoothing(); ++i)
                ramp->getNextValue();

        limiter.skipSilence (numSamples);
    }
    else
    {
        const auto applyGains = [&] (auto nextOutputGain, auto nextDrive)
        {
            // The pump's level, clock and settings in locals: the stores to the channels could
            // otherwise alias them and hold them in memory, in the level's chain from sample to sample.
            float level = pumpGain;
            double clock = beatClock;
            const Pump settings = pump;
            const float coefficient = pumpSmoothingCoef;
            for (int i = 0; i < numSamples; ++i)
            {
                // The pump cycle counts from the build's first sample, not from the host's bars.
                if (i == buildStartSample)
                    clock = 0.0;

                // Without depth the target is full level (and needs no call to say so).
                if (! pumpAtRest)
                    level = Pump::smooth (level, settings.depth > 0.0f ? settings.targetGain (clock) : 1.0f, coefficient);
                clock += beatsPerSample;

                const float gain = level * nextOutputGain() * nextDrive();
                left[i] *= gain;
                right[i] *= gain;
            }
            pumpGain = level;
            beatClock = clock;
        };

        // A ramp that has arrived gives its target on every sample, which the loop can hold.
        if (! outputGainSmoother.isSmoothing() && ! driveSmoother.isSmoothing())
        {
            const float outputGain = outputGainSmoother.getTargetValue(), drive = driveSmoother.getTargetValue();
            if (pumpAtRest)
            {
                // Then the gain is the same on every sample, as applyGains would work it out.
                moveClockOn();
                const float gain = pumpGain * outputGain * drive;
                for (int i = 0; i < numSamples; ++i)
                {
                    left[i] *= gain;
                    right[i] *= gain;
                }
            }
            else
            {
                applyGains ([outputGain] { return outputGain; }, [drive] { return drive; });
            }
        }
        else
        {
            applyGains ([this] { return outputGainSmoother.getNextValue(); }, [this] { return driveSmoother.getNextValue(); });
        }

        // The limiter's state does not depend on the gains', so it can take the block after them.
        limiter.process (left, right, numSamples);
    }

    if (buildStartSample >= numSamples)
        beatClock = 0.0;
}
