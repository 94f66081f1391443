#pragma once

#include "HostedPluginFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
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
    and the plug-in's side), passes it on, and fails the test on any assertion that is not
    expected. Release builds compile assertions out; the debug sanitizer build is where this
    bites.

    One assertion is expected everywhere: JUCE's VST3 host offers a plug-in no run loop while
    no editor is open, so JUCE's VST3 wrapper runs a message thread of its own on Linux and
    sends its restart requests (latency and parameter values changed) from there; the host
    flags a request from another thread in debug builds and then handles it. Neither side is
    ours. Tests that feed the framework bad input on purpose name the assertions with which
    the framework flags that input. */
class AssertionWatch
{
public:
    explicit AssertionWatch (std::vector<std::string> expectedAssertions = {})
        : expected (std::move (expectedAssertions))
    {
        expected.push_back ("juce_VST3PluginFormat.cpp:3635");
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

        // Two threads that flag at once can write their messages on one line, one newline
        // following both, so a place ends at the next message as well as at a line's end.
        const std::string marker ("JUCE Assertion failure in ");
        for (auto at = text.find (marker); at != std::string::npos; at = text.find (marker, at + 1))
        {
            const auto start = at + marker.size();
            const auto end = std::min (text.find_first_of ("\r\n", start), text.find (marker, start));
            const auto where = text.substr (start, end == std::string::npos ? std::string::npos : end - start);
            if (std::find (expected.begin(), expected.end(), where) == expected.end())
                ADD_FAILURE() << "JUCE Assertion failure in " << where;
        }
    }

    AssertionWatch (const AssertionWatch&) = delete;
    AssertionWatch& operator= (const AssertionWatch&) = delete;

private:
    std::vector<std::string> expected;
    std::FILE* capture = nullptr;
    int saved = -1;
};

/** A parameter's legal values: `count` choices, or `start` + k x `step` up to `end`. In host order. */
struct LegalValues
{
    const char* id;
    int count;  ///< choices (a switch has 2); 0 for a continuous parameter
    double start, end, step;
};

constexpr LegalValues legalValues[] = {
    { "length", 6, 0, 0, 0 },       { "startRate", 5, 0, 0, 0 },    { "endRate", 4, 0, 0, 0 },
    { "motion", 3, 0, 0, 0 },       { "trigger", 2, 0, 0, 0 },      { "pumpRate", 4, 0, 0, 0 },
    { "filterType", 2, 0, 0, 0 },   { "snareType", 7, 0, 0, 0 },    { "keyTrack", 2, 0, 0, 0 },
    { "mono", 2, 0, 0, 0 },         { "curve", 0, -100, 100, 1 },   { "startLevel", 0, -36, 0, 0.1 },
    { "pitchRise", 0, -24, 24, 1 }, { "filterRise", 0, -100, 100, 1 }, { "space", 0, 0, 100, 1 },
    { "width", 0, 0, 100, 1 },      { "tune", 0, -12, 12, 0.1 },    { "colour", 0, -100, 100, 1 },
    { "snap", 0, 0, 100, 1 },       { "decay", 0, 40, 800, 1 },     { "decayFollow", 0, 0, 100, 1 },
    { "humanise", 0, 0, 100, 1 },   { "output", 0, -24, 24, 0.1 },  { "limiter", 0, 0, 24, 0.1 },
    { "pumpDepth", 0, 0, 100, 1 },  { "pumpPunch", 0, 0, 40, 1 },   { "fills", 0, 0, 100, 1 },
    { "skips", 0, 0, 100, 1 },      { "variation", 0, 1, 32, 1 },   { "altLevel", 0, -24, 0, 0.1 },
};
constexpr int ownParameters = 30;

/** True when a saved plain value is one of the parameter's legal values. */
inline bool isLegal (const LegalValues& legal, double value)
{
    if (! std::isfinite (value))
        return false;
    if (legal.count > 0)
        return value >= 0 && value <= legal.count - 1 && value == std::floor (value);
    const double steps = (value - legal.start) / legal.step;
    return value >= legal.start - 1.0e-4 && value <= legal.end + 1.0e-4 && std::abs (steps - std::round (steps)) < 1.0e-3;
}

inline juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

inline void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace hostile
