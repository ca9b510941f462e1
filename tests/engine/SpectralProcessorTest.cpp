/*
 * Tests the spectral processor that sits behind the two STFT engines. rebuild sets up two lanes
 * and points each engine's gain callback at the lane of the same index. Each frame, a lane turns
 * bin levels into target gains and smooths them into the gains the engine applies. The tests call
 * the lane callbacks straight with flat or hand-placed level vectors to check the smoothing, the
 * merging of the two reductions and the lane-index checks. They also run real audio through the
 * primary engine to measure the cut on a loud sine.
 */
#include "engine/SpectralProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using tolvanet::FrameParams;
using tolvanet::LaneData;
using tolvanet::LaneGainProc;
using tolvanet::SpectralProcessor;

namespace
{

// Nothing on a flat spectrum is cut with these settings: no residual exceeds a 0 dB threshold
// and no bin stands 3 dB clear of the baseline.
FrameParams quietParams (int fftSize = 4096)
{
    // The amount is left at its default, so these settings pass a flat spectrum with no cuts.
    FrameParams p;
    p.fftSize = fftSize;
    p.thresholdDb = 0.0f;
    p.harsh = 0.0f;
    p.brightTrimDb = 0.0f;
    return p;
}

// The rate must be stored before rebuild, because rebuild gives each lane sp.sampleRate (see the
// rate test below), not a value taken from p.
void build (SpectralProcessor& sp, const FrameParams& p, float sampleRate = 48000.0f)
{
    sp.sampleRate = sampleRate;
    sp.frameParams = p;
    sp.rebuild (p);
}

constexpr double twoPi = 6.283185307179586;

// Amplitude of the component at freqHz in x, by correlation over a whole number of its cycles.
double amplitudeAt (const std::vector<float>& x, size_t start, size_t count, double freqHz, double sampleRate)
{
    // Correlates x against a cosine and a sine at freqHz, using absolute sample times so the phase
    // follows start. For a sine of amplitude A over whole cycles, each sum's magnitude comes to A
    // count / 2, so the result below is A.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double ph = twoPi * freqHz * static_cast<double> (start + i) / sampleRate;
        re += x[start + i] * std::cos (ph);
        im += x[start + i] * std::sin (ph);
    }
    // Twice the magnitude divided by the count undoes the one-half of that correlation.
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count);
}

} // namespace

// Every expected value fits 1 - exp(-1 / T), where T is the time in frames, that is timeMs / 1000
// times sampleRate / hop. For example, 8 ms at 48 kHz with hop 1024 gives 46.875 frames a second
// and T = 0.375, so the coefficient is 1 - exp(-2.667) = 0.9305.
TEST (LaneCoefficients, FollowTheFrameRateAndTheTimes)
{
    struct Case
    {
        const char* what;
        float sampleRate;
        int hop;
        float timeMs;
        double expected;
    };
    // At 2000 frames a second, 1 ms is two frames and gives 1 - exp(-0.5) = 0.3935. Times under
    // 0.5 ms give the same value as 0.5 ms.
    const std::vector<Case> cases {
        { "8 ms at 48 kHz, N 4096", 48000.0f, 1024, 8.0f, 0.9305165 },
        { "350 ms at 48 kHz, N 4096", 48000.0f, 1024, 350.0f, 0.0591320 },
        { "8 ms at 48 kHz, N 2048", 48000.0f, 512, 8.0f, 0.7364029 },
        { "350 ms at 48 kHz, N 2048", 48000.0f, 512, 350.0f, 0.0300165 },
        // 2000 frames a second: 0.5 ms is exactly one frame, 1 - 1/e.
        { "0.5 ms", 2000.0f, 1, 0.5f, 0.6321206 },
        { "1 ms is above the floor", 2000.0f, 1, 1.0f, 0.3934693 },
        { "0.1 ms takes the 0.5 ms floor", 2000.0f, 1, 0.1f, 0.6321206 },
        { "0 ms takes the floor", 2000.0f, 1, 0.0f, 0.6321206 },
        { "negative times take the floor", 2000.0f, 1, -5.0f, 0.6321206 },
        { "a hop below 2 counts as 1", 2000.0f, 0, 0.5f, 0.6321206 },
        { "a rate not above the hop gives one frame a second", 500.0f, 1024, 1000.0f, 0.6321206 },
        { "two frames a second", 2048.0f, 1024, 1000.0f, 0.3934693 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LaneData lane;
        lane.sampleRate = c.sampleRate;
        lane.hop = c.hop;
        // Attack and release get the same time, so both coefficients must match one expected
        // value.
        lane.updateCoefficients (c.timeMs, c.timeMs);
        EXPECT_NEAR (lane.attackCoeff, c.expected, 1e-6);
        EXPECT_NEAR (lane.releaseCoeff, c.expected, 1e-6);
    }
}

// The build order 4096, 2048, 8192 makes rebuild both shrink and grow the per-bin vectors. Audio
// run between builds checks that no earlier frame state is left behind.
TEST (SpectralProcessor, RebuildWiresTwoFreshLanesToTheirEnginesForEverySize)
{
    SpectralProcessor sp;
    EXPECT_EQ (sp.builtFftSize, 0);
    EXPECT_TRUE (sp.lanes.empty());

    for (int fftSize : { 4096, 2048, 8192 })
    {
        SCOPED_TRACE (fftSize);
        build (sp, quietParams (fftSize), 44100.0f);
        const auto numBins = static_cast<size_t> (fftSize / 2 + 1);

        EXPECT_EQ (sp.builtFftSize, fftSize);
        ASSERT_EQ (sp.lanes.size(), 2u);
        ASSERT_EQ (sp.laneProcs.size(), 2u);
        // The engines hold raw pointers into laneProcs, so these checks catch a callback left
        // pointing at a previous vector's storage.
        EXPECT_EQ (sp.primaryEngine.processor, &sp.laneProcs[0]);
        EXPECT_EQ (sp.secondaryEngine.processor, &sp.laneProcs[1]);
        EXPECT_EQ (sp.primaryEngine.fftSize, fftSize);
        EXPECT_EQ (sp.secondaryEngine.fftSize, fftSize);

        for (int i = 0; i < 2; ++i)
        {
            const auto& proc = sp.laneProcs[static_cast<size_t> (i)];
            const auto& lane = sp.lanes[static_cast<size_t> (i)];
            EXPECT_EQ (proc.owner, &sp);
            EXPECT_EQ (proc.laneIndex, i);
            EXPECT_EQ (lane.sampleRate, 44100.0f);
            EXPECT_EQ (lane.hop, fftSize / 4);
            EXPECT_EQ (lane.harmonic.fftSize, fftSize);
            EXPECT_EQ (lane.harmonic.sampleRate, 44100.0f);

            // True only if v has exactly one entry per bin and every entry equals value.
            const auto filledWith = [numBins] (const std::vector<float>& v, float value) {
                return v.size() == numBins
                       && std::all_of (v.begin(), v.end(), [value] (float x) { return x == value; });
            };
            EXPECT_TRUE (filledWith (lane.smoothedGain, 0.0f)) << "gains start from silence";
            EXPECT_TRUE (filledWith (lane.targetGain, 1.0f));
            // Levels and baselines start at -80 dB, and every reduction stage starts at 0 dB,
            // meaning no cut.
            EXPECT_TRUE (filledWith (lane.baselineDb, -80.0f));
            EXPECT_TRUE (filledWith (lane.lastMagnitudeDb, -80.0f));
            EXPECT_TRUE (filledWith (lane.residualDb, 0.0f));
            EXPECT_TRUE (filledWith (lane.spreadDb, 0.0f));
            EXPECT_TRUE (filledWith (lane.harmonicDb, 0.0f));
            EXPECT_TRUE (filledWith (lane.combinedDb, 0.0f));
        }

        // Run a little audio so the next rebuild has state to throw away.
        std::vector<float> block (static_cast<size_t> (fftSize), 0.25f);
        // Each call feeds a whole N samples, enough for four frames, so both lanes have run and
        // changed their state before the next rebuild.
        sp.primaryEngine.processBlock (block.data(), block.data(), fftSize);
        sp.secondaryEngine.processBlock (block.data(), block.data(), fftSize);
    }
}

// The coefficients depend on the frame rate, sampleRate / hop. Doubling both the rate and N leaves
// it unchanged, and doubling only the rate doubles it.
TEST (SpectralProcessor, RebuildForANewRateMovesTheLanesRateAndCoefficients)
{
    SpectralProcessor sp;
    build (sp, quietParams (4096), 48000.0f);
    EXPECT_NEAR (sp.lanes[0].attackCoeff, 0.9305165, 1e-6);

    // 96 kHz with N 4096 runs as many frames a second as 48 kHz with N 2048.
    build (sp, quietParams (4096), 96000.0f);
    for (const auto& lane : sp.lanes)
    {
        EXPECT_EQ (lane.sampleRate, 96000.0f);
        EXPECT_NEAR (lane.attackCoeff, 0.7364029, 1e-6);
        EXPECT_NEAR (lane.releaseCoeff, 0.0300165, 1e-6);
    }

    // The per-block update works from the lane's own rate, not the engine's pending one.
    sp.sampleRate = 44100.0f;
    for (auto& lane : sp.lanes)
        lane.updateCoefficients (8.0f, 350.0f);
    EXPECT_NEAR (sp.lanes[1].attackCoeff, 0.7364029, 1e-6);
    EXPECT_NEAR (sp.lanes[1].releaseCoeff, 0.0300165, 1e-6);
}

// The smoothed gains start at 0 and the flat targets are 1. So the first frame rises by exactly
// the release coefficient, 0 + (1 - 0) r = r, and after k frames each gain is 1 - (1 - r)^k.
TEST (SpectralProcessor, GainsFadeInFromSilenceAtTheReleaseCoefficientAfterARebuild)
{
    SpectralProcessor sp;
    build (sp, quietParams());
    const int n = 2049;
    const std::vector<float> flat (n, -40.0f);
    std::vector<float> gains (n, 1.0f);
    auto& lane = sp.lanes[1];
    const float release = lane.releaseCoeff;

    // This also records the frame's levels in lastMagnitudeDb, which the snapshot reads later.
    sp.laneProcs[1].computeGains (flat.data(), gains.data(), n);
    for (int k = 0; k < n; k += 97)
        ASSERT_FLOAT_EQ (gains[static_cast<size_t> (k)], release) << k;
    EXPECT_EQ (lane.lastMagnitudeDb, flat);

    // The total is 47 frames, about one second at 48000 / 1024 = 46.875 frames a second.
    for (int frame = 1; frame < 47; ++frame)
        sp.laneProcs[1].computeGains (flat.data(), gains.data(), n);

    // One second at 48 kHz: 1 - (1 - 0.0591)^47.
    EXPECT_NEAR (gains[1000], 0.9430, 1e-3);
    // The vector written for the engine and the lane's smoothedGain must be equal element for
    // element.
    EXPECT_EQ (gains, lane.smoothedGain) << "the engine gets exactly the lane's smoothed gains";
}

// Ten flat frames bring the gains partway up from 0. A bin then raised 40 dB above its neighbours
// gets a target below its current gain, while the rest keep rising toward 1.
TEST (SpectralProcessor, FallingGainsMoveByAttackAndRisingOnesByRelease)
{
    SpectralProcessor sp;
    build (sp, quietParams());
    const int n = 2049;
    std::vector<float> mag (n, -40.0f);
    std::vector<float> gains (n, 1.0f);
    auto& lane = sp.lanes[1];

    for (int frame = 0; frame < 10; ++frame)
        sp.laneProcs[1].computeGains (mag.data(), gains.data(), n);

    mag[500] = 0.0f;
    const auto before = lane.smoothedGain;
    sp.laneProcs[1].computeGains (mag.data(), gains.data(), n);

    int falling = 0, rising = 0;
    for (size_t k = 0; k < static_cast<size_t> (n); ++k)
    {
        const float cur = before[k];
        const float target = lane.targetGain[k];
        const bool falls = cur > target;
        const float c = falls ? lane.attackCoeff : lane.releaseCoeff;
        // Each bin moves by one step of a one-pole filter: cur + (target - cur) c. c is the attack
        // coefficient when the gain falls and the release coefficient when it rises or holds, and
        // the result must match exactly.
        ASSERT_EQ (lane.smoothedGain[k], (target - cur) * c + cur) << k;
        (falls ? falling : rising)++;
    }
    EXPECT_GT (falling, 10) << "the loud bin and its bell fall";
    EXPECT_GT (rising, 2000);
    EXPECT_GT (before[500], lane.targetGain[500]) << "the loud bin is one of the falling ones";
}

// Bin 100 at 0 dB and bin 200 at -10 dB stand above a -40 dB floor. With harsh at 1, the harmonic
// stage reacts to bin 200 as the second harmonic, while the spread stage cuts it by its residual
// times the amount.
TEST (SpectralProcessor, TheDeeperOfTheTwoReductionsWinsAndTheyAreNeverAdded)
{
    // A fundamental and its second harmonic: the harmonic bin is cut by both stages.
    SpectralProcessor sp;
    auto p = quietParams();
    p.amount = 0.1f;
    p.harsh = 1.0f;
    build (sp, p);
    const int n = 2049;
    std::vector<float> mag (n, -40.0f);
    mag[100] = 0.0f;
    mag[200] = -10.0f;
    std::vector<float> gains (n, 1.0f);
    sp.laneProcs[1].computeGains (mag.data(), gains.data(), n);

    const auto& lane = sp.lanes[1];
    int cutByBoth = 0;
    for (size_t k = 0; k < static_cast<size_t> (n); ++k)
    {
        // The combined cut is the smaller, that is the deeper, of the two dB values. The target
        // gain is that value turned back into a linear factor, 10^(dB / 20).
        ASSERT_EQ (lane.combinedDb[k], std::min (lane.spreadDb[k], lane.harmonicDb[k])) << k;
        ASSERT_NEAR (lane.targetGain[k], std::pow (10.0, lane.combinedDb[k] / 20.0), 1e-6) << k;
        if (lane.spreadDb[k] < -1.0f && lane.harmonicDb[k] < -1.0f)
            ++cutByBoth;
    }
    EXPECT_GT (cutByBoth, 0);
    // Bin 200 stands 30 dB above the floor, and 30 times the amount 0.1 gives a -3 dB cut.
    EXPECT_NEAR (lane.spreadDb[200], -3.0f, 1e-4f) << "30 dB residual x 0.1";
    EXPECT_LT (lane.harmonicDb[200], -1.0f);
    EXPECT_EQ (lane.combinedDb[200], lane.spreadDb[200]) << "the deeper cut alone, not the sum";
}

// The three callbacks have a null owner, a negative index, and an index one past the two lanes.
// Each must return without writing gains, without changing any lane, and without publishing a
// snapshot, even though snapshotReady is set.
TEST (SpectralProcessor, GainProcessorWithoutAValidLaneLeavesTheGainsUntouched)
{
    SpectralProcessor sp;
    build (sp, quietParams());
    sp.snapshotReady = true;
    const int n = 2049;
    const std::vector<float> mag (n, -40.0f);

    for (auto proc : { LaneGainProc (nullptr, 0), LaneGainProc (&sp, -1), LaneGainProc (&sp, 2) })
    {
        SCOPED_TRACE (proc.laneIndex);
        std::vector<float> gains (n, 0.123f);
        proc.computeGains (mag.data(), gains.data(), n);
        EXPECT_TRUE (std::all_of (gains.begin(), gains.end(), [] (float g) { return g == 0.123f; }));
    }
    for (const auto& lane : sp.lanes)
        EXPECT_EQ (lane.smoothedGain, std::vector<float> (n, 0.0f));
    // A snapshot with zero points shows that nothing was published.
    EXPECT_EQ (sp.snapshot.numPoints, 0);
}

// Frames on lane 1 leave the snapshot empty. One frame on lane 0 fills it with the lowest 512
// bins.
TEST (SpectralProcessor, OnlyLaneZeroPublishesTheSnapshot)
{
    SpectralProcessor sp;
    build (sp, quietParams());
    const int n = 2049;
    const std::vector<float> mag (n, -40.0f);
    std::vector<float> gains (n, 1.0f);

    for (int frame = 0; frame < 3; ++frame)
        sp.laneProcs[1].computeGains (mag.data(), gains.data(), n);
    EXPECT_EQ (sp.snapshot.numPoints, 0);

    sp.laneProcs[0].computeGains (mag.data(), gains.data(), n);
    EXPECT_EQ (sp.snapshot.numPoints, 512);
    // The snapshot level is the engine level minus 20 log10 (4096 / 4) = 60.206 dB, so that a
    // full-scale sine on a bin centre reads 0 dB.
    EXPECT_NEAR (sp.snapshot.magnitudeDb[300], -40.0f - 60.206f, 1e-4f) << "in dBFS of a sine at N = 4096";
}

TEST (SpectralProcessor, LoudSineIsCutAtItsBinByTheDepthTheStagesComputeAndFarLessElsewhere)
{
    // A sine centred on bin 200 of a 4096-point frame, 60 dB above the noise floor around it.
    // With the threshold at 0 dB the sine's residual, times the amount 0.6, far exceeds the
    // maximum reduction, so its bins head for -12 dB.
    const double sampleRate = 48000.0;
    // Bin 200 is centred at 200 x 48000 / 4096 = 2343.75 Hz.
    const double freqHz = 200.0 * sampleRate / 4096.0;
    auto p = quietParams (4096);
    p.harsh = 0.0f;
    SpectralProcessor sp;
    build (sp, p, static_cast<float> (sampleRate));

    // Three seconds is about 140 frames, enough for the smoothed gain to settle at its target.
    const size_t length = 3 * 48000;
    std::vector<float> in (length), out (length);
    tolvanet::testing::NoiseStream noise { 12345u };
    for (size_t i = 0; i < length; ++i)
        in[i] = 0.5f * static_cast<float> (std::sin (twoPi * freqHz * static_cast<double> (i) / sampleRate))
                + 0.01f * noise.next();

    for (size_t pos = 0; pos < length; pos += 512)
        sp.primaryEngine.processBlock (in.data() + pos, out.data() + pos,
                                       static_cast<int> (std::min<size_t> (512, length - pos)));

    const auto& lane = sp.lanes[0];
    EXPECT_NEAR (lane.spreadDb[200], -12.0f, 1e-4f);
    // The settled gain is 10^(-12 / 20) = 10^(-0.6), about 0.251.
    EXPECT_NEAR (lane.smoothedGain[200], std::pow (10.0f, -0.6f), 1e-3f);

    // The output is the input delayed by 4096 samples: compare the last second of each.
    const size_t count = 48000;
    // The input window starts 4096 samples earlier than the output window, to match the engine's
    // delay of N samples, so both measure the same stretch of the signal.
    const double inAmp = amplitudeAt (in, length - count - 4096, count, freqHz, sampleRate);
    const double outAmp = amplitudeAt (out, length - count, count, freqHz, sampleRate);
    EXPECT_NEAR (20.0 * std::log10 (outAmp / inAmp), -12.0, 0.5);

    // Away from the sine the noise is cut by its own small residuals only.
    std::vector<float> awayDb;
    // Bins 400 to 1800 lie well away from the sine's bin and its window leakage. Taking their
    // median gain keeps a few noisy bins from deciding the result.
    for (size_t k = 400; k < 1800; ++k)
        awayDb.push_back (20.0f * std::log10 (lane.smoothedGain[k]));
    std::nth_element (awayDb.begin(), awayDb.begin() + static_cast<std::ptrdiff_t> (awayDb.size() / 2),
                      awayDb.end());
    const float medianAwayDb = awayDb[awayDb.size() / 2];
    EXPECT_GT (medianAwayDb, -12.0f + 6.0f);
}
