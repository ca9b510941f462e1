#pragma once

namespace tolvanet
{

struct SpectrumMarker
{
    float freqHz = 0.0f;
    float depthDb = 0.0f;
    float levelDb = -80.0f;
    int kind = 1; // 1 a resonance, 2 a harmonic
};

// The display picture of one frame of lane 0. Fixed size, copied whole; entries past
// numPoints and markers past numMarkers always hold their defaults.
struct SpectrumSnapshot
{
    static constexpr int maxPoints = 512;
    static constexpr int maxMarkers = 96;

    int numPoints = 0;
    float freqHz[maxPoints] {};
    float magnitudeDb[maxPoints] {};
    float baselineDb[maxPoints] {};
    float reductionDb[maxPoints] {};
    int numMarkers = 0;
    SpectrumMarker markers[maxMarkers] {};
};

} // namespace tolvanet
