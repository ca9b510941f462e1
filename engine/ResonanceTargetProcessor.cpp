#include "engine/ResonanceTargetProcessor.h"

#include <algorithm>
#include <cmath>

namespace tolvanet
{

void ResonanceTargetProcessor::prepare (int newFftSize)
{
    fftSize = newFftSize;
    half = newFftSize / 2;
    radius = 8;

    const auto numBins = static_cast<size_t> (std::max (0, half + 1));
    peakBins.assign (numBins, 0);
    peakDepthDb.assign (numBins, 0.0f);

    // No bell reaches further than the frame is long, so offsets up to half cover every radius.
    bellShape.assign (2 * numBins + 1, 0.0f);
}

void ResonanceTargetProcessor::process (const float* residualDb, float thresholdDb, float amount,
                                        float maxReductionDb, float focus, float* spreadDb, int numBins)
{
    if (residualDb == nullptr || spreadDb == nullptr || numBins <= 0)
        return;

    // The recorded lists hold one frame of the prepared size; a longer frame is cut to it.
    const int n = std::min (numBins, static_cast<int> (peakBins.size()));

    int count = 0;
    int* const bins = peakBins.data();
    float* const depths = peakDepthDb.data();

    for (int k = 0; k < n; ++k)
    {
        const float d = residualDb[k] - thresholdDb;
        if (d > 0.0f)
        {
            const float r = std::min (maxReductionDb, d * amount);
            if (r > 0.0f)
            {
                bins[count] = k;
                depths[count] = -r;
                ++count;
            }
        }
    }

    const float sigma = focus * 8.0f + 1.0f;
    twoSigmaSq = (sigma + sigma) * sigma;
    radius = static_cast<int> (std::ceil (2.5f * sigma));

    std::fill (spreadDb, spreadDb + numBins, 0.0f);

    if (count == 0 || n <= 0)
        return;

    // Offsets beyond n - 1 never land inside the frame, so the table only needs that many.
    const int reach = std::min (radius, n - 1);
    if (reach < 0)
        return;

    // The same float operations as the bell written out per bin: (-x) * x equals -(x * x)
    // exactly, so one entry serves both sides of the centre.
    float* const shape = bellShape.data() + reach;
    for (int offset = 0; offset <= reach; ++offset)
    {
        const float x = static_cast<float> (offset);
        const float s = std::exp ((-x * x) / twoSigmaSq);
        shape[offset] = s;
        shape[-offset] = s;
    }

    for (int i = 0; i < count; ++i)
    {
        const int b = bins[i];
        const float depth = depths[i];
        const int lo = std::max (b - reach, 0);
        const int hi = std::min (b + reach, n - 1);

        // Each bin keeps the deepest bell that reaches it; bells never add up.
        for (int j = lo; j <= hi; ++j)
        {
            const float g = shape[j - b] * depth;
            spreadDb[j] = g < spreadDb[j] ? g : spreadDb[j];
        }
    }
}

} // namespace tolvanet
