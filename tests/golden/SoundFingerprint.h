#pragma once

#include "GoldenFiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

/** What a state sounds like, as text a reviewer can read in a diff: the note that was
    played, the sample on which every hit was triggered, and the peak and RMS of each 10 ms
    window of both channels.

    Tolerance. Hit samples and the render's settings compare exactly; the window figures
    within windowTolerance, 1e-4 of full scale. Measured on this machine over every golden
    state (GoldenSound.TheEnginesOtherPathsStayWithinTheTolerance): the per-sample voice loop,
    with the C library's sine and plain sums, against the block renderer, with its own sine
    polynomial and SIMD sums, together with the limiter's baseline build against its AVX2
    build, differ by about 1e-7 in any figure, and by 1.9e-5 in "extreme-highest", where
    48 dB of output gain and drive into the limiter magnify every rounding. The speed work
    keeps the output within 1e-5 per sample, which moves no window figure by more, and
    another platform's mathematics library (sines, powers, exponentials, tangents) rounds
    differently by the same order as the sine polynomial does. So 1e-4 holds all of those
    with a margin of five at the worst state, while a moved constant moves figures by far
    more: the "909" body's first tone at 184 Hz instead of 185 Hz moves them by up to 0.024.
*/
namespace golden
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr double tempo = 140.0;
/** 10 ms at 48 kHz. */
inline constexpr int windowSamples = 480;
/** The in-process render's seed for the one random generator. */
inline constexpr juce::int64 randomSeed = 1;
/** Ringing after the note's end that the render keeps: the reverb and the longest decays. */
inline constexpr double tailSeconds = 1.0;
inline constexpr double windowTolerance = 1.0e-4;
/** Figures are written with six decimals, well inside the tolerance. */
inline constexpr int decimals = 6;

struct Window
{
    double leftPeak = 0.0, leftRms = 0.0, rightPeak = 0.0, rightRms = 0.0;
};

struct Hit
{
    juce::int64 sample = 0;  ///< from the first sample rendered
    double level = 0.0;      ///< the timeline's level for it (1 main, the alternate gain, 0.56 a fill)
};

struct SoundFingerprint
{
    // The render: a note-on at sample 0, a note-off at noteOffSample, numSamples in all.
    int note = 60;
    int velocity = 100;
    juce::int64 noteOffSample = 0;
    juce::int64 numSamples = 0;
    juce::String sample;  ///< "none", "loaded" or "missing": the processor's sample after the restore

    std::vector<Hit> hits;
    std::vector<Window> windows;

    void takeWindows (const std::vector<float>& left, const std::vector<float>& right)
    {
        windows.clear();
        for (size_t start = 0; start + (size_t) windowSamples <= left.size(); start += (size_t) windowSamples)
        {
            Window w;
            double leftSquares = 0.0, rightSquares = 0.0;
            for (size_t i = start; i < start + (size_t) windowSamples; ++i)
            {
                w.leftPeak = std::max (w.leftPeak, (double) std::abs (left[i]));
                w.rightPeak = std::max (w.rightPeak, (double) std::abs (right[i]));
                leftSquares += (double) left[i] * (double) left[i];
                rightSquares += (double) right[i] * (double) right[i];
            }
            w.leftRms = std::sqrt (leftSquares / windowSamples);
            w.rightRms = std::sqrt (rightSquares / windowSamples);
            windows.push_back (w);
        }
    }

    juce::String renderLine() const
    {
        return "render note " + juce::String (note) + " velocity " + juce::String (velocity) + " on 0 off "
             + juce::String (noteOffSample) + " samples " + juce::String (numSamples);
    }

    juce::String toText (const juce::String& stateName) const
    {
        juce::String text;
        text << "# Kestrove: what the golden state \"" << stateName << "\" sounds like.\n"
             << "# Rendered from the blob the framework hands the processor, at 48000 Hz in blocks of 512,\n"
             << "# 140 BPM, random seed 1. Hits: trigger sample (from the first sample rendered) and level.\n"
             << "# Windows: 10 ms (480 samples); left peak, left RMS, right peak, right RMS.\n"
             << "# Window figures compare within 0.0001, everything else exactly (tests/golden/SoundFingerprint.h).\n"
             << renderLine() << "\n"
             << "sample " << sample << "\n"
             << "hits " << (int) hits.size() << "\n";
        for (const auto& hit : hits)
            text << "hit " << juce::String (hit.sample) << " " << fixed (hit.level, decimals) << "\n";
        text << "windows " << (int) windows.size() << "\n";
        for (size_t i = 0; i < windows.size(); ++i)
        {
            const auto& w = windows[i];
            text << juce::String ((int) i) << " " << fixed (w.leftPeak, decimals) << " " << fixed (w.leftRms, decimals) << " "
                 << fixed (w.rightPeak, decimals) << " " << fixed (w.rightRms, decimals) << "\n";
        }
        return text;
    }

    /** Reads a fingerprint written by toText(); false for a file that is not one. */
    bool fromLines (const juce::StringArray& lines)
    {
        hits.clear();
        windows.clear();
        bool haveRender = false;

        for (const auto& line : lines)
        {
            if (line.startsWith ("#") || line.trim().isEmpty())
                continue;

            auto tokens = juce::StringArray::fromTokens (line, " ", "");
            tokens.removeEmptyStrings();

            if (tokens[0] == "render" && tokens.size() == 11)
            {
                note = tokens[2].getIntValue();
                velocity = tokens[4].getIntValue();
                noteOffSample = tokens[8].getLargeIntValue();
                numSamples = tokens[10].getLargeIntValue();
                haveRender = true;
            }
            else if (tokens[0] == "sample" && tokens.size() == 2)
                sample = tokens[1];
            else if (tokens[0] == "hit" && tokens.size() == 3)
                hits.push_back ({ tokens[1].getLargeIntValue(), tokens[2].getDoubleValue() });
            else if (tokens[0] == "hits" || tokens[0] == "windows")
                continue;
            else if (tokens.size() == 5 && tokens[0].containsOnly ("0123456789"))
                windows.push_back ({ tokens[1].getDoubleValue(), tokens[2].getDoubleValue(),
                                     tokens[3].getDoubleValue(), tokens[4].getDoubleValue() });
            else
                return false;
        }
        return haveRender;
    }
};

inline juce::String describeWindow (const Window& w)
{
    return "L peak " + fixed (w.leftPeak, decimals) + " rms " + fixed (w.leftRms, decimals)
         + ", R peak " + fixed (w.rightPeak, decimals) + " rms " + fixed (w.rightRms, decimals);
}

/** The largest difference of any window figure. */
inline double largestDifference (const Window& a, const Window& b)
{
    return std::max ({ std::abs (a.leftPeak - b.leftPeak), std::abs (a.leftRms - b.leftRms),
                       std::abs (a.rightPeak - b.rightPeak), std::abs (a.rightRms - b.rightRms) });
}

/** Empty when `actual` matches `expected`; otherwise what differs first, with its figures. */
inline juce::String compare (const SoundFingerprint& expected, const SoundFingerprint& actual, bool withHits = true)
{
    if (expected.renderLine() != actual.renderLine())
        return "the render differs: golden \"" + expected.renderLine() + "\", now \"" + actual.renderLine() + "\"";

    if (expected.sample != actual.sample)
        return "the sample is " + actual.sample + ", golden " + expected.sample;

    if (withHits)
    {
        const auto common = std::min (expected.hits.size(), actual.hits.size());
        for (size_t i = 0; i < common; ++i)
            if (expected.hits[i].sample != actual.hits[i].sample
                || std::abs (expected.hits[i].level - actual.hits[i].level) > windowTolerance)
                return "hit " + juce::String ((int) i) + " at sample " + juce::String (actual.hits[i].sample) + " level "
                     + fixed (actual.hits[i].level, decimals) + ", golden at sample " + juce::String (expected.hits[i].sample)
                     + " level " + fixed (expected.hits[i].level, decimals);

        if (expected.hits.size() != actual.hits.size())
            return juce::String ((int) actual.hits.size()) + " hits, golden " + juce::String ((int) expected.hits.size());
    }

    if (expected.windows.size() != actual.windows.size())
        return juce::String ((int) actual.windows.size()) + " windows, golden " + juce::String ((int) expected.windows.size());

    for (size_t i = 0; i < expected.windows.size(); ++i)
    {
        if (largestDifference (expected.windows[i], actual.windows[i]) <= windowTolerance)
            continue;

        int differing = 0;
        double largest = 0.0;
        for (size_t j = i; j < expected.windows.size(); ++j)
        {
            const auto difference = largestDifference (expected.windows[j], actual.windows[j]);
            differing += difference > windowTolerance ? 1 : 0;
            largest = std::max (largest, difference);
        }

        return "window " + juce::String ((int) i) + " (" + fixed ((double) i * windowSamples / sampleRate, 2) + " s): "
             + describeWindow (actual.windows[i]) + "; golden " + describeWindow (expected.windows[i])
             + " (" + juce::String (differing) + " windows differ by more than " + juce::String (windowTolerance)
             + ", by up to " + fixed (largest, decimals) + ")";
    }

    return {};
}
} // namespace golden
