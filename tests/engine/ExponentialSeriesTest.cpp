#include "engine/ExponentialSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
long long ulpsApart (double a, double b)
{
    std::int64_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return std::llabs (x - y);
}

TEST (ExponentialSeries, Exp2IsWithinFourUlpsOfTheLibrarys)
{
    // Around 0 (the interval's exponents of a few octaves), at the half-way points where the
    // rounding to a whole power changes sides, and out to the ends of the range.
    int compared = 0;
    long long worst = 0;
    for (const auto& [from, to] : { std::pair { -8.0, 8.0 }, std::pair { -1022.0, 1023.0 } })
        for (int i = 0; i <= 100000; ++i)
        {
            const double v = from + (to - from) * i / 100000.0;
            worst = std::max (worst, ulpsApart (ExponentialSeries::exp2 (v), std::exp2 (v)));
            ++compared;
        }

    for (int k = -20; k <= 20; ++k)
        for (const double nudge : { -1.0e-12, 0.0, 1.0e-12 })
            worst = std::max (worst, ulpsApart (ExponentialSeries::exp2 (k + 0.5 + nudge), std::exp2 (k + 0.5 + nudge)));

    EXPECT_EQ (ExponentialSeries::exp2 (0.0), 1.0);
    EXPECT_EQ (ExponentialSeries::exp2 (-3.0), 0.125);
    EXPECT_EQ (ExponentialSeries::exp2 (-5000.0), std::ldexp (1.0, -1022));  // held at the range's end
    EXPECT_GT (compared, 200000);
    EXPECT_LE (worst, 4);
}
} // namespace
