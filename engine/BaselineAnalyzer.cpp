#include "engine/BaselineAnalyzer.h"
#include "engine/InstructionSet.h"
#include "engine/RankSelection.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLVANET_BASELINE_X86 1
#endif

namespace tolvanet
{

namespace
{

int halfWidthOf (int centre)
{
    return std::max (2, static_cast<int> (std::lround (static_cast<float> (centre) * 0.06f)));
}

#if TOLVANET_BASELINE_X86

// The straight line from l0 (at out[-1]) to l1 (at out[count - 1]), eight bins at a time with
// the same single-precision operations as one at a time, so the values are the same.
__attribute__ ((target ("avx2"))) void interpolateAvx2 (float* out, int count, float l0, float l1,
                                                        float span) noexcept
{
    const __m256 start = _mm256_set1_ps (l0);
    const __m256 rise = _mm256_set1_ps (l1 - l0);
    const __m256 width = _mm256_set1_ps (span);
    __m256i steps = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 8);
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        const __m256 t = _mm256_div_ps (_mm256_cvtepi32_ps (steps), width);
        _mm256_storeu_ps (out + i, _mm256_add_ps (_mm256_mul_ps (rise, t), start));
        steps = _mm256_add_epi32 (steps, _mm256_set1_epi32 (8));
    }
    for (; i < count; ++i)
        out[i] = (l1 - l0) * (static_cast<float> (i + 1) / span) + l0;
}

__attribute__ ((target ("avx2"))) void subtractAvx2 (const float* a, const float* b, float* out,
                                                     int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, _mm256_sub_ps (_mm256_loadu_ps (a + i), _mm256_loadu_ps (b + i)));
    for (; i < n; ++i)
        out[i] = a[i] - b[i];
}

#endif

// `avx2` is the engine's instruction set, read once per frame.
void interpolate (bool avx2, float* out, int count, float l0, float l1, float span) noexcept
{
#if TOLVANET_BASELINE_X86
    if (avx2)
    {
        interpolateAvx2 (out, count, l0, l1, span);
        return;
    }
#else
    static_cast<void> (avx2);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = (l1 - l0) * (static_cast<float> (i + 1) / span) + l0;
}

void subtract (bool avx2, const float* a, const float* b, float* out, int n) noexcept
{
#if TOLVANET_BASELINE_X86
    if (avx2)
    {
        subtractAvx2 (a, b, out, n);
        return;
    }
#else
    static_cast<void> (avx2);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = a[i] - b[i];
}

} // namespace

void BaselineAnalyzer::prepare (int newFftSize, float newSampleRate)
{
    fftSize = newFftSize;
    sampleRate = newSampleRate;
    bandEdges.clear();
    bandEdges.reserve (static_cast<size_t> (maxBands));

    if (fftSize >= 10)
    {
        const int half = fftSize / 2;
        int c = 4;

        do
        {
            bandEdges.push_back (c);
            if (static_cast<int> (bandEdges.size()) >= maxBands)
                break;

            // The ratio is taken in double so the sequence of centres is the same everywhere.
            const int next = static_cast<int> (std::lround (static_cast<double> (c) * 1.12246));
            c = std::max (c + 1, next);
        } while (c < half);
    }

    bandLevels.assign (static_cast<size_t> (maxBands), -90.0f);

    // The selection works in three areas as wide as the widest window (a few hundred bins);
    // sizing them here keeps the frame free of allocation.
    int widest = 0;
    for (const int c : bandEdges)
        widest = std::max (widest, 2 * halfWidthOf (c) + 1);
    scratch.assign (static_cast<size_t> (std::max (4096, 3 * widest)), 0.0f);
}

void BaselineAnalyzer::process (const float* magnitudeDb, float* baselineDb, float* residualDb, int numBins)
{
    const int n = numBins;
    if (magnitudeDb == nullptr || baselineDb == nullptr || residualDb == nullptr || n <= 0)
        return;

    // Only centres that are bins of this frame take part, so a frame shorter than the one the
    // analyser was prepared for can never read past its end.
    int ne = 0;
    while (ne < static_cast<int> (bandEdges.size()) && bandEdges[static_cast<size_t> (ne)] < n)
        ++ne;

    if (n <= 4 || ne == 0)
    {
        std::copy (magnitudeDb, magnitudeDb + n, baselineDb);
        std::fill (residualDb, residualDb + n, 0.0f);
        return;
    }

    const bool avx2 = engineRunsAvx2();
    const int* const centres = bandEdges.data();
    float* const levels = bandLevels.data();
    const int stride = static_cast<int> (scratch.size()) / 3;

    for (int i = 0; i < ne; ++i)
    {
        const int c = centres[i];
        const int w = halfWidthOf (c);
        const int lo = std::max (1, c - w);
        const int hi = std::min (c + w, n - 1);
        const int m = hi - lo + 1;
        levels[i] = selectRank (magnitudeDb + lo, m, m / 2, scratch.data(), stride);
    }

    for (int k = 0; k <= centres[0]; ++k)
        baselineDb[k] = levels[0];

    for (int j = 1; j < ne; ++j)
    {
        const int c0 = centres[j - 1];
        const int c1 = centres[j];
        const float l0 = levels[j - 1];
        const float l1 = levels[j];
        const float span = static_cast<float> (c1 - c0);

        interpolate (avx2, baselineDb + c0 + 1, c1 - c0, l0, l1, span);
    }

    for (int k = centres[ne - 1] + 1; k < n; ++k)
        baselineDb[k] = levels[ne - 1];

    subtract (avx2, magnitudeDb, baselineDb, residualDb, n);
}

} // namespace tolvanet
