/*
 * Tests the resonance target stage, which turns a residual spectrum into a curve of cuts. Each bin
 * above the threshold gets a depth of its excess times amount, capped at the maximum reduction,
 * and that depth spreads as a Gaussian bell whose width comes from focus. Where bells overlap, the
 * deepest value is kept. referenceSpread writes the bells out bin by bin as the expected result,
 * and Frame runs process with guard cells after the output to catch writes past the frame.
 */
#include "engine/ResonanceTargetProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using tolvanet::ResonanceTargetProcessor;

struct Settings
{
    float thresholdDb = 0.0f;
    float amount = 0.6f;
    float maxReductionDb = 12.0f;
    float focus = 0.5f;
};

// The bells written out bin by bin, one exponential per bin reached.
std::vector<float> referenceSpread (const std::vector<float>& residual, const Settings& s)
{
    const int n = static_cast<int> (residual.size());
    std::vector<int> bins;
    std::vector<float> depths;
    for (int k = 0; k < n; ++k)
    {
        const float d = residual[static_cast<size_t> (k)] - s.thresholdDb;
        if (d > 0.0f)
        {
            // A cut that is not positive, as with amount zero or below, records nothing. Excess 18
            // at amount 0.6 gives 10.8, under a 12 cap.
            const float r = std::min (s.maxReductionDb, d * s.amount);
            if (r > 0.0f)
            {
                bins.push_back (k);
                depths.push_back (-r);
            }
        }
    }

    // Focus 0.5 gives sigma 5, twoSigmaSq 50 and radius ceil(12.5) = 13; focus 0 gives 1, 2 and 3,
    // and focus 1 gives 9, 162 and 23.
    const float sigma = s.focus * 8.0f + 1.0f;
    const float twoSigmaSq = (sigma + sigma) * sigma;
    const int radius = static_cast<int> (std::ceil (2.5f * sigma));

    // Starts at 0 and only takes lower values, so bins no bell reaches stay 0 and overlaps keep
    // the deepest cut, not the sum. The clamped loop below cuts bells off at the frame ends.
    std::vector<float> spread (static_cast<size_t> (n), 0.0f);
    for (size_t i = 0; i < bins.size(); ++i)
    {
        const int b = bins[i];
        for (int j = std::max (b - radius, 0); j <= std::min (b + radius, n - 1); ++j)
        {
            const float x = static_cast<float> (j - b);
            // Written as one exponential per bin so the comparison below can demand identical bits
            // instead of a tolerance.
            const float g = std::exp ((-x * x) / twoSigmaSq) * depths[i];
            if (spread[static_cast<size_t> (j)] > g)
                spread[static_cast<size_t> (j)] = g;
        }
    }
    return spread;
}

// Runs one frame; the spread array carries guard cells past the frame that must stay untouched.
struct Frame
{
    // Residual -100 lies below every threshold used here, so only bins a test raises are recorded.
    explicit Frame (int fftSize)
        : numBins (fftSize / 2 + 1),
          residual (static_cast<size_t> (numBins), -100.0f)
    {
        targets.prepare (fftSize);
    }

    std::vector<float> process (const Settings& s)
    {
        // The four guard cells hold 55, which no cut here can take, so any change there means
        // process wrote past numBins.
        std::vector<float> spread (static_cast<size_t> (numBins) + guard, 55.0f);
        targets.process (residual.data(), s.thresholdDb, s.amount, s.maxReductionDb, s.focus, spread.data(),
                         numBins);
        for (size_t i = 0; i < guard; ++i)
            EXPECT_EQ (spread[static_cast<size_t> (numBins) + i], 55.0f) << "written past the frame";
        spread.resize (static_cast<size_t> (numBins));
        return spread;
    }

    static constexpr size_t guard = 4;
    int numBins;
    std::vector<float> residual;
    ResonanceTargetProcessor targets;
};

// Compares bit patterns, so -0 and +0 differ; the reference starts every bin at +0.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

} // namespace

TEST (ResonanceTargetProcessor, PrepareSizesTheRecordedListsAndResetsTheRadius)
{
    ResonanceTargetProcessor targets;
    // Both fields start at odd values. After prepare the radius is back at 8 while twoSigmaSq
    // keeps the 3 it was given.
    targets.twoSigmaSq = 3.0f;
    targets.radius = 1;
    targets.prepare (4096);

    EXPECT_EQ (targets.fftSize, 4096);
    EXPECT_EQ (targets.half, 2048);
    EXPECT_EQ (targets.radius, 8);
    EXPECT_EQ (targets.twoSigmaSq, 3.0f);
    EXPECT_EQ (targets.peakBins, std::vector<int> (2049, 0));
    EXPECT_EQ (targets.peakDepthDb, std::vector<float> (2049, 0.0f));
}

TEST (ResonanceTargetProcessor, FocusSetsTheBellWidth)
{
    struct Case
    {
        float focus;
        float twoSigmaSq;
        int radius;
    };
    for (const auto& c : { Case { 0.0f, 2.0f, 3 }, Case { 0.5f, 50.0f, 13 }, Case { 1.0f, 162.0f, 23 } })
    {
        SCOPED_TRACE (c.focus);
        Frame f (2048);
        Settings s;
        s.focus = c.focus;
        f.process (s);
        EXPECT_EQ (f.targets.twoSigmaSq, c.twoSigmaSq);
        EXPECT_EQ (f.targets.radius, c.radius);
    }
}

TEST (ResonanceTargetProcessor, DepthIsTheExcessTimesAmountCappedByMaxReduction)
{
    struct Case
    {
        float excessDb;
        float amount;
        float maxReductionDb;
        float depthDb;
    };
    const std::vector<Case> cases { { 20.0f, 1.0f, 12.0f, -12.0f },
                                    { 10.0f, 0.6f, 12.0f, -6.0f },
                                    { 18.0f, 0.6f, 12.0f, -10.8f },
                                    { 40.0f, 0.5f, 30.0f, -20.0f } };

    for (const auto& c : cases)
    {
        Frame f (2048);
        // The single raised bin sits exactly the given excess over -18. It is recorded first, and
        // since the bell factor at its own bin is 1, its spread equals the depth.
        Settings s { -18.0f, c.amount, c.maxReductionDb, 0.5f };
        f.residual[300] = s.thresholdDb + c.excessDb;
        const auto spread = f.process (s);

        EXPECT_EQ (f.targets.peakBins[0], 300);
        EXPECT_FLOAT_EQ (f.targets.peakDepthDb[0], c.depthDb);
        EXPECT_FLOAT_EQ (spread[300], c.depthDb);
    }
}

TEST (ResonanceTargetProcessor, OnlyBinsStrictlyAboveTheThresholdWithAPositiveCutAreRecorded)
{
    struct Case
    {
        float residualDb;
        float amount;
        bool recorded;
    };
    // Amount 0 gives a cut of 0 and -0.5 gives -18, so neither is recorded even 36 dB over the
    // threshold.
    const std::vector<Case> cases { { -6.0f, 0.6f, false }, // exactly on the threshold
                                    { -6.5f, 0.6f, false }, // below it
                                    { -5.99f, 0.6f, true }, // just above it
                                    { 30.0f, 0.0f, false }, // amount 0 cuts nothing
                                    { 30.0f, -0.5f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.residualDb);
        Frame f (2048);
        std::fill (f.residual.begin(), f.residual.end(), c.residualDb);
        const auto spread = f.process ({ -6.0f, c.amount, 12.0f, 0.5f });

        const bool anyCut = std::any_of (spread.begin(), spread.end(), [] (float v) { return v != 0.0f; });
        EXPECT_EQ (anyCut, c.recorded);
        if (! c.recorded)
        {
            EXPECT_EQ (spread, std::vector<float> (spread.size(), 0.0f));
        }
    }
}

TEST (ResonanceTargetProcessor, SingleBinSpreadsIntoAGaussianBell)
{
    constexpr int b = 1000;
    Frame f (4096);
    f.residual[b] = 10.0f;
    const auto spread = f.process ({ 0.0f, 0.6f, 12.0f, 0.5f });
    const float depth = -6.0f;

    EXPECT_EQ (spread[b], depth);
    // With twoSigmaSq 50, offset 5 gives exp(-25/50) and offset 13, the radius, gives
    // exp(-169/50). Offset 14 lies outside and is exactly 0.
    for (int side : { -1, 1 })
    {
        const auto at = [&] (int offset) { return spread[static_cast<size_t> (b + side * offset)]; };
        EXPECT_EQ (at (5), depth * std::exp (-0.5f));
        EXPECT_EQ (at (13), depth * std::exp (-3.38f));
        EXPECT_LT (at (13), 0.0f);
    }

    for (int j = 0; j < f.numBins; ++j)
        if (std::abs (j - b) >= 14)
        {
            ASSERT_EQ (spread[static_cast<size_t> (j)], 0.0f) << j;
        }
}

TEST (ResonanceTargetProcessor, OverlappingBellsTakeTheDeeperNeverTheSum)
{
    Frame f (2048);
    f.residual[500] = 10.0f; // depth -6
    f.residual[508] = 20.0f; // depth -12
    const auto spread = f.process ({ 0.0f, 0.6f, 12.0f, 0.5f });

    // Bins 487 to 521 span both bells, from 500 - 13 to 508 + 13. At bin 500 the deeper bell gives
    // only about -3.3, so -6 wins there.
    for (int j = 487; j <= 521; ++j)
    {
        const auto bell = [j] (int b, float d)
        {
            const float x = static_cast<float> (j - b);
            return std::abs (j - b) <= 13 ? std::exp ((-x * x) / 50.0f) * d : 0.0f;
        };
        EXPECT_EQ (spread[static_cast<size_t> (j)], std::min (bell (500, -6.0f), bell (508, -12.0f))) << j;
    }
    EXPECT_GT (spread[500], -12.0f); // a sum would reach past the deeper depth here
}

TEST (ResonanceTargetProcessor, BellsAreCutAtBothEndsOfTheFrame)
{
    // 2048 points give 1025 bins, and amount 1 makes each end's depth -10. Bins inside the frame
    // get plain bell values, and bins 14 and last - 14 lie beyond radius 13.
    Frame f (2048);
    const int last = f.numBins - 1;
    f.residual[0] = 10.0f;
    f.residual[static_cast<size_t> (last)] = 10.0f;
    const auto spread = f.process ({ 0.0f, 1.0f, 12.0f, 0.5f });

    for (int x = 0; x <= 13; ++x)
    {
        const float expected = std::exp ((-static_cast<float> (x) * static_cast<float> (x)) / 50.0f) * -10.0f;
        EXPECT_EQ (spread[static_cast<size_t> (x)], expected) << x;
        EXPECT_EQ (spread[static_cast<size_t> (last - x)], expected) << x;
    }
    EXPECT_EQ (spread[14], 0.0f);
    EXPECT_EQ (spread[static_cast<size_t> (last - 14)], 0.0f);
}

TEST (ResonanceTargetProcessor, SpreadIsBitIdenticalToTheBellsWrittenOutPerBin)
{
    // A fixed seed makes a failure repeat with the same frames.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    // Dense frames (most bins above the threshold, as at a low threshold) and sparse ones
    // (a few scattered peaks) are drawn in different ways; small frames let the widest bells
    // reach past both ends at once.
    for (int fftSize : { 16, 64, 2048, 4096, 8192 })
    {
        for (int trial = 0; trial < 8; ++trial)
        {
            Frame f (fftSize);
            Settings s;
            s.thresholdDb = -36.0f * unit (rng);
            s.amount = unit (rng);
            s.maxReductionDb = 3.0f + 27.0f * unit (rng);
            // Trials 0 and 1 use the narrowest bell and 2 and 3 the widest. Radius 23 in a
            // 16-point frame of 9 bins reaches past both ends from every bin.
            s.focus = trial < 2 ? 0.0f : trial < 4 ? 1.0f : unit (rng);

            const bool sparse = trial % 2 == 1;
            // Sparse frames raise about one bin in twenty to 0..30 dB and leave the rest at -100.
            // Dense ones spread every bin over -40..10 dB, against thresholds between -36 and 0.
            for (auto& r : f.residual)
                r = sparse ? (unit (rng) < 0.05f ? 30.0f * unit (rng) : -100.0f)
                           : -40.0f + 50.0f * unit (rng);

            const auto spread = f.process (s);
            const auto expected = referenceSpread (f.residual, s);
            for (size_t j = 0; j < spread.size(); ++j)
                ASSERT_TRUE (sameBits (spread[j], expected[j]))
                    << "fft " << fftSize << " trial " << trial << " bin " << j << ": " << spread[j] << " vs "
                    << expected[j];
        }
    }
}

// The processor always passes the prepared size, but a direct call may pass fewer bins: the
// depths of a longer frame before it must not reach the bins near its end.
TEST (ResonanceTargetProcessor, ShorterFrameAfterAFullOneGetsTheSameBellsAsAFreshInstance)
{
    const Settings s;
    Frame f (4096);
    // Every one of the 2049 bins is 20 dB over the default threshold, so the full frame has a -12
    // dB depth at each.
    std::fill (f.residual.begin(), f.residual.end(), 20.0f);
    f.process (s);

    // Dense bells that stop ten bins short of the end, whose tails fill the last bins.
    std::vector<float> shorter (100, -100.0f);
    std::fill (shorter.begin(), shorter.begin() + 90, 20.0f);
    const auto expected = referenceSpread (shorter, s);

    ResonanceTargetProcessor fresh;
    fresh.prepare (4096);
    // The used instance and a new one both process the same 100 bins and must each match the
    // reference bit for bit.
    for (auto* targets : { &f.targets, &fresh })
    {
        std::vector<float> spread (shorter.size());
        targets->process (shorter.data(), s.thresholdDb, s.amount, s.maxReductionDb, s.focus, spread.data(),
                          static_cast<int> (shorter.size()));
        for (size_t j = 0; j < spread.size(); ++j)
            ASSERT_TRUE (sameBits (spread[j], expected[j]))
                << (targets == &fresh ? "fresh" : "after a full frame") << " bin " << j << ": " << spread[j]
                << " vs " << expected[j];
    }
}
