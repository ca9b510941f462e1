// Compiled for AVX-512F; runs only where the processor has it.
#include "engine/VectorMathsKernels.h"

#include <sleef.h>

namespace tolvanet::vectormaths::kernels
{

namespace
{
constexpr int width = 16;

// Whole vectors straight from the arrays; the tail through a padded copy, so that every element
// goes through the same instructions and nothing past the arrays is touched.
template <typename Step> void forEachVector (const float* in, float* out, int num, float padding, Step step)
{
    int i = 0;
    for (; i + width <= num; i += width)
        _mm512_storeu_ps (out + i, step (_mm512_loadu_ps (in + i)));

    if (i < num)
    {
        const int rest = num - i;
        alignas (64) float tail[width];
        for (int j = 0; j < width; ++j)
            tail[j] = j < rest ? in[i + j] : padding;
        _mm512_store_ps (tail, step (_mm512_load_ps (tail)));
        for (int j = 0; j < rest; ++j)
            out[i + j] = tail[j];
    }
}
} // namespace

void amplitudesToDbAvx512 (const float* amplitude, float* db, int num)
{
    const __m512 twenty = _mm512_set1_ps (20.0f);
    forEachVector (amplitude, db, num, 1.0f,
                   [twenty] (__m512 x) { return _mm512_mul_ps (twenty, Sleef_log10f16_u10 (x)); });
}

void dbToGainsAvx512 (const float* db, float* gain, int num)
{
    const __m512 zero = _mm512_setzero_ps();
    const __m512 one = _mm512_set1_ps (1.0f);
    const __m512 scale = _mm512_set1_ps (0.05f);
    forEachVector (db, gain, num, 0.0f,
                   [=] (__m512 x)
                   {
                       const __mmask16 unity = _mm512_cmp_ps_mask (x, zero, _CMP_EQ_OQ);
                       return _mm512_mask_blend_ps (unity, Sleef_exp10f16_u10 (_mm512_mul_ps (x, scale)),
                                                    one);
                   });
}

} // namespace tolvanet::vectormaths::kernels
