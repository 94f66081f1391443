#pragma once

#include <cstdint>
#include <cstring>

/** True when every sample is zero (of either sign); a NaN is not silence. Reads the samples'
    bits, so that the test vectorises. */
inline bool isSilent (const float* samples, int count) noexcept
{
    std::uint32_t magnitudeBits = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        magnitudeBits |= bits & 0x7fffffffu;
    }

    return magnitudeBits == 0;
}
