#include "engine/RankSelection.h"
#include "engine/InstructionSet.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLVANET_RANK_SELECTION_X86 1
#endif

namespace tolvanet
{

namespace
{

// The band levels are medians of a few to a few hundred bins of a spectrum that differs from
// frame to frame. A comparison-driven selection mispredicts about every other branch on such
// data, so this one decides nothing on the values: each round partitions the window around a
// pivot with stores and counts only, keeps the side that holds the rank, and a window of a few
// values is finished by counting ranks. Every step is exact, so the result equals the value a
// sort would put at the rank; where +0 and -0 both lie there, either may come back.

// Windows this small are cheaper to rank by counting than to partition once more.
constexpr int countingLimit = 16;

// Past this many partition rounds (only a pathological order of values gets there) the rest
// of the window goes to the library's selection, whose cost is bounded in every case.
constexpr int maxRounds = 48;

float medianOfThree (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

// A value of the window that lies near its median for the orders a spectrum shows (rising,
// falling, a peak in the middle): the median of three samples, or of three such medians.
float choosePivot (const float* x, int m) noexcept
{
    const int last = m - 1;
    const int mid = m / 2;
    if (m < 64)
        return medianOfThree (x[0], x[mid], x[last]);

    const int step = m / 8;
    return medianOfThree (medianOfThree (x[0], x[step], x[2 * step]),
                          medianOfThree (x[mid - step], x[mid], x[mid + step]),
                          medianOfThree (x[last - 2 * step], x[last - step], x[last]));
}

// The value of rank k among x[0..m): the largest value that has at most k values below it.
// Every value up to the one of rank k has at most k below it, every larger one more than k.
float selectByCountingScalar (const float* x, int m, int k) noexcept
{
    float result = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < m; ++i)
    {
        const float v = x[i];
        int below = 0;
        for (int j = 0; j < m; ++j)
            below += x[j] < v ? 1 : 0;
        result = std::max (result, below <= k ? v : result);
    }
    return result;
}

// Copies the values below the pivot to `less` and those above it to `greater`, in order,
// and returns their counts; values equal to the pivot are left out. Every value is stored on
// both sides and only the counts move with the comparison.
void partitionScalar (const float* x, int m, float pivot, float* less, float* greater, int& numLess,
                      int& numGreater) noexcept
{
    int a = 0;
    int b = 0;
    for (int i = 0; i < m; ++i)
    {
        const float v = x[i];
        less[a] = v;
        greater[b] = v;
        a += v < pivot ? 1 : 0;
        b += v > pivot ? 1 : 0;
    }
    numLess = a;
    numGreater = b;
}

#if TOLVANET_RANK_SELECTION_X86

// For each 8-bit mask, the lane indices of its set bits, lowest first: the shuffle that packs
// the selected lanes of a vector to its low end.
constexpr std::array<std::array<std::uint8_t, 8>, 256> makeCompressTable()
{
    std::array<std::array<std::uint8_t, 8>, 256> table {};
    for (int mask = 0; mask < 256; ++mask)
    {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if ((mask & (1 << lane)) != 0)
                table[static_cast<size_t> (mask)][static_cast<size_t> (n++)] =
                    static_cast<std::uint8_t> (lane);
    }
    return table;
}

alignas (64) constexpr auto compressTable = makeCompressTable();

// The same partition eight values at a time. A whole vector is stored at each side's end; its
// lanes past the packed ones land in slots that later stores overwrite or that lie past the
// count, always inside the first m slots, since neither count can exceed the values read.
__attribute__ ((target ("avx2,popcnt"))) void partitionAvx2 (const float* x, int m, float pivot, float* less,
                                                             float* greater, int& numLess,
                                                             int& numGreater) noexcept
{
    const __m256 p = _mm256_set1_ps (pivot);
    int a = 0;
    int b = 0;
    int i = 0;

    for (; i + 8 <= m; i += 8)
    {
        const __m256 v = _mm256_loadu_ps (x + i);
        const auto lowMask = static_cast<unsigned> (_mm256_movemask_ps (_mm256_cmp_ps (v, p, _CMP_LT_OQ)));
        const auto highMask = static_cast<unsigned> (_mm256_movemask_ps (_mm256_cmp_ps (v, p, _CMP_GT_OQ)));

        const __m256i lowShuffle = _mm256_cvtepu8_epi32 (
            _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (compressTable[lowMask].data())));
        const __m256i highShuffle = _mm256_cvtepu8_epi32 (
            _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (compressTable[highMask].data())));

        _mm256_storeu_ps (less + a, _mm256_permutevar8x32_ps (v, lowShuffle));
        _mm256_storeu_ps (greater + b, _mm256_permutevar8x32_ps (v, highShuffle));
        a += _mm_popcnt_u32 (lowMask);
        b += _mm_popcnt_u32 (highMask);
    }

    int tailLess = 0;
    int tailGreater = 0;
    partitionScalar (x + i, m - i, pivot, less + a, greater + b, tailLess, tailGreater);
    numLess = a + tailLess;
    numGreater = b + tailGreater;
}

// The same count for up to 16 values, all of them at once: lane i of `below` counts the values
// under lane i. Lanes past m hold +inf, which is under nothing and has m values under it.
__attribute__ ((target ("avx2"))) float selectByCountingAvx2 (const float* x, int m, int k) noexcept
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    alignas (32) float values[countingLimit];
    for (int i = 0; i < countingLimit; ++i)
        values[i] = i < m ? x[i] : infinity;

    const __m256 low = _mm256_load_ps (values);
    const __m256 high = _mm256_load_ps (values + 8);
    __m256i belowLow = _mm256_setzero_si256();
    __m256i belowHigh = _mm256_setzero_si256();

    // A true comparison is -1 in every bit, so subtracting it counts one.
    for (int j = 0; j < m; ++j)
    {
        const __m256 v = _mm256_broadcast_ss (values + j);
        belowLow = _mm256_sub_epi32 (belowLow, _mm256_castps_si256 (_mm256_cmp_ps (v, low, _CMP_LT_OQ)));
        belowHigh = _mm256_sub_epi32 (belowHigh, _mm256_castps_si256 (_mm256_cmp_ps (v, high, _CMP_LT_OQ)));
    }

    const __m256i rank = _mm256_set1_epi32 (k);
    const __m256 none = _mm256_set1_ps (-infinity);
    const __m256 candidatesLow =
        _mm256_blendv_ps (low, none, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (belowLow, rank)));
    const __m256 candidatesHigh =
        _mm256_blendv_ps (high, none, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (belowHigh, rank)));

    __m256 best = _mm256_max_ps (candidatesLow, candidatesHigh);
    best = _mm256_max_ps (best, _mm256_permute2f128_ps (best, best, 1));
    best = _mm256_max_ps (best, _mm256_shuffle_ps (best, best, _MM_SHUFFLE (1, 0, 3, 2)));
    best = _mm256_max_ps (best, _mm256_shuffle_ps (best, best, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm256_cvtss_f32 (best);
}

#endif

// `avx2` is the engine's instruction set, read once per selection.
void partition (bool avx2, const float* x, int m, float pivot, float* less, float* greater, int& numLess,
                int& numGreater) noexcept
{
#if TOLVANET_RANK_SELECTION_X86
    if (avx2)
    {
        partitionAvx2 (x, m, pivot, less, greater, numLess, numGreater);
        return;
    }
#else
    static_cast<void> (avx2);
#endif
    partitionScalar (x, m, pivot, less, greater, numLess, numGreater);
}

float selectByCounting (bool avx2, const float* x, int m, int k) noexcept
{
#if TOLVANET_RANK_SELECTION_X86
    if (avx2)
        return selectByCountingAvx2 (x, m, k);
#else
    static_cast<void> (avx2);
#endif
    return selectByCountingScalar (x, m, k);
}

} // namespace

float selectRank (const float* window, int m, int k, float* work, int stride) noexcept
{
    const bool avx2 = engineRunsAvx2();
    float* const areas[3] = { work, work + stride, work + 2 * stride };
    const float* in = window;
    int inArea = 2;

    for (int round = 0; m > countingLimit; ++round)
    {
        float* const less = areas[(inArea + 1) % 3];
        float* const greater = areas[(inArea + 2) % 3];

        if (round == maxRounds)
        {
            std::copy (in, in + m, less);
            std::nth_element (less, less + k, less + m);
            return less[k];
        }

        const float pivot = choosePivot (in, m);
        int numLess = 0;
        int numGreater = 0;
        partition (avx2, in, m, pivot, less, greater, numLess, numGreater);

        if (k < numLess)
        {
            in = less;
            inArea = (inArea + 1) % 3;
            m = numLess;
        }
        else if (k >= m - numGreater)
        {
            k -= m - numGreater;
            in = greater;
            inArea = (inArea + 2) % 3;
            m = numGreater;
        }
        else
        {
            return pivot;
        }
    }

    return selectByCounting (avx2, in, m, k);
}

} // namespace tolvanet
