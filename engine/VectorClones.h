#pragma once

// Marks a hot loop's function to be built twice on x86, for plain x86-64 and for AVX2, the
// copy being picked for the processor when the program loads. The options name no fused
// multiply-add, so both copies round every operation alike and give the same results.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANET_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define TOLVANET_VECTOR_CLONES
#endif
