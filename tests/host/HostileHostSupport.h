#pragma once

#include "HostedPluginFixture.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

/** Helpers for the hostile-host tests: what every output sample must satisfy, and a watch on
    the framework's assertion messages. */
namespace hostile
{
/** -0.3 dBFS: the limiter's ceiling, which no output sample may pass. */
constexpr float ceilingMagnitude = 0.966f;

/** What the output held, sample by sample. */
struct OutputVerdict
{
    juce::int64 samples = 0;
    juce::int64 nonFinite = 0;
    juce::int64 denormals = 0;
    juce::int64 sounding = 0;  ///< samples above -120 dBFS
    float peak = 0.0f;

    void take (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const float* x = buffer.getReadPointer (channel);
            for (int i = 0; i < numSamples; ++i)
            {
                if (! std::isfinite (x[i]))
                    ++nonFinite;
                else if (std::fpclassify (x[i]) == FP_SUBNORMAL)
                    ++denormals;
                else
                {
                    peak = std::max (peak, std::abs (x[i]));
                    if (std::abs (x[i]) > 1.0e-6f)
                        ++sounding;
                }
            }
        }
        samples += numSamples;
    }

    void expectClean (const std::string& where) const
    {
        EXPECT_EQ (nonFinite, 0) << where;
        EXPECT_EQ (denormals, 0) << where;
        EXPECT_LE (peak, ceilingMagnitude) << where;
    }
};

/** Catches what is written to the process's standard error while it lives (the framework
    prints "JUCE Assertion failure in <file>:<line>" there in debug builds, on both the host's
    and the plug-in's side), passes it on, and fails the test if an assertion was among it.
    Release builds compile assertions out; the debug sanitizer build is where this bites. */
class AssertionWatch
{
public:
    AssertionWatch()
    {
        std::fflush (stderr);
        capture = std::tmpfile();
        saved = dup (2);
        if (capture != nullptr && saved >= 0)
            dup2 (fileno (capture), 2);
    }

    ~AssertionWatch()
    {
        std::fflush (stderr);
        if (saved < 0 || capture == nullptr)
            return;

        dup2 (saved, 2);
        close (saved);

        std::string text;
        std::rewind (capture);
        char chunk[4096];
        for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), capture)) > 0;)
            text.append (chunk, n);
        std::fclose (capture);

        std::fwrite (text.data(), 1, text.size(), stderr);
        EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
    }

    AssertionWatch (const AssertionWatch&) = delete;
    AssertionWatch& operator= (const AssertionWatch&) = delete;

private:
    std::FILE* capture = nullptr;
    int saved = -1;
};

/** Sets a hosted parameter by plain value or choice name. */
inline void setHosted (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value)
{
    juce::String error;
    EXPECT_TRUE (kestrove_host::setPlainValue (hostedParameter (plugin, id), value, error)) << error;
}
} // namespace hostile
