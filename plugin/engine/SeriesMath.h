#pragma once

#include "Avx2Dispatch.h"

#include <cstdint>
#include <cstring>

/** Exponentials and logarithms that the engine works out on every sample (the limiter's knee,
    the Smooth build's interval), as plain arithmetic rather than library calls: they inline,
    and they run on vectors of doubles as well as on doubles, so that a block's worth is worked
    out two or four at a time.

    Each function is a template over `Real`, a double or a `TwoDoubles`; both give the same
    result for the same input, bit for bit, since they take the same operations in the same order.
*/
namespace SeriesMath
{
/** Two and four doubles side by side (GCC and Clang vector extensions), and their bits. */
using TwoDoubles = double __attribute__ ((vector_size (16)));
using TwoWords = std::uint64_t __attribute__ ((vector_size (16)));
using FourDoubles = double __attribute__ ((vector_size (32)));
using FourWords = std::uint64_t __attribute__ ((vector_size (32)));

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

inline double fromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

[[gnu::always_inline]] inline TwoWords bitsOf (TwoDoubles x) noexcept { return (TwoWords) x; }
[[gnu::always_inline]] inline TwoDoubles fromBits (TwoWords bits) noexcept { return (TwoDoubles) bits; }
[[gnu::always_inline]] inline FourWords bitsOf (FourDoubles x) noexcept { return (FourWords) x; }
[[gnu::always_inline]] inline FourDoubles fromBits (FourWords bits) noexcept { return (FourDoubles) bits; }

/** exp (r) for |r| <= ln 2 / 2 by its Taylor series to r^12, whose remainder there is below
    2e-16. The terms are gathered in pairs and then by powers of r^2 (Estrin's scheme) rather
    than nested one inside the next, so that the additions do not wait on each other in one
    long chain. */
template <typename Real>
[[gnu::always_inline]] inline Real expNearZero (Real r) noexcept
{
    const Real r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const Real terms01 = 1.0 + r, terms23 = 1.0 / 2 + r * (1.0 / 6);
    const Real terms45 = 1.0 / 24 + r * (1.0 / 120), terms67 = 1.0 / 720 + r * (1.0 / 5040);
    const Real terms89 = 1.0 / 40320 + r * (1.0 / 362880), terms1011 = 1.0 / 3628800 + r * (1.0 / 39916800);
    const Real terms12 = Real {} + 1.0 / 479001600;

    const Real to3 = terms01 + r2 * terms23, to7 = terms45 + r2 * terms67, to11 = terms89 + r2 * terms1011;
    return (to3 + r4 * to7) + r8 * (to11 + r4 * terms12);
}

/** Adding and taking off 1.5 x 2^52 rounds a double below 2^51 to a whole number, and leaves
    that number in the low bits of the sum, in two's complement. */
constexpr double roundingShift = 0x1.8p52;

/** 2^k from the low bits of (k + roundingShift), for k from -1022 to 1023. */
template <typename Real>
[[gnu::always_inline]] inline Real powerOfTwoFromShifted (Real shifted) noexcept
{
    return fromBits ((bitsOf (shifted) + 1023) << 52);  // k + 1023 is the biased exponent
}

/** 2^v, within four ulps of std::exp2 (a relative 1e-15), for v from -1022 to 1023; v below
    that gives 2^-1022 (a relative 2e-308 from 0), v above it 2^1023. */
template <typename Real>
[[gnu::always_inline]] inline Real exp2 (Real v) noexcept
{
    constexpr double lowest = -1022.0, highest = 1023.0;
    constexpr double ln2 = 0.6931471805599453;

    v = v < lowest ? Real {} + lowest : v;
    v = v > highest ? Real {} + highest : v;
    const Real shifted = v + roundingShift;
    const Real k = shifted - roundingShift;
    const Real f = v - k;  // exact: within a half of v
    return expNearZero (f * ln2) * powerOfTwoFromShifted (shifted);
}

/** log2 x, within a few units of 1e-16 of std::log2 (relatively, or absolutely near x = 1),
    for positive normal x; smaller x is taken as the smallest normal double (log2 -1022).

    x = m 2^e with m within sqrt 2 of 1; ln m = 2 atanh s with s = (m - 1) / (m + 1), at most
    0.172, by its series to s^23, whose remainder is below 1e-18. */
template <typename Real>
[[gnu::always_inline]] inline Real log2 (Real x) noexcept
{
    constexpr double smallestNormal = 0x1p-1022;
    constexpr double log2e = 1.4426950408889634;
    constexpr double log2eLow = 2.0355273740931033e-17;  // log2 e less log2e
    constexpr std::uint64_t mantissaBits = 0xfffffffffffffull;
    constexpr std::uint64_t oneBits = 0x3ff0000000000000ull;
    constexpr std::uint64_t sqrt2Mantissa = 0x6a09e667f3bcdull;  // sqrt 2's fraction bits
    constexpr std::uint64_t twoTo52Bits = 0x4330000000000000ull;
    constexpr double twoTo52 = 0x1p52;

    x = x < smallestNormal ? Real {} + smallestNormal : x;

    // The biased exponent as a double, exactly: its bits under those of 2^52, less 2^52.
    const auto bits = bitsOf (x);
    const Real biased = fromBits ((bits >> 52) | twoTo52Bits) - twoTo52;

    // m in [1, 2) from the fraction bits, halved when above sqrt 2 (the exponent then one more).
    const auto fraction = bits & mantissaBits;
    const auto above = fraction > sqrt2Mantissa;
    const Real mantissa = fromBits (fraction | oneBits);
    const Real m = above ? mantissa * 0.5 : mantissa;
    const Real e = (biased - 1023.0) + (above ? Real {} + 1.0 : Real {});

    const Real s = (m - 1.0) / (m + 1.0);
    const Real z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    // 1 + z/3 + z^2/5 + ... + z^11/23, gathered as exp's series is.
    const Real to1 = 1.0 + z * (1.0 / 3), to3 = 1.0 / 5 + z * (1.0 / 7);
    const Real to5 = 1.0 / 9 + z * (1.0 / 11), to7 = 1.0 / 13 + z * (1.0 / 15);
    const Real to9 = 1.0 / 17 + z * (1.0 / 19), to11 = 1.0 / 21 + z * (1.0 / 23);
    const Real series = ((to1 + z2 * to3) + z4 * (to5 + z2 * to7)) + z8 * (to9 + z2 * to11);

    // ln m / ln 2 = 2 s series log2 e, with log2 e in two parts so that its rounding is not
    // multiplied into the result.
    const Real lnM = (s + s) * series;
    return e + (lnM * log2e + lnM * log2eLow);
}

} // namespace SeriesMath
