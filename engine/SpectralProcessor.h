#pragma once

#include "BaselineAnalyzer.h"
#include "FrameGainProcessor.h"
#include "FrameParams.h"
#include "HarmonicProcessor.h"
#include "ResonanceTargetProcessor.h"
#include "STFTEngine.h"
#include "SpectrumSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace tolvanet
{

class SpectralProcessor;

// The analysis state of one lane.
class LaneData
{
public:
    // Sets the one-pole coefficients from the two times and the lane's own rate and hop.
    void updateCoefficients (float attackMs, float releaseMs);

    BaselineAnalyzer baseline;
    ResonanceTargetProcessor targets;
    HarmonicProcessor harmonic;
    std::vector<float> smoothedGain;
    float attackCoeff = 0.02f;
    float releaseCoeff = 0.0005f;
    float sampleRate = 48000.0f;
    int hop = 1024;
    std::vector<float> baselineDb;
    std::vector<float> residualDb;
    std::vector<float> spreadDb;
    std::vector<float> harmonicDb;
    std::vector<float> combinedDb;
    std::vector<float> targetGain;
    std::vector<float> lastMagnitudeDb;
};

// Connects one STFT engine to its lane: runs the analysis stages, combines and smooths the
// gains, and (lane 0) publishes the display snapshot.
class LaneGainProc : public FrameGainProcessor
{
public:
    LaneGainProc (SpectralProcessor* ownerToUse, int laneIndexToUse) noexcept
        : owner (ownerToUse),
          laneIndex (laneIndexToUse)
    {
    }

    ~LaneGainProc() override = default;

    void computeGains (const float* magnitudeDb, float* gainsOut, int numBins) override;

    SpectralProcessor* owner = nullptr;
    int laneIndex = 0;
};

// The spectral engine as the processor sees it: two independent lanes, their STFT engines and
// the published display snapshot.
class SpectralProcessor
{
public:
    SpectralProcessor() = default;
    SpectralProcessor (const SpectralProcessor&) = delete;
    SpectralProcessor& operator= (const SpectralProcessor&) = delete;

    void rebuild (const FrameParams& p);

    // Builds the display record of one frame of the lane and copies it into `snapshot` under
    // `snapshotLock` (waiting for a reader that holds it).
    void publishSnapshot (const LaneData& lane);

    // One attempt at the reader protocol: copies the snapshot into `destination` and returns
    // true when the snapshot is ready and the lock was free; never waits.
    bool tryCopySnapshot (SpectrumSnapshot& destination) const;

    std::vector<LaneGainProc> laneProcs;
    std::vector<LaneData> lanes;
    STFTEngine primaryEngine;
    STFTEngine secondaryEngine;
    FrameParams frameParams;
    int builtFftSize = 0;
    // The engine's level of a full-scale sine on a bin centre at builtFftSize; subtracted from
    // every level the snapshot publishes.
    float fullScaleSineDb = 0.0f;
    float sampleRate = 48000.0f;
    std::atomic<bool> snapshotReady { false };
    mutable juce::SpinLock snapshotLock;
    SpectrumSnapshot snapshot;
};

} // namespace tolvanet
