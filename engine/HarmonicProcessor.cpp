#include "engine/HarmonicProcessor.h"
#include "engine/VectorLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolvanet
{

namespace
{
constexpr int maxPeaks = 12;
constexpr int firstHarmonic = 2;
constexpr int lastHarmonic = 14;
constexpr float maxHarmonicReductionDb = 6.0f;
constexpr float neighbourShare = -0.6f;
constexpr float brightTrimStartHz = 8000.0f;

// centred[i] = the mean of curve[i - 2] to curve[i + 2], summed from 0 in ascending order.
TOLVANET_VECTOR_LOOP (void, meanOfFive, (const float* __restrict curve, float* __restrict centred, int num),
                      (curve, centred, num))
{
    for (int i = 0; i < num; ++i)
        centred[i] =
            ((((0.0f + curve[i - 2]) + curve[i - 1]) + curve[i]) + curve[i + 1] + curve[i + 2]) / 5.0f;
}

// Flags the candidate peaks of the frame among bins 3 to n - 4 and writes them to cand in
// ascending bin order; returns how many there are.
TOLVANET_VECTOR_LOOP (int, candidatesOf,
                      (const float* mag, const float* res, uint8_t* flags, HarmonicProcessor::Peak* cand,
                       int n),
                      (mag, res, flags, cand, n))
{
    // The tests of every bin in a loop the compiler vectorises, one flag a bin...
    const int first = 3;
    const int last = n - 4;
    for (int k = first; k <= last; ++k)
    {
        const float m = mag[k];
        flags[k] = (m >= mag[k - 1]) & (m >= mag[k + 1]) & (m >= mag[k - 2]) & (m >= mag[k + 2])
                   & (res[k] > 3.0f) & (m > -60.0f);
    }

    // ... then the candidates, a few bins among many, taken in ascending order eight flags at a
    // time, so that runs of bins that are none cost next to nothing.
    int num = 0;
    int k = first;
    for (; k + 8 <= last + 1; k += 8)
    {
        uint64_t group = 0;
        std::memcpy (&group, flags + k, sizeof group);
        if (group == 0)
            continue;

        // Every bin of the group is written and only the candidates are kept, which avoids a
        // branch per bin.
        for (int bin = k; bin < k + 8; ++bin)
        {
            cand[num] = { bin, mag[bin], res[bin] };
            num += flags[bin];
        }
    }
    for (; k <= last; ++k)
    {
        cand[num] = { k, mag[k], res[k] };
        num += flags[k];
    }
    return num;
}
} // namespace

void HarmonicProcessor::prepare (int newFftSize, float newSampleRate)
{
    fftSize = newFftSize;
    half = newFftSize / 2;
    sampleRate = newSampleRate;
    smoothScratch.assign (static_cast<size_t> (half + 1), 0.0f);
    // Room for the most a frame can ever produce, so no frame allocates on the audio thread:
    // every bin from 3 to n - 4 may be a candidate, and each peak has 13 harmonics.
    peaks.reserve (maxPeaks);
    hits.reserve (static_cast<size_t> (std::max (64, maxPeaks * (lastHarmonic - firstHarmonic + 1))));
    candidates.resize (static_cast<size_t> (std::max (256, half + 1)));
    candidateFlags.resize (static_cast<size_t> (half + 1));
}

int HarmonicProcessor::findCandidates (const float* mag, const float* res, int n)
{
    return candidatesOf (mag, res, candidateFlags.data(), candidates.data(), n);
}

void HarmonicProcessor::process (const float* mag, const float* base, const float* res, float harsh,
                                 float oddBias, float brightTrimDb, float* out, int n)
{
    std::fill (out, out + n, 0.0f);
    peaks.clear();
    hits.clear();

    if (! (harsh > 0.001f || brightTrimDb > 0.01f))
        return;

    // Local maxima over two bins either side that stand clear of the baseline. The loop stops
    // three bins short of both ends so the neighbours it compares with always exist.
    if (candidates.size() < static_cast<size_t> (n))
        candidates.resize (static_cast<size_t> (n));
    if (candidateFlags.size() < static_cast<size_t> (n))
        candidateFlags.resize (static_cast<size_t> (n));

    const int numCandidates = findCandidates (mag, res, n);
    Peak* const cand = candidates.data();

    // Loudest first; of equal levels the lower bin. Both tests above are false for NaN, so
    // every level here is ordered, and the order is total: any way of taking the candidates in
    // it selects the same peaks. The selection rarely looks past the first dozen or two, so the
    // candidates are put in order a few at a time, the loudest of those still unordered, and only
    // as far as the selection goes.
    const auto comesFirst = [] (const Peak& a, const Peak& b)
    { return a.magnitudeDb > b.magnitudeDb || (a.magnitudeDb == b.magnitudeDb && a.bin < b.bin); };

    constexpr int numPerRound = 16;
    for (int start = 0; start < numCandidates && static_cast<int> (peaks.size()) < maxPeaks;
         start += numPerRound)
    {
        const int end = std::min (start + numPerRound, numCandidates);
        std::partial_sort (cand + start, cand + end, cand + numCandidates, comesFirst);

        for (int i = start; i < end && static_cast<int> (peaks.size()) < maxPeaks; ++i)
        {
            const Peak& c = cand[i];
            const bool clear = std::all_of (peaks.begin(), peaks.end(),
                                            [&c] (const Peak& p) { return std::abs (c.bin - p.bin) >= 4; });
            if (clear)
                peaks.push_back (c);
        }
    }

    if (! peaks.empty())
    {
        const float oddWeight = oddBias * 0.65f + 0.35f;
        const float evenWeight = oddBias * (-0.3f) + 0.65f;

        for (const auto& peak : peaks)
        {
            // The window widens with the fundamental, never below two bins either side.
            auto w = static_cast<int> (std::lround (static_cast<float> (peak.bin) * 0.02f));
            if (w < 3)
                w = 2;

            for (int h = firstHarmonic; h <= lastHarmonic; ++h)
            {
                const int idx = h * peak.bin;
                if (idx >= n - 9)
                    break;

                const int lo = std::max (idx - w, 2);
                const int hi = std::min (idx + w, n - 1);

                float e = -200.0f;
                int pos = idx;
                for (int j = lo; j <= hi; ++j)
                {
                    if (mag[j] > e)
                    {
                        e = mag[j];
                        pos = j;
                    }
                }

                const float a = e - base[pos];
                if (a < 3.0f || e < peak.magnitudeDb - 50.0f)
                    continue;

                const float weight = (h % 2 != 0) ? oddWeight : evenWeight;
                const float red = std::min (maxHarmonicReductionDb, (a - 3.0f) * harsh * weight);
                if (! (red > 0.0f))
                    continue;

                out[pos] = std::min (out[pos], -red);
                if (pos > 0)
                    out[pos - 1] = std::min (out[pos - 1], red * neighbourShare);
                if (pos + 1 < n)
                    out[pos + 1] = std::min (out[pos + 1], red * neighbourShare);

                hits.push_back ({ pos, a, e });
            }
        }
    }

    if (brightTrimDb > 0.01f)
    {
        // The quotient first, then the size: the bin nearest 8 kHz for this lane's rate.
        const auto start =
            static_cast<int> (std::lround (static_cast<float> (fftSize) * (brightTrimStartHz / sampleRate)));
        for (int k = std::max (start, 0); k < n; ++k)
        {
            const float q = res[k];
            if (q >= 2.0f)
            {
                const float t = std::min (brightTrimDb, (q - 2.0f) * 1.2f);
                if (t > 0.0f)
                    out[k] = std::min (out[k], -t);
            }
        }
    }

    // Five-bin mean, every value from the unsmoothed curve; the windows shrink at the ends.
    // Every sum starts from 0 and runs in ascending bin order, in the inner bins too.
    if (smoothScratch.size() < static_cast<size_t> (n))
        smoothScratch.resize (static_cast<size_t> (n));

    float* const smoothed = smoothScratch.data();
    const auto edgeMean = [out, n] (int k)
    {
        const int lo = std::max (0, k - 2);
        const int hi = std::min (n - 1, k + 2);
        float sum = 0.0f;
        for (int j = lo; j <= hi; ++j)
            sum += out[j];
        return sum / static_cast<float> (hi - lo + 1);
    };

    const int innerEnd = n - 2;
    int k = 0;
    for (; k < std::min (2, n); ++k)
        smoothed[k] = edgeMean (k);
    if (k < innerEnd)
    {
        meanOfFive (out + k, smoothed + k, innerEnd - k);
        k = innerEnd;
    }
    for (; k < n; ++k)
        smoothed[k] = edgeMean (k);

    std::copy (smoothed, smoothed + n, out);
}

} // namespace tolvanet
