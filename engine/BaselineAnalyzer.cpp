#include "engine/BaselineAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace tolvanet
{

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

    // The widest window is a few hundred bins; reserving here keeps the frame free of allocation.
    scratch.clear();
    scratch.reserve (4096);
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

    const int* const centres = bandEdges.data();
    float* const levels = bandLevels.data();

    for (int i = 0; i < ne; ++i)
    {
        const int c = centres[i];
        const int w = std::max (2, static_cast<int> (std::lround (static_cast<float> (c) * 0.06f)));
        const int lo = std::max (1, c - w);
        const int hi = std::min (c + w, n - 1);

        scratch.assign (magnitudeDb + lo, magnitudeDb + hi + 1);
        const auto rank = scratch.begin() + (hi - lo + 1) / 2;
        std::nth_element (scratch.begin(), rank, scratch.end());
        levels[i] = *rank;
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

        for (int k = c0 + 1; k <= c1; ++k)
        {
            const float t = static_cast<float> (k - c0) / span;
            baselineDb[k] = (l1 - l0) * t + l0;
        }
    }

    for (int k = centres[ne - 1] + 1; k < n; ++k)
        baselineDb[k] = levels[ne - 1];

    for (int k = 0; k < n; ++k)
        residualDb[k] = magnitudeDb[k] - baselineDb[k];
}

} // namespace tolvanet
