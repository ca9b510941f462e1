#pragma once

#include <vector>

namespace tolvanet
{

// Per-frame baseline: medians of the levels in windows around band centres a sixth of an
// octave apart, interpolated linearly to one value per bin; the residual is the level above it.
class BaselineAnalyzer
{
public:
    void prepare (int fftSize, float sampleRate);
    void process (const float* magnitudeDb, float* baselineDb, float* residualDb, int numBins);

    float sampleRate = 48000.0f;
    int fftSize = 0;
    int maxBands = 256;
    std::vector<int> bandEdges;    // band centres, as bin indices, strictly ascending
    std::vector<float> bandLevels; // maxBands slots; the first bandEdges.size() hold this frame's levels
    std::vector<float> scratch;
};

} // namespace tolvanet
