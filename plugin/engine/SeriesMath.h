#pragma once

#include <cstdint>
#include <cstring>

/** The exponential that the limiter's knee works out on every sample it shapes, as plain
    arithmetic rather than a library call: it inlines, and it runs on vectors of doubles as well
    as on doubles, so that a block's knee is worked out two samples at a time in the baseline
    x86-64 instructions.

    Each function is a template over `Real`, a double or a `TwoDoubles`; both give the same
    result for the same input, bit for bit, since they take the same operations in the same order.
*/
namespace SeriesMath
{
/** Two doubles side by side (GCC and Clang vector extensions), and their bits. */
using TwoDoubles = double __attribute__ ((vector_size (16)));
using TwoWords = std::uint64_t __attribute__ ((vector_size (16)));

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

inline TwoWords bitsOf (TwoDoubles x) noexcept { return (TwoWords) x; }
inline TwoDoubles fromBits (TwoWords bits) noexcept { return (TwoDoubles) bits; }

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

} // namespace SeriesMath
