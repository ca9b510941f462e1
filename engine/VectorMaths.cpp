#include "engine/VectorMaths.h"
#include "engine/VectorMathsKernels.h"

#include <sleef.h>

namespace tolvanet::vectormaths
{

#if defined(__x86_64__) || defined(__i386__)
namespace kernels
{

namespace
{
// Every x86-64 processor has SSE2; the library picks SSE2, SSE4.1 or AVX2 code of this width.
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
                          [twenty] (__m128 x) { return _mm_mul_ps (twenty, Sleef_log10f4_u10 (x)); });
}

void dbToGainsSse2 (const float* db, float* gain, int num)
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 scale = _mm_set1_ps (0.05f);
    forEachVector<Lanes> (db, gain, num, 0.0f,
                          [=] (__m128 x)
                          {
                              const __m128 unity = _mm_cmpeq_ps (x, _mm_setzero_ps());
                              const __m128 g = Sleef_exp10f4_u10 (_mm_mul_ps (x, scale));
                              return _mm_or_ps (_mm_and_ps (unity, one), _mm_andnot_ps (unity, g));
                          });
}

} // namespace kernels
#endif

namespace
{
#if ! (defined(__x86_64__) || defined(__i386__))
void amplitudesToDbScalar (const float* amplitude, float* db, int num)
{
    for (int i = 0; i < num; ++i)
        db[i] = 20.0f * Sleef_log10f_u10 (amplitude[i]);
}

void dbToGainsScalar (const float* db, float* gain, int num)
{
    for (int i = 0; i < num; ++i)
        gain[i] = db[i] == 0.0f ? 1.0f : Sleef_exp10f_u10 (db[i] * 0.05f);
}
#endif

struct Kernels
{
    void (*amplitudesToDb) (const float*, float*, int);
    void (*dbToGains) (const float*, float*, int);
    const char* name;
};

Kernels chooseKernels()
{
#if defined(__x86_64__) || defined(__i386__)
    // This may run before any other static constructor, when the compiler's record of the
    // processor's features is not filled in yet.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        return { kernels::amplitudesToDbAvx512, kernels::dbToGainsAvx512, "avx512f" };
    if (__builtin_cpu_supports ("avx"))
        return { kernels::amplitudesToDbAvx, kernels::dbToGainsAvx, "avx" };
    return { kernels::amplitudesToDbSse2, kernels::dbToGainsSse2, "sse2" };
#else
    return { amplitudesToDbScalar, dbToGainsScalar, "scalar" };
#endif
}

// Chosen while the program starts, so that no audio thread ever waits on the first choice.
const Kernels chosen = chooseKernels();
} // namespace

void amplitudesToDb (const float* amplitude, float* db, int num)
{
    chosen.amplitudesToDb (amplitude, db, num);
}

void dbToGains (const float* db, float* gain, int num)
{
    chosen.dbToGains (db, gain, num);
}

const char* instructionSetName()
{
    return chosen.name;
}

} // namespace tolvanet::vectormaths
