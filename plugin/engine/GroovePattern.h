#pragma once

#include <cstdint>

/** The groove settings a build runs with: they thin out, accent and decorate the main hits.

    The starting values are neutral: no fills, no skips, every hit at full level, pattern 1.
*/
struct GrooveSettings
{
    float fills = 0.0f;    ///< strength of the fill decision, 0 to 1
    float skips = 0.0f;    ///< strength of the skip decision, 0 to 1
    float altGain = 1.0f;  ///< linear level of every odd-numbered main hit
    int variation = 1;     ///< pattern number, 1 to 32
};
