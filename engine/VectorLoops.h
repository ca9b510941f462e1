#pragma once

#include "engine/InstructionSet.h"

// Defines a hot loop's function, whose body follows the macro, twice on x86-64: once for the
// baseline and once for AVX2, the call taking the copy that the engine's instruction set names.
// The body is written once and inlined into each copy, which the compiler then vectorises for
// that copy's instruction set. The options name no fused multiply-add, so both copies round
// every operation alike and give the same results.
//
//     TOLVANET_VECTOR_LOOP (void, scale, (float* x, float s, int n), (x, s, n))
//     {
//         for (int i = 0; i < n; ++i)
//             x[i] *= s;
//     }
//
// The macro defines four functions named after the loop: use it in an unnamed namespace.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANET_VECTOR_LOOP(result, name, parameters, arguments)                                            \
    [[gnu::always_inline]] inline result name##Body parameters;                                              \
    [[gnu::target ("avx2")]] result name##Avx2 parameters                                                    \
    {                                                                                                        \
        return name##Body arguments;                                                                         \
    }                                                                                                        \
    result name##Baseline parameters                                                                         \
    {                                                                                                        \
        return name##Body arguments;                                                                         \
    }                                                                                                        \
    result name parameters                                                                                   \
    {                                                                                                        \
        if (::tolvanet::engineRunsAvx2())                                                                    \
            return name##Avx2 arguments;                                                                     \
        return name##Baseline arguments;                                                                     \
    }                                                                                                        \
    [[gnu::always_inline]] inline result name##Body parameters
#else
#define TOLVANET_VECTOR_LOOP(result, name, parameters, arguments) result name parameters
#endif
