#pragma once

// Marks a hot loop's function to be built twice on x86, for plain x86-64 and for AVX2, the
// copy being picked for the processor when the program loads. The options name no fused
// multiply-add, so both copies round every operation alike and give the same results.
//
// The thread sanitizer instruments the picker itself, which runs while the program is being
// loaded, before the sanitizer's runtime exists; its builds keep the plain copy only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVANET_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOLVANET_THREAD_SANITIZER 1
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))                  \
    && ! defined(TOLVANET_THREAD_SANITIZER)
#define TOLVANET_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define TOLVANET_VECTOR_CLONES
#endif
