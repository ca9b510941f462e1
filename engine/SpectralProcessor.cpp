#include "engine/SpectralProcessor.h"
#include "engine/VectorLoops.h"
#include "engine/VectorMaths.h"

#include <algorithm>
#include <cmath>

namespace tolvanet
{

namespace
{
float onePoleCoefficient (float timeMs, float framesPerSecond)
{
    float t = timeMs / 1000.0f;
    if (! (t > 0.0005f))
        t = 0.0005f;
    return 1.0f - std::exp (-1.0f / (framesPerSecond * t));
}

TOLVANET_VECTOR_LOOP (void, deeperCuts,
                      (const float* __restrict a, const float* __restrict b, float* __restrict deeper, int n),
                      (a, b, deeper, n))
{
    for (int k = 0; k < n; ++k)
        deeper[k] = std::min (a[k], b[k]);
}

// Falling gains follow at the attack rate, rising or steady ones at the release rate; the
// coefficient is a select, so the loop runs without branches and vectorises.
TOLVANET_VECTOR_LOOP (void, smoothTowards,
                      (const float* __restrict target, float attack, float release,
                       float* __restrict smoothed, float* __restrict gainsOut, int n),
                      (target, attack, release, smoothed, gainsOut, n))
{
    for (int k = 0; k < n; ++k)
    {
        float cur = smoothed[k];
        const float c = cur > target[k] ? attack : release;
        cur = (target[k] - cur) * c + cur;
        smoothed[k] = cur;
        gainsOut[k] = cur;
    }
}

float binFrequencyHz (int bin, float sampleRate, int fftSize)
{
    return static_cast<float> (static_cast<double> (bin) * static_cast<double> (sampleRate)
                               / static_cast<double> (fftSize));
}
} // namespace

void LaneData::updateCoefficients (float attackMs, float releaseMs)
{
    // The smoothing runs once per frame, so the time constants are counted in frames.
    const int h = hop >= 2 ? hop : 1;
    float fps = sampleRate / static_cast<float> (h);
    if (! (fps > 1.0f))
        fps = 1.0f;

    attackCoeff = onePoleCoefficient (attackMs, fps);
    releaseCoeff = onePoleCoefficient (releaseMs, fps);
}

void LaneGainProc::computeGains (const float* magnitudeDb, float* gainsOut, int numBins)
{
    if (owner == nullptr || laneIndex < 0 || laneIndex >= static_cast<int> (owner->lanes.size()))
        return;

    auto& lane = owner->lanes[static_cast<size_t> (laneIndex)];
    const auto& fp = owner->frameParams;
    const int n = numBins;

    lane.baseline.process (magnitudeDb, lane.baselineDb.data(), lane.residualDb.data(), n);
    lane.targets.process (lane.residualDb.data(), fp.thresholdDb, fp.amount, fp.maxReductionDb, fp.focus,
                          lane.spreadDb.data(), n);
    lane.harmonic.process (magnitudeDb, lane.baselineDb.data(), lane.residualDb.data(), fp.harsh, fp.oddBias,
                           fp.brightTrimDb, lane.harmonicDb.data(), n);

    float* combinedDb = lane.combinedDb.data();
    float* targetGain = lane.targetGain.data();
    const float* spreadDb = lane.spreadDb.data();
    const float* harmonicDb = lane.harmonicDb.data();

    // The deeper of the two cuts, not their sum: both stages may claim the same bin. A bin that
    // nothing cuts gets a gain of exactly 1.
    deeperCuts (harmonicDb, spreadDb, combinedDb, n);
    vectormaths::dbToGains (combinedDb, targetGain, n);

    std::copy (magnitudeDb, magnitudeDb + n, lane.lastMagnitudeDb.begin());

    smoothTowards (targetGain, lane.attackCoeff, lane.releaseCoeff, lane.smoothedGain.data(), gainsOut, n);

    if (laneIndex == 0)
        owner->publishSnapshot (lane);
}

void SpectralProcessor::rebuild (const FrameParams& p)
{
    builtFftSize = p.fftSize;
    const int n = builtFftSize;
    // A periodic Hann window sums to N/2, so a sine of amplitude 1 on a bin centre has a
    // magnitude of N/4.
    fullScaleSineDb = 20.0f * std::log10 (static_cast<float> (n) / 4.0f);
    const float sr = sampleRate;
    const auto numBins = static_cast<size_t> (n / 2 + 1);

    // The engines may still point at the old gain processors, but they are prepared afresh
    // below before any frame can run.
    while (! laneProcs.empty())
        laneProcs.pop_back();

    while (! lanes.empty())
        lanes.pop_back();

    lanes.emplace_back();
    lanes.emplace_back();

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        auto& lane = lanes[i];
        lane.baseline.prepare (n, sr);
        lane.targets.prepare (n);
        lane.harmonic.prepare (n, sr);
        lane.smoothedGain.assign (numBins, 0.0f);
        lane.sampleRate = sr;
        lane.hop = n / 4;
        lane.updateCoefficients (p.attackMs, p.releaseMs);
        lane.baselineDb.assign (numBins, -80.0f);
        lane.residualDb.assign (numBins, 0.0f);
        lane.spreadDb.assign (numBins, 0.0f);
        lane.harmonicDb.assign (numBins, 0.0f);
        lane.combinedDb.assign (numBins, 0.0f);
        lane.targetGain.assign (numBins, 1.0f);
        lane.lastMagnitudeDb.assign (numBins, -80.0f);
        laneProcs.emplace_back (this, static_cast<int> (i));
    }

    // An append may move the gain processors, so the engines get their addresses only once
    // the vector has stopped growing; nothing appends to it until the next rebuild.
    primaryEngine.prepare (n, sr, &laneProcs[0]);
    secondaryEngine.prepare (n, sr, &laneProcs[1]);
}

void SpectralProcessor::publishSnapshot (const LaneData& lane)
{
    const int n = builtFftSize;
    const float sr = sampleRate;
    const float toDbfs = fullScaleSineDb;

    // Everything expensive happens here, before the lock: readers only ever wait for a copy.
    SpectrumSnapshot record;

    const auto available = [] (const std::vector<float>& v, int i)
    { return i < static_cast<int> (v.size()); };

    record.numPoints = std::min (n / 2, SpectrumSnapshot::maxPoints - 1) + 1;
    vectormaths::amplitudesToDb (lane.smoothedGain.data(), record.reductionDb,
                                 std::min (record.numPoints, static_cast<int> (lane.smoothedGain.size())));
    for (int i = 0; i < record.numPoints; ++i)
    {
        const auto k = static_cast<size_t> (i);
        record.freqHz[i] = binFrequencyHz (i, sr, n);
        if (available (lane.lastMagnitudeDb, i))
            record.magnitudeDb[i] = lane.lastMagnitudeDb[k] - toDbfs;
        if (available (lane.baselineDb, i))
            record.baselineDb[i] = lane.baselineDb[k] - toDbfs;
        if (available (lane.smoothedGain, i))
        {
            const float g = lane.smoothedGain[k];
            record.reductionDb[i] = g > 1e-9f ? record.reductionDb[i] : -160.0f;
        }
    }

    int numMarkers = 0;
    if (n >= 2)
    {
        const int lastBin = std::min ({ n / 2, static_cast<int> (lane.spreadDb.size()) - 1,
                                        static_cast<int> (lane.lastMagnitudeDb.size()) - 1 });
        for (int b = 1; b <= lastBin && numMarkers < SpectrumSnapshot::maxMarkers; ++b)
        {
            const auto k = static_cast<size_t> (b);
            if (lane.spreadDb[k] < -0.5f)
                record.markers[numMarkers++] = { binFrequencyHz (b, sr, n), lane.spreadDb[k],
                                                 lane.lastMagnitudeDb[k] - toDbfs, 1 };
        }
    }

    for (const auto& hit : lane.harmonic.hits)
    {
        if (numMarkers >= SpectrumSnapshot::maxMarkers)
            break;
        record.markers[numMarkers++] = { binFrequencyHz (hit.bin, sr, n), -hit.aboveBaselineDb,
                                         hit.levelDb - toDbfs, 2 };
    }

    record.numMarkers = numMarkers;

    snapshotLock.enter();
    snapshot = record;
    snapshotLock.exit();
}

bool SpectralProcessor::tryCopySnapshot (SpectrumSnapshot& destination) const
{
    if (! snapshotReady.load())
        return false;

    if (! snapshotLock.tryEnter())
        return false;

    destination = snapshot;
    snapshotLock.exit();
    return true;
}

} // namespace tolvanet
