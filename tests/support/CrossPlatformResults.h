#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

/** Results that the Linux and the Windows test runs leave for each other, so that each can
    check that the two builds agree: renders (raw 32-bit floats, left then right) and saved
    states, in KESTROVE_CROSS_PLATFORM_DIR/linux and .../windows (the Linux tree's folder; the
    Windows programs reach it through Wine's Z: drive).

    ./test.sh --windows clears the folder, runs these tests in the Linux tree (which writes the
    Linux results), then the Windows programs under Wine (which need the Linux results and
    write their own), then these tests in the Linux tree once more (which then read the Windows
    results back). In the Linux suite alone there are no Windows results yet, and the
    comparisons with them are skipped with that reason. */
namespace crossplatform
{
inline juce::String thisSystem()
{
   #if JUCE_WINDOWS
    return "windows";
   #else
    return "linux";
   #endif
}

inline juce::String otherSystem() { return thisSystem() == "linux" ? "windows" : "linux"; }

inline juce::File resultFile (const juce::String& system, const juce::String& name)
{
    return juce::File (KESTROVE_CROSS_PLATFORM_DIR).getChildFile (system).getChildFile (name);
}

/** Writes this system's result; the folder is created. */
inline bool writeResult (const juce::String& name, const juce::MemoryBlock& data)
{
    const auto file = resultFile (thisSystem(), name);
    for (int attempt = 0; attempt < 5 && ! file.getParentDirectory().isDirectory(); ++attempt)
        file.getParentDirectory().createDirectory();  // parallel test processes may race here
    return file.replaceWithData (data.getData(), data.getSize());
}

/** The other system's result, or nothing when that system's run has not left it. */
inline std::optional<juce::MemoryBlock> otherResult (const juce::String& name)
{
    const auto file = resultFile (otherSystem(), name);
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return std::nullopt;
    return data;
}

/** Why a comparison cannot run yet; empty when the other result is needed and must be there. */
inline juce::String missingReason (const juce::String& name)
{
    return "no " + otherSystem() + " result " + resultFile (otherSystem(), name).getFullPathName()
         + (thisSystem() == "linux" ? " yet: ./test.sh --windows makes it" : ": the Linux run must come first (./test.sh --windows does that)");
}

inline juce::MemoryBlock toBlock (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::MemoryBlock block;
    block.append (left.data(), left.size() * sizeof (float));
    block.append (right.data(), right.size() * sizeof (float));
    return block;
}

/** The largest difference between two renders of the same length; infinity when they differ in length. */
inline double maxAbsDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    if (a.getSize() != b.getSize())
        return std::numeric_limits<double>::infinity();

    const auto* x = static_cast<const float*> (a.getData());
    const auto* y = static_cast<const float*> (b.getData());
    double largest = 0.0;
    for (size_t i = 0; i < a.getSize() / sizeof (float); ++i)
        largest = std::max (largest, std::abs ((double) x[i] - (double) y[i]));
    return largest;
}
} // namespace crossplatform

/** Skips (on Linux, before a Windows run) or fails (on Windows) when the other result is missing. */
#define CROSS_PLATFORM_OTHER_RESULT(variable, name)                                   \
    const auto variable = crossplatform::otherResult (name);                          \
    if (! variable.has_value())                                                       \
    {                                                                                 \
        if (crossplatform::thisSystem() == "linux")                                   \
            GTEST_SKIP() << crossplatform::missingReason (name);                      \
        FAIL() << crossplatform::missingReason (name);                                \
    }
