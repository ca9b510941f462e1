#include "engine/ResonanceTargetProcessor.h"
#include "engine/VectorLoops.h"

#include <algorithm>
#include <cmath>

namespace tolvanet
{

namespace
{
// The stage's hot loop at the default threshold, where most bins are recorded:
// spreadDb[j] = the smallest of 0 and depthAt[j - o] * shape[o] over the offsets o from -reach to
// reach, for j below num; depthAt must be readable reach entries beyond both ends.
TOLVANET_VECTOR_LOOP (void, drawDenseBells,
                      (float* __restrict spreadDb, const float* __restrict depthAt,
                       const float* __restrict shape, int reach, int num),
                      (spreadDb, depthAt, shape, reach, num))
{
    // A block of bins at a time, held in registers over all offsets.
    constexpr int block = 16;
    int j = 0;
    for (; j + block <= num; j += block)
    {
        float deepest[block] = {};
        for (int offset = -reach; offset <= reach; ++offset)
        {
            const float s = shape[offset];
            const float* const depths = depthAt + (j - offset);
            for (int q = 0; q < block; ++q)
            {
                const float g = depths[q] * s;
                deepest[q] = g < deepest[q] ? g : deepest[q];
            }
        }
        for (int q = 0; q < block; ++q)
            spreadDb[j + q] = deepest[q];
    }

    for (; j < num; ++j)
    {
        float deepest = 0.0f;
        for (int offset = -reach; offset <= reach; ++offset)
        {
            const float g = depthAt[j - offset] * shape[offset];
            deepest = g < deepest ? g : deepest;
        }
        spreadDb[j] = deepest;
    }
}

} // namespace

void ResonanceTargetProcessor::prepare (int newFftSize)
{
    fftSize = newFftSize;
    half = newFftSize / 2;
    radius = 8;

    const auto numBins = static_cast<size_t> (std::max (0, half + 1));
    peakBins.assign (numBins, 0);
    peakDepthDb.assign (numBins, 0.0f);

    // No bell reaches further than the frame is long, so offsets up to half cover every radius;
    // the depths have as many zeros beyond either end of the frame.
    bellShape.assign (2 * numBins + 1, 0.0f);
    depthPerBin.assign (3 * numBins, 0.0f);
}

void ResonanceTargetProcessor::process (const float* residualDb, float thresholdDb, float amount,
                                        float maxReductionDb, float focus, float* spreadDb, int numBins)
{
    if (residualDb == nullptr || spreadDb == nullptr || numBins <= 0)
        return;

    // The recorded lists hold one frame of the prepared size; a longer frame is cut to it.
    const int n = std::min (numBins, static_cast<int> (peakBins.size()));

    // The depth of every bin first, 0 where nothing is recorded, in a loop the compiler
    // vectorises; a recorded depth is always below 0. The lists are then filled without a branch
    // per bin: every bin is written to the next free slot, and only the recorded ones keep it.
    // Entries from n up to the prepared size may still hold a longer frame's depths; they are
    // cleared, so the bells near the end of a shorter frame meet only zeros beyond it.
    float* const depthAt = depthPerBin.data() + peakBins.size();
    for (int k = 0; k < n; ++k)
    {
        const float d = residualDb[k] - thresholdDb;
        const float r = std::min (maxReductionDb, d * amount);
        depthAt[k] = d > 0.0f && r > 0.0f ? -r : 0.0f;
    }
    std::fill (depthAt + n, depthAt + peakBins.size(), 0.0f);

    int count = 0;
    int* const bins = peakBins.data();
    float* const depths = peakDepthDb.data();
    for (int k = 0; k < n; ++k)
    {
        bins[count] = k;
        depths[count] = depthAt[k];
        count += depthAt[k] < 0.0f ? 1 : 0;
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

    // Every bin ends with the smallest of 0 and the bells that reach it. Updates only ever take
    // a strictly smaller value, so neither -0 nor NaN gets in and the order of the updates does
    // not matter: the result is the same bit for bit whichever way round the bells are drawn.
    if (2 * count < n)
    {
        // Few bells: draw each over its own bins.
        for (int i = 0; i < count; ++i)
        {
            const int b = bins[i];
            const int lo = std::max (b - reach, 0);
            const int hi = std::min (b + reach, n - 1);
            deepen (spreadDb + lo, shape + (lo - b), depths[i], hi - lo + 1);
        }
    }
    else
    {
        // Dense bells overlap heavily, and drawing them one after another makes every bell
        // wait for the bins the previous one has just written. Each bin instead gathers the
        // bells of every bin within reach; a bin that was not recorded, inside the frame or in
        // the zeros beyond its ends, has depth 0 and its "bell" of 0 never replaces anything.
        drawDenseBells (spreadDb, depthAt, shape, reach, n);
    }
}

void ResonanceTargetProcessor::deepen (float* __restrict spreadDb, const float* __restrict factors,
                                       float scale, int num)
{
    // Blocks of eight with a fixed count, on arrays that cannot overlap, let the compiler use
    // vector instructions; the comparison is the same one either way.
    const int numInBlocks = num - num % 8;
    for (int start = 0; start < numInBlocks; start += 8)
    {
        for (int q = start; q < start + 8; ++q)
        {
            const float g = factors[q] * scale;
            spreadDb[q] = g < spreadDb[q] ? g : spreadDb[q];
        }
    }

    for (int j = numInBlocks; j < num; ++j)
    {
        const float g = factors[j] * scale;
        spreadDb[j] = g < spreadDb[j] ? g : spreadDb[j];
    }
}

} // namespace tolvanet
