#pragma once

namespace tolvanet
{

struct SpectrumMarker
{
    float freqHz = 0.0f;
    float depthDb = 0.0f;   // dB, 0 or below
    float levelDb = -80.0f; // dBFS
    int kind = 1;           // 1 a resonance, 2 a harmonic
};

// The display picture of one frame of lane 0. Fixed size, copied whole; entries past
// numPoints and markers past numMarkers always hold their defaults.
//
// Levels (magnitudeDb, baselineDb and the markers' levelDb) are in dBFS of a sine: a full-scale
// sine on a bin centre reads 0 dB at every FFT size and sample rate, one between two bins up to
// the window's scalloping (1.42 dB) less. The engine itself works on the unscaled magnitudes,
// which lie 20 log10 (N / 4) dB higher. reductionDb and depthDb are differences and need no
// reference.
struct SpectrumSnapshot
{
    static constexpr int maxPoints = 512;
    static constexpr int maxMarkers = 96;

    int numPoints = 0;
    float freqHz[maxPoints] {};
    float magnitudeDb[maxPoints] {}; // dBFS
    float baselineDb[maxPoints] {};  // dBFS
    float reductionDb[maxPoints] {}; // dB of gain, 0 or below
    int numMarkers = 0;
    SpectrumMarker markers[maxMarkers] {};
};

} // namespace tolvanet
