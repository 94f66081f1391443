// The same sound from the Linux and the Windows build: the default build and one build per
// synthesised snare type, rendered in-process with a fixed seed, agree sample by sample with
// the other system's renders within 1e-4. The C libraries' maths functions (sin, exp, tanh, pow)
// may round differently, so the bits need not be equal; the largest difference is printed.

#include "BlockProcessingRig.h"
#include "support/CrossPlatformResults.h"

#include <iostream>

namespace
{
constexpr double agreement = 1.0e-4;        ///< largest difference allowed between the systems
constexpr double buildSeconds = 32.0 * 60.0 / 140.0;  ///< the default 8-bar build at the 140 BPM fallback
constexpr double tailSeconds = 3.0;
constexpr double snareTypeSeconds = 4.0;    ///< the first bars of each snare type's build

struct NamedRender
{
    juce::String name;
    int snareType;      ///< -1: the default build as it is
    double seconds;
};

const std::vector<NamedRender>& renders()
{
    static const std::vector<NamedRender> all {
        { "default-build", -1, buildSeconds + tailSeconds },
        { "snare-909", 0, snareTypeSeconds },
        { "snare-808", 1, snareTypeSeconds },
        { "snare-trance-noise", 2, snareTypeSeconds },
        { "snare-clap", 3, snareTypeSeconds },
        { "snare-rim", 4, snareTypeSeconds },
        { "snare-snare-and-clap", 5, snareTypeSeconds },
    };
    return all;
}

juce::MemoryBlock render (const NamedRender& what)
{
    blockrig::ProcessorRig rig;  // seeds the generator with 1
    if (what.snareType >= 0)
        rig.set ("snareType", (float) what.snareType);

    const auto total = (juce::int64) std::llround (what.seconds * blockrig::sampleRate);
    const auto release = (juce::int64) std::llround (std::min (what.seconds, buildSeconds) * blockrig::sampleRate);
    const auto audio = rig.run (total, { blockrig::noteOn (0, 60, 110), blockrig::noteOff (release) });
    return crossplatform::toBlock (audio.left, audio.right);
}
} // namespace

TEST (CrossPlatformSound, FixedSeedRendersAgreeWithTheOtherSystem)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> ours;
    for (const auto& what : renders())
    {
        ours.emplace_back (what.name, render (what));
        ASSERT_TRUE (crossplatform::writeResult (what.name + ".f32", ours.back().second)) << what.name;
    }

    for (const auto& [name, audio] : ours)
    {
        CROSS_PLATFORM_OTHER_RESULT (theirs, name + ".f32");
        const auto difference = crossplatform::maxAbsDifference (audio, *theirs);
        std::cout << name << ": largest difference from the " << crossplatform::otherSystem() << " render "
                  << difference << std::endl;
        EXPECT_LE (difference, agreement) << name;
    }
}
