#pragma once

namespace tolvanet
{

// The engine settings the processor hands to the engine. Units: dB, ms, and 0..1 for the
// proportions. The defaults are the parameter defaults carried through their conversions.
struct FrameParams
{
    int fftSize = 4096;
    float thresholdDb = -18.0f;
    float amount = 0.6f;
    float maxReductionDb = 12.0f;
    float focus = 0.5f;
    float attackMs = 8.0f;
    float releaseMs = 350.0f;
    float harsh = 0.4f;
    float oddBias = 0.6f;
    float brightTrimDb = 0.0f;
};

} // namespace tolvanet
