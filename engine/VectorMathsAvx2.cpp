// Compiled for AVX2; runs only where the engine's instruction set is avx2 or wider. The maths
// library's code for AVX2 also uses fused multiply-adds, which that instruction set includes.
#include "engine/VectorMathsKernels.h"

#if defined(__x86_64__)
#include <sleef.h>

namespace tolvanet::vectormaths::kernels
{

namespace
{
struct Lanes
{
    using Vector = __m256;
    static constexpr int width = 8;
    static Vector load (const float* p) { return _mm256_loadu_ps (p); }
    static void store (float* p, Vector v) { _mm256_storeu_ps (p, v); }
};
} // namespace

void amplitudesToDbAvx2 (const float* amplitude, float* db, int num)
{
    const __m256 twenty = _mm256_set1_ps (20.0f);
    forEachVector<Lanes> (amplitude, db, num, 1.0f,
                          [twenty] (__m256 x) { return _mm256_mul_ps (twenty, Sleef_log10f8_u10avx2 (x)); });
}

void dbToGainsAvx2 (const float* db, float* gain, int num)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 scale = _mm256_set1_ps (0.05f);
    forEachVector<Lanes> (db, gain, num, 0.0f,
                          [=] (__m256 x)
                          {
                              const __m256 unity = _mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_EQ_OQ);
                              const __m256 g = Sleef_exp10f8_u10avx2 (_mm256_mul_ps (x, scale));
                              return _mm256_blendv_ps (g, one, unity);
                          });
}

} // namespace tolvanet::vectormaths::kernels
#endif
