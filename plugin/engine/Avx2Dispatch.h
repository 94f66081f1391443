#pragma once

/** A few of the engine's per-sample loops (the Smooth build's intervals, the limiter's knee)
    are built twice: for the baseline x86-64 instructions (SSE2), which any machine has, and
    between KESTROVE_AVX2_BEGIN and KESTROVE_AVX2_END for AVX2, which processorHasAvx2() picks
    at run time. Only AVX2 itself is enabled there, not FMA, whose fused rounding would differ:
    both builds give the same bits.
*/
// Vectors of 32 bytes pass only between always-inline functions, which end up inside the AVX2
// builds, so how they would be passed between functions built without AVX does not arise: the
// compilers' note about that ABI is silenced for the files that include this one.
#if defined(__clang__)
 #pragma clang diagnostic ignored "-Wunknown-warning-option"
 #pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__x86_64__) || defined(__i386__)
 #define KESTROVE_HAVE_AVX2_BUILD 1
 #if defined(__clang__)
  #define KESTROVE_AVX2_BEGIN _Pragma ("clang attribute push (__attribute__ ((target (\"avx2\"))), apply_to = function)")
  #define KESTROVE_AVX2_END _Pragma ("clang attribute pop")
 #else
  #define KESTROVE_AVX2_BEGIN _Pragma ("GCC push_options") _Pragma ("GCC target (\"avx2\")")
  #define KESTROVE_AVX2_END _Pragma ("GCC pop_options")
 #endif
#else
 #define KESTROVE_HAVE_AVX2_BUILD 0
 #define KESTROVE_AVX2_BEGIN
 #define KESTROVE_AVX2_END
#endif

/** Whether this processor runs AVX2 (asked once). */
inline bool processorHasAvx2() noexcept
{
   #if KESTROVE_HAVE_AVX2_BUILD
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
   #else
    return false;
   #endif
}
