#pragma once

#include <vector>

namespace tolvanet
{

// Records every bin whose residual exceeds the threshold with a target depth, and spreads
// each depth into a Gaussian bell whose width follows the focus. spreadDb holds, per bin, the
// deepest bell that reaches it (0 or negative dB).
class ResonanceTargetProcessor
{
public:
    void prepare (int fftSize);
    void process (const float* residualDb, float thresholdDb, float amount, float maxReductionDb, float focus,
                  float* spreadDb, int numBins);

    int fftSize = 0;
    int half = 0;
    float twoSigmaSq = 8.0f;
    int radius = 8;
    std::vector<int> peakBins;
    std::vector<float> peakDepthDb;

private:
    // The bell of the current frame over offsets -radius..radius, entry radius at offset 0. A
    // bell depends only on the distance, so its exponentials are taken once per frame.
    std::vector<float> bellShape;

    // This frame's depth per bin, 0 where nothing was recorded, from entry half + 1 on; every
    // entry beyond the frame, on either side, is 0 when a frame's bells are drawn.
    std::vector<float> depthPerBin;

    // spreadDb[j] = min (spreadDb[j], factors[j] * scale) for j below num, keeping the current
    // value on ties.
    static void deepen (float* __restrict spreadDb, const float* __restrict factors, float scale, int num);
};

} // namespace tolvanet
