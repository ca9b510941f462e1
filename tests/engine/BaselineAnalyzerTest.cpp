/*
 * Tests that BaselineAnalyzer places band centres per FFT size and computes a per-bin baseline and
 * residual from a magnitude spectrum. prepare fixes the centres and resets the 256-entry level
 * table. For each centre, process takes the value of rank m / 2 from a window around it, joins
 * those levels linearly, and subtracts the result from the input. The expected level is rebuilt
 * here with std::nth_element on the same window, and the expected line with std::lower_bound
 * between neighbouring centres.
 */
#include "engine/BaselineAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

using tolvanet::BaselineAnalyzer;

// Centres expected when the FFT size is 2048: 47 entries ending at 968, all below the Nyquist bin
// 1024.
const std::vector<int> centres2048 { 4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  15,  17,
                                     19,  21,  24,  27,  30,  34,  38,  43,  48,  54,  61,  68,
                                     76,  85,  95,  107, 120, 135, 152, 171, 192, 216, 242, 272,
                                     305, 342, 384, 431, 484, 543, 609, 684, 768, 862, 968 };

// Larger sizes keep the 2048 list and append six more centres per doubling: 53 for 4096 and 59 for
// 8192.
std::vector<int> expectedCentres (int fftSize)
{
    auto c = centres2048;
    if (fftSize >= 4096)
        c.insert (c.end(), { 1087, 1220, 1369, 1537, 1725, 1936 });
    if (fftSize >= 8192)
        c.insert (c.end(), { 2173, 2439, 2738, 3073, 3449, 3871 });
    return c;
}

// Owns an analyzer prepared at 48000 Hz plus buffers sized to fftSize / 2 + 1 bins. The magnitude
// buffer is filled by each test.
struct Frame
{
    // The baseline and residual buffers start at 1e9, so any bin that process fails to write
    // breaks an equality check.
    explicit Frame (int fftSize)
        : numBins (fftSize / 2 + 1),
          magnitude (static_cast<size_t> (numBins)),
          baseline (static_cast<size_t> (numBins), 1e9f),
          residual (static_cast<size_t> (numBins), 1e9f)
    {
        analyzer.prepare (fftSize, 48000.0f);
    }

    void process() { analyzer.process (magnitude.data(), baseline.data(), residual.data(), numBins); }

    // Looks up a band by its centre bin rather than its index, so the checks stay valid when the
    // centre list changes.
    float level (int centre) const
    {
        const auto it = std::find (analyzer.bandEdges.begin(), analyzer.bandEdges.end(), centre);
        EXPECT_NE (it, analyzer.bandEdges.end()) << centre;
        return analyzer.bandLevels[static_cast<size_t> (it - analyzer.bandEdges.begin())];
    }

    int numBins;
    BaselineAnalyzer analyzer;
    std::vector<float> magnitude, baseline, residual;
};

} // namespace

// Each case pins the centre list, its length and its last entry. prepare must also reset all 256
// level slots to -90 and reserve at least 4096 floats of scratch.
TEST (BaselineAnalyzer, BandCentresFollowTheSixthOctaveSequence)
{
    struct Case
    {
        int fftSize;
        size_t count;
        int last;
    };
    for (const auto& c : { Case { 2048, 47, 968 }, Case { 4096, 53, 1936 }, Case { 8192, 59, 3871 } })
    {
        SCOPED_TRACE (c.fftSize);
        BaselineAnalyzer analyzer;
        analyzer.prepare (c.fftSize, 48000.0f);
        EXPECT_EQ (analyzer.bandEdges, expectedCentres (c.fftSize));
        EXPECT_EQ (analyzer.bandEdges.size(), c.count);
        EXPECT_EQ (analyzer.bandEdges.back(), c.last);
        EXPECT_EQ (analyzer.bandLevels, std::vector<float> (256, -90.0f));
        EXPECT_GE (analyzer.scratch.capacity(), 4096u);
    }
}

// The cases show that a centre is kept only when it lies below fftSize / 2. For 9, integer
// division gives 4, so centre 4 is dropped; 10 gives 5 and keeps it; 16 gives 8 and keeps 4 to 7.
TEST (BaselineAnalyzer, FrameSizesBelowTenMakeNoCentres)
{
    struct Case
    {
        int fftSize;
        std::vector<int> centres;
    };
    const std::vector<Case> cases { { 4, {} }, { 8, {} }, { 9, {} }, { 10, { 4 } }, { 16, { 4, 5, 6, 7 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fftSize);
        BaselineAnalyzer analyzer;
        // The second prepare must replace the 2048 list rather than append to it. The different
        // sample rate still yields the same centres, which depend on the size here.
        analyzer.prepare (2048, 48000.0f); // earlier centres must be discarded
        analyzer.prepare (c.fftSize, 44100.0f);
        EXPECT_EQ (analyzer.bandEdges, c.centres);
        EXPECT_EQ (analyzer.bandLevels, std::vector<float> (256, -90.0f));
        EXPECT_EQ (analyzer.fftSize, c.fftSize);
        EXPECT_EQ (analyzer.sampleRate, 44100.0f);
    }
}

TEST (BaselineAnalyzer, HalfWidthsGrowWithTheCentre)
{
    // Level 1e6 below the centre and k - c from the centre up: the window's sorted values are
    // 0, 1, ..., w followed by the w high ones, so the band level equals the half-width w.
    struct Case
    {
        int centre;
        int halfWidth;
    };
    // The half-width is max(2, lround(centre * 0.06)): 38 gives 2.28, rounded to 2; 43 gives 2.58,
    // rounded to 3; 968 gives 58.08, rounded to 58.
    const std::vector<Case> cases { { 4, 2 },  { 38, 2 },   { 43, 3 },    { 54, 3 },
                                    { 61, 4 }, { 968, 58 }, { 1936, 116 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.centre);
        // An 8192 frame has 4097 bins, so even the 1936 window fits whole below the Nyquist bin.
        Frame f (8192);
        for (int k = 0; k < f.numBins; ++k)
            f.magnitude[static_cast<size_t> (k)] = k < c.centre ? 1e6f : static_cast<float> (k - c.centre);
        f.process();
        EXPECT_EQ (f.level (c.centre), static_cast<float> (c.halfWidth));
    }
}

TEST (BaselineAnalyzer, LastWindowIsCutAtTheNyquistBinAndTakesTheUpperMiddle)
{
    // On a ramp the band level is lo + m / 2. The cut windows are 910..1024 (115 values),
    // 1820..2048 (229) and 3639..4096 (458, an even count whose upper middle has rank 229).
    struct Case
    {
        int fftSize;
        float lastLevel;
    };
    // For 2048, the last centre 968 has half-width 58. Its window is cut from 1026 to the top bin
    // 1024, leaving 115 values, whose rank 57 on the ramp is 910 + 57.
    for (const auto& c : { Case { 2048, 910 + 57 }, Case { 4096, 1820 + 114 }, Case { 8192, 3639 + 229 } })
    {
        SCOPED_TRACE (c.fftSize);
        Frame f (c.fftSize);
        for (int k = 0; k < f.numBins; ++k)
            f.magnitude[static_cast<size_t> (k)] = static_cast<float> (k);
        f.process();

        const int last = f.analyzer.bandEdges.back();
        EXPECT_EQ (f.level (last), c.lastLevel);

        // Every bin above the last centre carries the last band's level.
        for (int k = last + 1; k < f.numBins; ++k)
            ASSERT_EQ (f.baseline[static_cast<size_t> (k)], c.lastLevel) << k;

        // The first window is 2..6, so bins 0 to 4 carry level 4; between centres whose
        // windows are whole the interpolated ramp is the ramp itself.
        for (int k = 0; k <= 4; ++k)
            EXPECT_EQ (f.baseline[static_cast<size_t> (k)], 4.0f) << k;
        // The loop stops at the second-to-last centre, because beyond it the last level is lowered
        // by the cut window and no longer matches the ramp.
        for (int k = 4; k <= f.analyzer.bandEdges[f.analyzer.bandEdges.size() - 2]; ++k)
            ASSERT_NEAR (f.baseline[static_cast<size_t> (k)], static_cast<float> (k), 1e-3f) << k;

        // The residual must be exactly magnitude minus baseline for every bin, including bins 0
        // and the Nyquist bin.
        for (int k = 0; k < f.numBins; ++k)
            ASSERT_EQ (f.residual[static_cast<size_t> (k)],
                       f.magnitude[static_cast<size_t> (k)] - f.baseline[static_cast<size_t> (k)]);
    }
}

TEST (BaselineAnalyzer, BaselineInterpolatesLinearlyBetweenBandLevels)
{
    // A step at bin 100 puts the bands at or below 95 on -60 and those from 107 on at 0; the
    // bins between the centres 95 and 107 climb along the straight line between the two levels.
    Frame f (2048);
    for (int k = 0; k < f.numBins; ++k)
        f.magnitude[static_cast<size_t> (k)] = k < 100 ? -60.0f : 0.0f;
    f.process();

    // Centre 95 has half-width lround(5.7) = 6, so its window is 89..101. Eleven -60 values and
    // two zeros give rank 6 = -60. Centre 107's window, 101..113, holds only zeros.
    ASSERT_EQ (f.level (95), -60.0f);
    ASSERT_EQ (f.level (107), 0.0f);
    for (int k = 96; k <= 107; ++k)
    {
        // The gap between the two centres is 107 - 95 = 12 bins. For bin 101, t = 0.5 and the
        // baseline is -30.
        const float t = static_cast<float> (k - 95) / 12.0f;
        EXPECT_EQ (f.baseline[static_cast<size_t> (k)], 60.0f * t - 60.0f) << k;
    }
}

TEST (BaselineAnalyzer, FlatSpectrumIsItsOwnBaseline)
{
    for (int fftSize : { 2048, 4096, 8192 })
    {
        Frame f (fftSize);
        std::fill (f.magnitude.begin(), f.magnitude.end(), -37.5f);
        f.process();
        // Each window holds one repeated value, so every rank, and therefore the interpolated
        // line, equals it exactly.
        EXPECT_EQ (f.baseline, f.magnitude) << fftSize;
        EXPECT_EQ (f.residual, std::vector<float> (f.magnitude.size(), 0.0f)) << fftSize;
    }
}

TEST (BaselineAnalyzer, OneRaisedBinKeepsItsFullHeightAsResidual)
{
    // The cases include bin 0, which no window reaches because windows start at bin 1; a band
    // centre; and the Nyquist bin 1024.
    for (int bin : { 0, 2, 4, 5, 500, 968, 1000, 1024 })
    {
        SCOPED_TRACE (bin);
        Frame f (2048);
        std::fill (f.magnitude.begin(), f.magnitude.end(), -40.0f);
        f.magnitude[static_cast<size_t> (bin)] = 20.0f;
        f.process();

        // Each window holds at least five bins and one of them is the raised bin. Sorted, that bin
        // sits last, never at rank m / 2, so every level stays -40.
        for (size_t i = 0; i < f.analyzer.bandEdges.size(); ++i)
            ASSERT_EQ (f.analyzer.bandLevels[i], -40.0f) << i;
        for (int k = 0; k < f.numBins; ++k)
        {
            EXPECT_EQ (f.baseline[static_cast<size_t> (k)], -40.0f);
            EXPECT_EQ (f.residual[static_cast<size_t> (k)], k == bin ? 60.0f : 0.0f) << k;
        }
    }
}

// Below five bins, process copies the input to the baseline, writes a zero residual and touches
// nothing past numBins.
TEST (BaselineAnalyzer, FramesOfFourBinsOrFewerAreTheirOwnBaseline)
{
    for (int numBins = 1; numBins <= 4; ++numBins)
    {
        BaselineAnalyzer analyzer;
        analyzer.prepare (2048, 48000.0f);
        // A marker value in slot 0 shows whether process wrote the band table on these short
        // frames.
        analyzer.bandLevels[0] = 12.0f;

        const std::vector<float> magnitude { -3.0f, 7.0f, -11.0f, 2.5f };
        std::vector<float> baseline (4, 99.0f), residual (4, 99.0f);
        analyzer.process (magnitude.data(), baseline.data(), residual.data(), numBins);

        const auto n = static_cast<size_t> (numBins);
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ (baseline[k], k < n ? magnitude[k] : 99.0f);
            EXPECT_EQ (residual[k], k < n ? 0.0f : 99.0f);
        }
        // A level of 12 surviving proves the short path returns before any band level is computed.
        EXPECT_EQ (analyzer.bandLevels[0], 12.0f) << "band table must be left alone";
    }
}

TEST (BaselineAnalyzer, BandLevelsAreExactlyTheValuesOfRankMOverTwoAndTheLineJoinsThem)
{
    // Every band level must equal the value a sort would put at rank m / 2 (of +0 and -0 either
    // may come back), on orders and tie patterns that selection algorithms get wrong: random,
    // heavily quantised, constant, sorted either way, a single peak, and alternating halves.
    std::mt19937 rng (11);
    // Seed 11 makes the random cases repeatable. The lambdas share the generator by reference, so
    // each of the four frames draws fresh values.
    std::uniform_real_distribution<float> level (-180.0f, 24.0f);
    std::uniform_int_distribution<int> step (0, 3);

    struct Case
    {
        const char* name;
        std::function<float (int k, int numBins)> value;
    };
    // "alternating" puts even bins near -100 and odd bins near 0, with tiny jitter to break ties.
    // "peak" is highest at bin numBins / 2.
    const std::vector<Case> cases {
        { "random", [&] (int, int) { return level (rng); } },
        { "quantised", [&] (int, int) { return -60.0f + 6.0f * static_cast<float> (step (rng)); } },
        { "whole dB", [&] (int, int) { return std::round (level (rng) * 0.1f); } },
        { "constant", [] (int, int) { return -42.25f; } },
        { "rising", [] (int k, int) { return -180.0f + 0.05f * static_cast<float> (k); } },
        { "falling", [] (int k, int) { return 20.0f - 0.05f * static_cast<float> (k); } },
        { "rising in steps", [] (int k, int) { return static_cast<float> (k / 7); } },
        { "peak", [] (int k, int n) { return -static_cast<float> (std::abs (2 * k - n)); } },
        { "alternating", [&] (int k, int) { return (k % 2 == 0 ? -100.0f : 0.0f) + 0.001f * level (rng); } },
    };

    for (int fftSize : { 2048, 4096, 8192 })
        for (const auto& c : cases)
            for (int frame = 0; frame < 4; ++frame)
            {
                SCOPED_TRACE (std::string (c.name) + " " + std::to_string (fftSize));
                Frame f (fftSize);
                for (int k = 0; k < f.numBins; ++k)
                    f.magnitude[static_cast<size_t> (k)] = c.value (k, f.numBins);
                f.process();

                for (size_t i = 0; i < f.analyzer.bandEdges.size(); ++i)
                {
                    const int centre = f.analyzer.bandEdges[i];
                    // Rebuilds the window exactly as the analyzer must: half-width at least 2, low
                    // edge clamped to bin 1, high edge clamped to the last bin.
                    const int w =
                        std::max (2, static_cast<int> (std::lround (static_cast<float> (centre) * 0.06f)));
                    const int lo = std::max (1, centre - w);
                    const int hi = std::min (centre + w, f.numBins - 1);
                    std::vector<float> window (f.magnitude.begin() + lo, f.magnitude.begin() + hi + 1);
                    // For an even count m, rank m / 2 is the upper of the two middle values. For
                    // example, 458 values give rank 229.
                    const auto rank = window.begin() + static_cast<long> (window.size() / 2);
                    std::nth_element (window.begin(), rank, window.end());
                    // Exact equality is required. ASSERT_EQ counts +0 and -0 as equal, so either
                    // sign passes.
                    ASSERT_EQ (f.analyzer.bandLevels[i], *rank) << "centre " << centre;
                }

                // The per-bin line between the levels, one bin at a time in single precision.
                const auto& centres = f.analyzer.bandEdges;
                const auto& levels = f.analyzer.bandLevels;
                for (int k = 0; k < f.numBins; ++k)
                {
                    // The search gives the first centre at or above k. Bins at or below the first
                    // centre take level 0, and bins above the last centre take the last level.
                    const auto upper = std::lower_bound (centres.begin(), centres.end(), k);
                    float expected = levels[centres.size() - 1];
                    if (upper == centres.begin())
                        expected = levels[0];
                    else if (upper != centres.end())
                    {
                        const auto j = static_cast<size_t> (upper - centres.begin());
                        const float t = static_cast<float> (k - centres[j - 1])
                                        / static_cast<float> (centres[j] - centres[j - 1]);
                        // The expected value is built as (difference × t) + lower level in float.
                        // Because the check is exact, the analyzer's interpolation must produce
                        // bit-identical results.
                        expected = (levels[j] - levels[j - 1]) * t + levels[j - 1];
                    }
                    const auto bin = static_cast<size_t> (k);
                    ASSERT_EQ (f.baseline[bin], expected) << k;
                    ASSERT_EQ (f.residual[bin], f.magnitude[bin] - expected) << k;
                }
            }
}
