// Compiled for AVX-512F; runs only where the engine's instruction set is avx512f.
#include "engine/VectorMathsKernels.h"

#if defined(__x86_64__)
#include <sleef.h>

namespace tolvanet::vectormaths::kernels
{

namespace
{
// Sixteen floats per vector, loaded and stored unaligned, so the callers' arrays need no
// particular alignment.
struct Lanes
{
    using Vector = __m512;
    static constexpr int width = 16;
    static Vector load (const float* p) { return _mm512_loadu_ps (p); }
    static void store (float* p, Vector v) { _mm512_storeu_ps (p, v); }
};
} // namespace

void amplitudesToDbAvx512 (const float* amplitude, float* db, int num)
{
    const __m512 twenty = _mm512_set1_ps (20.0f);
    // Tail lanes past num are padded with 1, whose log is 0, so the padding computes an ordinary
    // value before it is discarded.
    forEachVector<Lanes> (amplitude, db, num, 1.0f,
                          [twenty] (__m512 x)
                          { return _mm512_mul_ps (twenty, Sleef_log10f16_u10avx512f (x)); });
}

void dbToGainsAvx512 (const float* db, float* gain, int num)
{
    const __m512 one = _mm512_set1_ps (1.0f);
    const __m512 scale = _mm512_set1_ps (0.05f);
    // Padding 0 gives exp10 (0) = 1 in the unused lanes; for example x = -6 gives exp10 (-0.3),
    // about 0.501.
    forEachVector<Lanes> (db, gain, num, 0.0f,
                          [=] (__m512 x)
                          {
                              // Ordered equality: -0 also sets the bit, while NaN does not and
                              // goes through exp10.
                              const __mmask16 unity = _mm512_cmp_ps_mask (x, _mm512_setzero_ps(), _CMP_EQ_OQ);
                              const __m512 g = Sleef_exp10f16_u10avx512f (_mm512_mul_ps (x, scale));
                              return _mm512_mask_blend_ps (unity, g, one);
                          });
}

} // namespace tolvanet::vectormaths::kernels
#endif
