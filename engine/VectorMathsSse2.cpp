// Compiled for the x86-64 baseline, SSE2, which every x86-64 processor has.
#include "engine/VectorMathsKernels.h"

#if defined(__x86_64__)
#include <sleef.h>

namespace tolvanet::vectormaths::kernels
{

namespace
{
// Four floats per vector, loaded and stored unaligned.
struct Lanes
{
    using Vector = __m128;
    static constexpr int width = 4;
    static Vector load (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, Vector v) { _mm_storeu_ps (p, v); }
};
} // namespace

void amplitudesToDbSse2 (const float* amplitude, float* db, int num)
{
    const __m128 twenty = _mm_set1_ps (20.0f);
    forEachVector<Lanes> (amplitude, db, num, 1.0f,
                          [twenty] (__m128 x) { return _mm_mul_ps (twenty, Sleef_log10f4_u10sse2 (x)); });
}

void dbToGainsSse2 (const float* db, float* gain, int num)
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 scale = _mm_set1_ps (0.05f);
    // Padding 0 makes the unused tail lanes compute exp10 (0) = 1 before they are discarded.
    forEachVector<Lanes> (db, gain, num, 0.0f,
                          [=] (__m128 x)
                          {
                              // Each lane is all ones where x equals 0 (including -0) and all
                              // zeros otherwise, NaN included.
                              const __m128 unity = _mm_cmpeq_ps (x, _mm_setzero_ps());
                              const __m128 g = Sleef_exp10f4_u10sse2 (_mm_mul_ps (x, scale));
                              // A bitwise select, because SSE2 has no blend instruction: for x = 0
                              // the mask keeps 1 and clears g, and elsewhere it keeps g.
                              return _mm_or_ps (_mm_and_ps (unity, one), _mm_andnot_ps (unity, g));
                          });
}

} // namespace tolvanet::vectormaths::kernels
#endif
