/*
 * Tests the per-frame harmonic stage. From a magnitude, baseline and residual spectrum it picks
 * loud, well-spaced peaks, looks for their harmonics in a window around each multiple, and cuts
 * those that pass level tests. It adds a trim from the bin nearest 8 kHz upward and smooths the
 * result into the output curve. The Frame helper builds a flat floor, raises chosen bins and calls
 * process; a test then reads the public peaks and hits lists and the output bins. Each test
 * prepares its own processor unless it checks what carries over from one frame to the next.
 */
#include "engine/HarmonicProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tolvanet::HarmonicProcessor;

namespace
{

// A frame of n bins on a flat floor that is also the baseline, so every untouched bin has a
// residual of 0 and can neither become a candidate nor pass a harmonic's level test.
struct Frame
{
    // The output starts at 123 so a bin that process failed to write shows up, since every value
    // these tests expect is zero or negative.
    explicit Frame (int numBins, float floorDb = -50.0f)
        : n (numBins),
          mag (static_cast<size_t> (numBins), floorDb),
          base (static_cast<size_t> (numBins), floorDb),
          res (static_cast<size_t> (numBins), 0.0f),
          out (static_cast<size_t> (numBins), 123.0f)
    {
    }

    // Only the magnitude and the residual change, and the baseline keeps the floor. The residual
    // is therefore the height above it: 0 dB on the -50 floor gives 50.
    void raise (int bin, float levelDb)
    {
        const auto k = static_cast<size_t> (bin);
        mag[k] = levelDb;
        res[k] = levelDb - base[k];
    }

    // Passes the frame's own size n, so a frame may be shorter than the prepared half plus one, as
    // in the tiny-frame test.
    void run (HarmonicProcessor& hp, float harsh, float oddBias, float brightTrimDb)
    {
        hp.process (mag.data(), base.data(), res.data(), harsh, oddBias, brightTrimDb, out.data(), n);
    }

    float at (int bin) const { return out[static_cast<size_t> (bin)]; }

    int n;
    std::vector<float> mag, base, res, out;
};

// Returns by value, so each caller gets a processor whose vectors are sized by prepare and hold no
// earlier frame.
HarmonicProcessor prepared (int fftSize = 4096, float sampleRate = 48000.0f)
{
    HarmonicProcessor hp;
    hp.prepare (fftSize, sampleRate);
    return hp;
}

// Keeps the processor's own order, which the selection tests expect to be loudest first.
std::vector<int> peakBins (const HarmonicProcessor& hp)
{
    std::vector<int> bins;
    for (const auto& p : hp.peaks)
        bins.push_back (p.bin);
    return bins;
}

// Exact comparison, so a bin left at 123 or given any cut at all counts as non-zero.
bool allZero (const Frame& f)
{
    return std::all_of (f.out.begin(), f.out.end(), [] (float v) { return v == 0.0f; });
}

} // namespace

TEST (HarmonicProcessor, PrepareSizesScratchAndReservesRoomForPeaksAndHits)
{
    const auto hp = prepared (8192, 44100.0f);
    EXPECT_EQ (hp.fftSize, 8192);
    EXPECT_EQ (hp.half, 4096);
    EXPECT_EQ (hp.sampleRate, 44100.0f);
    // 4097 is half plus one, the bin count of an 8192-point frame.
    EXPECT_EQ (hp.smoothScratch.size(), 4097u);
    EXPECT_GE (hp.peaks.capacity(), 12u);
    EXPECT_GE (hp.hits.capacity(), 64u);
}

TEST (HarmonicProcessor, StageIsInactiveUpToTheThresholdsAndActiveJustAbove)
{
    // Harsh and trim each have a switch-on point: 0.001 and 0.01 still leave the stage off, while
    // 0.0011 and 0.011 turn it on.
    struct Case
    {
        float harsh, brightTrimDb;
        bool active;
    };
    const std::vector<Case> cases {
        { 0.001f, 0.01f, false },
        { 0.0f, 0.0f, false },
        { 0.0011f, 0.0f, true },
        { 0.0f, 0.011f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "harsh " << c.harsh << " bright trim " << c.brightTrimDb);
        auto hp = prepared();
        Frame f (2049);
        // Bin 100 is a strong candidate and bin 200 is its second harmonic, so a non-empty peaks
        // list shows the stage ran.
        f.raise (100, 0.0f);
        f.raise (200, -20.0f);
        f.run (hp, c.harsh, 0.6f, c.brightTrimDb);

        EXPECT_EQ (! hp.peaks.empty(), c.active);
        if (! c.active)
        {
            EXPECT_TRUE (allZero (f)) << "the output is reset even when the stage does nothing else";
            EXPECT_TRUE (hp.hits.empty());
        }
    }
}

TEST (HarmonicProcessor, EveryFrameStartsFromEmptyListsAndAZeroCurve)
{
    // One processor is reused. After the loud frame fills both lists, a frame of bare floor must
    // leave them empty and the curve zero, so nothing from the earlier frame survives.
    auto hp = prepared();
    Frame loud (2049);
    loud.raise (100, 0.0f);
    loud.raise (200, -20.0f);
    loud.run (hp, 1.0f, 0.6f, 0.0f);
    ASSERT_FALSE (hp.hits.empty());

    Frame quiet (2049);
    quiet.run (hp, 1.0f, 0.6f, 0.0f);
    EXPECT_TRUE (hp.peaks.empty());
    EXPECT_TRUE (hp.hits.empty());
    EXPECT_TRUE (allZero (quiet));
}

TEST (HarmonicProcessor, CandidatesNeedALocalMaximumAboveThreeDbAndAboveMinusSixty)
{
    struct Case
    {
        const char* what;
        float floorDb, levelDb;
        bool selected;
    };
    // On the -50 floor the residual is the level plus 50, so -47 sits exactly at 3 dB. On -80 the
    // residual is 20 or more, leaving only the -60 level test to decide.
    const std::vector<Case> cases {
        { "residual exactly 3 dB", -50.0f, -47.0f, false },
        { "residual just above 3 dB", -50.0f, -46.9f, true },
        { "level exactly -60 dB", -80.0f, -60.0f, false },
        { "level just above -60 dB", -80.0f, -59.9f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto hp = prepared();
        Frame f (2049, c.floorDb);
        f.raise (100, c.levelDb);
        f.run (hp, 0.4f, 0.6f, 0.0f);
        EXPECT_EQ (peakBins (hp), c.selected ? std::vector<int> { 100 } : std::vector<int> {});
    }
}

TEST (HarmonicProcessor, SelectionKeepsPeaksAtLeastFourBinsApart)
{
    struct Case
    {
        int second;
        std::vector<int> expected;
    };
    const std::vector<Case> cases {
        { 103, { 100 } },
        { 104, { 100, 104 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.second);
        auto hp = prepared();
        Frame f (2049);
        f.raise (100, 0.0f);
        // The second bin is 5 dB quieter, so bin 100 is chosen first. Bin 103 lies three bins from
        // it and is dropped; bin 104 lies four away and is kept.
        f.raise (c.second, -5.0f);
        f.run (hp, 0.4f, 0.6f, 0.0f);
        EXPECT_EQ (peakBins (hp), c.expected);
    }
}

TEST (HarmonicProcessor, TwoAdjacentBinsOfEqualLevelYieldOnePeak)
{
    auto hp = prepared();
    Frame f (2049);
    f.raise (100, 0.0f);
    f.raise (101, 0.0f);
    f.run (hp, 0.4f, 0.6f, 0.0f);
    ASSERT_EQ (hp.peaks.size(), 1u);
    EXPECT_EQ (hp.peaks[0].bin, 100) << "of equal levels the lower bin is taken";
}

TEST (HarmonicProcessor, TheTwelveLoudestOfThirteenCandidatesBecomePeaksLoudestFirst)
{
    auto hp = prepared();
    Frame f (2049);
    // Bins 100 to 220, ten apart, fall 1 dB per step from -1, so the thirteenth, bin 220 at -13
    // dB, is the one left out.
    for (int i = 0; i < 13; ++i)
        f.raise (100 + 10 * i, -1.0f - static_cast<float> (i));
    f.run (hp, 0.4f, 0.6f, 0.0f);

    std::vector<int> expected;
    for (int i = 0; i < 12; ++i)
        expected.push_back (100 + 10 * i);
    EXPECT_EQ (peakBins (hp), expected);
    EXPECT_FLOAT_EQ (hp.peaks[0].magnitudeDb, -1.0f);
    EXPECT_FLOAT_EQ (hp.peaks[0].residualDb, 49.0f);
}

TEST (HarmonicProcessor, CandidatesBeyondTheFirst256AreSortedAndConsidered)
{
    // 300 candidates, louder with every bin: the loudest come last in bin order, past any
    // fixed room for 256.
    auto hp = prepared();
    // On the -58 floor each residual is at least 8 dB and the candidates sit exactly the minimum
    // four bins apart, so only loudness decides which twelve survive.
    Frame f (2049, -58.0f);
    for (int i = 0; i < 300; ++i)
        f.raise (8 + 4 * i, -50.0f + 0.1f * static_cast<float> (i));

    // The same frame runs twice on one processor. The second run must reuse what the first left
    // behind and still pick bins 1204 down to 1160.
    for (int frame = 0; frame < 2; ++frame)
    {
        f.run (hp, 0.4f, 0.6f, 0.0f);
        std::vector<int> expected;
        for (int i = 299; i > 287; --i)
            expected.push_back (8 + 4 * i);
        EXPECT_EQ (peakBins (hp), expected) << "frame " << frame;
    }
}

TEST (HarmonicProcessor, HarmonicsAreExaminedOnlyBelowTenBinsFromTheTop)
{
    // n = 2049: the second harmonic of bin 1019 (2038) is examined, that of 1020 (2040) is not.
    struct Case
    {
        int fundamental;
        bool hit;
    };
    for (const auto& c : std::vector<Case> { { 1019, true }, { 1020, false } })
    {
        SCOPED_TRACE (c.fundamental);
        auto hp = prepared();
        Frame f (2049);
        f.raise (c.fundamental, 0.0f);
        // The harmonic is 20 dB under the fundamental and 30 dB above the floor, so only its
        // position can keep it from being found.
        f.raise (2 * c.fundamental, -20.0f);
        f.run (hp, 1.0f, 0.6f, 0.0f);
        ASSERT_EQ (hp.hits.empty(), ! c.hit);
        if (c.hit)
        {
            EXPECT_EQ (hp.hits[0].bin, 2038);
        }
    }
}

TEST (HarmonicProcessor, HarmonicWindowHalfWidthFollowsTheFundamental)
{
    // The window's edge bin is found, the bin just outside it is not.
    struct Case
    {
        int fundamental, halfWidth;
    };
    // The cases sit either side of each step. The half width is 2 up to fundamental 124, 3 from
    // 125 through 174, and 4 from 175; fundamental 60 also gets 2.
    const std::vector<Case> cases { { 124, 2 }, { 125, 3 }, { 174, 3 }, { 175, 4 }, { 60, 2 } };

    for (const auto& c : cases)
    {
        for (int side : { -1, 1 })
        {
            for (int beyond : { 0, 1 })
            {
                SCOPED_TRACE (testing::Message() << "fundamental " << c.fundamental << " offset "
                                                 << side * (c.halfWidth + beyond));
                // With beyond 1 the raised bin is one past the edge. For fundamental 125 on the
                // upper side, 253 is found and 254 is not.
                const int bin = 2 * c.fundamental + side * (c.halfWidth + beyond);
                auto hp = prepared();
                Frame f (2049);
                f.raise (c.fundamental, 0.0f);
                f.raise (bin, -20.0f);
                f.run (hp, 1.0f, 0.6f, 0.0f);

                const bool found =
                    std::any_of (hp.hits.begin(), hp.hits.end(),
                                 [bin] (const HarmonicProcessor::Hit& h) { return h.bin == bin; });
                EXPECT_EQ (found, beyond == 0);
            }
        }
    }
}

TEST (HarmonicProcessor, HarmonicLevelTests)
{
    // A fundamental and its second harmonic on a -60 dB floor.
    struct Case
    {
        const char* what;
        float fundamentalDb, harmonicDb;
        bool hit;
    };
    // Fundamental -10 keeps the first two cases clear of the 50 dB rule. Fundamental 0 keeps the
    // last two clear of the 3 dB test, since a -50 harmonic is 10 dB over the -60 floor.
    const std::vector<Case> cases {
        { "exactly 3 dB above the baseline gives no reduction", -10.0f, -57.0f, false },
        { "just above 3 dB is reduced", -10.0f, -56.5f, true },
        { "exactly 50 dB below the fundamental still counts", 0.0f, -50.0f, true },
        { "more than 50 dB below the fundamental is ignored", 0.0f, -50.5f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto hp = prepared();
        Frame f (2049, -60.0f);
        f.raise (100, c.fundamentalDb);
        f.raise (200, c.harmonicDb);
        f.run (hp, 1.0f, 0.6f, 0.0f);
        EXPECT_EQ (hp.hits.size(), c.hit ? 1u : 0u);
        // The peaks exist in every case, so a frame without a hit must leave the curve all zero
        // and a hit must change it.
        EXPECT_EQ (allZero (f), ! c.hit);
    }
}

TEST (HarmonicProcessor, LoneHarmonicReductionTakesTheSmoothedShape)
{
    // The maximum bin gets -red and its neighbours -0.6 red; the five-bin mean turns that into
    // -0.44 red on the three centre bins, -0.32 red two bins out and -0.12 red three bins out.
    struct Case
    {
        const char* what;
        int harmonic;
        float harsh, oddBias, aboveBaselineDb, red;
    };
    // Each uncapped reduction is ten times harsh times a parity weight for a harmonic 13 dB above
    // the baseline. At bias 0.6 the weights are 0.47 for even and 0.74 for odd; at bias 0 or 1 the
    // side the bias turns away from gets 0.35. The capped cases stop at 6 dB.
    const std::vector<Case> cases {
        { "even, odd bias 0, capped", 2, 1.0f, 0.0f, 23.0f, 6.0f },
        { "even, default weights", 2, 0.4f, 0.6f, 13.0f, 10.0f * 0.4f * 0.47f },
        { "odd, default weights", 3, 0.4f, 0.6f, 13.0f, 10.0f * 0.4f * 0.74f },
        { "odd, odd bias 0", 3, 1.0f, 0.0f, 13.0f, 10.0f * 0.35f },
        { "even, odd bias 1", 2, 1.0f, 1.0f, 13.0f, 10.0f * 0.35f },
        { "odd, odd bias 1, capped", 5, 1.0f, 1.0f, 13.0f, 6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Harmonic numbers 2, 3 and 5 of fundamental 100 put the cut at bins 200, 300 and 500.
        const int pos = 100 * c.harmonic;
        auto hp = prepared();
        Frame f (2049);
        f.raise (100, 0.0f);
        f.raise (pos, -50.0f + c.aboveBaselineDb);
        f.run (hp, c.harsh, c.oddBias, 0.0f);

        ASSERT_EQ (hp.hits.size(), 1u);
        EXPECT_EQ (hp.hits[0].bin, pos);
        EXPECT_FLOAT_EQ (hp.hits[0].aboveBaselineDb, c.aboveBaselineDb);
        EXPECT_FLOAT_EQ (hp.hits[0].levelDb, -50.0f + c.aboveBaselineDb);

        // Sums of five floats: a few ulps of the reduction.
        const float tol = 1e-5f * c.red;
        const std::vector<float> shape { -0.44f, -0.44f, -0.32f, -0.12f, 0.0f };
        for (int d = 0; d <= 4; ++d)
        {
            EXPECT_NEAR (f.at (pos + d), shape[static_cast<size_t> (d)] * c.red, tol) << "+" << d;
            EXPECT_NEAR (f.at (pos - d), shape[static_cast<size_t> (d)] * c.red, tol) << "-" << d;
        }
        EXPECT_EQ (f.at (100), 0.0f) << "the fundamental itself is never reduced";
    }
}

TEST (HarmonicProcessor, MaximumAtTheLastBinSharesOnlyWithTheBinBelow)
{
    // Bin 1019's second harmonic window runs to the last bin, 2048.
    auto hp = prepared();
    Frame f (2049);
    f.raise (1019, 0.0f);
    f.raise (2048, -27.0f);
    // Fundamental 0 and harmonic -27 give 23 dB over the -50 baseline, so the even cut at odd bias
    // 0 reaches the 6 dB cap.
    f.run (hp, 1.0f, 0.0f, 0.0f);

    ASSERT_EQ (hp.hits.size(), 1u);
    EXPECT_EQ (hp.hits[0].bin, 2048);

    const float red = 6.0f;
    const float tol = 1e-5f;
    // The mean window is clipped at the end. Bin 2048 averages 2046 to 2048, which hold -1.6 red
    // in total, over three bins; 2047 averages four bins and 2046 five. Bin 2045 holds only the
    // -0.6 share of 2047, and 2044 sees none.
    EXPECT_NEAR (f.at (2048), -1.6f * red / 3.0f, tol);
    EXPECT_NEAR (f.at (2047), -1.6f * red / 4.0f, tol);
    EXPECT_NEAR (f.at (2046), -1.6f * red / 5.0f, tol);
    EXPECT_NEAR (f.at (2045), -0.6f * red / 5.0f, tol);
    EXPECT_EQ (f.at (2044), 0.0f);
}

TEST (HarmonicProcessor, SharedHarmonicBinTakesTheDeeperCutAndRecordsBothHits)
{
    // Bin 300 is the third (odd) harmonic of 100 and the second (even) of 150. At odd bias 1
    // the odd weight is 1 and the even 0.35: red 5 against 1.75.
    auto hp = prepared();
    Frame f (2049);
    f.raise (100, 0.0f);
    f.raise (150, -2.0f);
    f.raise (300, -37.0f);
    f.run (hp, 0.5f, 1.0f, 0.0f);

    ASSERT_EQ (hp.hits.size(), 2u);
    EXPECT_EQ (hp.hits[0].bin, 300);
    EXPECT_EQ (hp.hits[1].bin, 300);
    // The shared bin carries the odd cut alone, -0.44 of 5; adding both would give -0.44 of 6.75.
    EXPECT_NEAR (f.at (300), -0.44f * 5.0f, 1e-5f);
}

TEST (HarmonicProcessor, HarshZeroReducesNoHarmonicButBrightTrimStillShapesTheTop)
{
    auto hp = prepared();
    Frame f (2049);
    f.raise (100, 0.0f);
    f.raise (200, -20.0f);
    // Residual 30 starts only at bin 700, so inside the trim region from 683 the raw trim is zero
    // until then. The five-bin mean first reaches back to 698, which is why every bin below it
    // stays exactly zero.
    for (int k = 700; k < 2049; ++k)
        f.res[static_cast<size_t> (k)] = 30.0f;
    f.run (hp, 0.0f, 0.6f, 3.0f);

    EXPECT_FALSE (hp.peaks.empty());
    EXPECT_TRUE (hp.hits.empty());
    for (int k = 0; k < 698; ++k)
        ASSERT_EQ (f.at (k), 0.0f) << k;
    EXPECT_NEAR (f.at (1000), -3.0f, 1e-5f);
}

TEST (HarmonicProcessor, BrightTrimStartsAtTheBinNearest8kHz)
{
    // A residual of 30 dB everywhere with a 3 dB trim: -3 dB from the start bin on, which the
    // smoothing ramps in over the two bins either side.
    struct Case
    {
        int fftSize;
        float sampleRate;
        int start;
    };
    // The start bin is 8000 Hz times fftSize over the sample rate, rounded: 8000 x 2048 / 48000 =
    // 341.3 gives 341, and 8000 x 2048 / 44100 = 371.5 gives 372.
    const std::vector<Case> cases {
        { 2048, 48000.0f, 341 }, { 4096, 48000.0f, 683 }, { 8192, 48000.0f, 1365 },
        { 2048, 44100.0f, 372 }, { 4096, 44100.0f, 743 }, { 8192, 44100.0f, 1486 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fftSize << " at " << c.sampleRate);
        auto hp = prepared (c.fftSize, c.sampleRate);
        Frame f (c.fftSize / 2 + 1);
        std::fill (f.res.begin(), f.res.end(), 30.0f);
        f.run (hp, 0.0f, 0.6f, 3.0f);

        const float tol = 1e-5f;
        EXPECT_EQ (f.at (c.start - 3), 0.0f);
        // Bin start - 2 averages start - 4 to start, where only the start bin holds -3, giving -3
        // / 5 = -0.6. Each step closer adds one more trimmed bin.
        EXPECT_NEAR (f.at (c.start - 2), -0.6f, tol);
        EXPECT_NEAR (f.at (c.start - 1), -1.2f, tol);
        EXPECT_NEAR (f.at (c.start), -1.8f, tol);
        EXPECT_NEAR (f.at (c.start + 1), -2.4f, tol);
        EXPECT_NEAR (f.at (c.start + 2), -3.0f, tol);
        EXPECT_NEAR (f.at (f.n - 1), -3.0f, tol);
    }
}

TEST (HarmonicProcessor, BrightTrimDepthFollowsTheResidualUpToTheSetting)
{
    // A constant residual over the whole top, so the smoothing leaves the depth itself there.
    struct Case
    {
        float residualDb, brightTrimDb, expectedDb;
    };
    // The raw depth is (residual - 2) x 1.2, at least 0 and at most the setting. Residual 4 gives
    // -2.4, residual 2 or 1 gives nothing, and residual 30 against a 3 dB setting is held at -3.
    const std::vector<Case> cases {
        { 2.0f, 12.0f, 0.0f },
        { 4.0f, 12.0f, -2.4f },
        { 30.0f, 3.0f, -3.0f },
        { 1.0f, 12.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "residual " << c.residualDb << " trim " << c.brightTrimDb);
        auto hp = prepared();
        Frame f (2049);
        // Starting at 683, the start bin for 4096 points at 48 kHz, keeps bin 600 far outside any
        // smoothing window.
        std::fill (f.res.begin() + 683, f.res.end(), c.residualDb);
        f.run (hp, 0.0f, 0.6f, c.brightTrimDb);
        EXPECT_NEAR (f.at (1200), c.expectedDb, 1e-5f);
        EXPECT_EQ (f.at (600), 0.0f);
    }
}

TEST (HarmonicProcessor, SmoothingWindowsShrinkAtTheEndsAndForTinyFrames)
{
    // At an absurd sample rate the trim starts at bin 0, so each bin's residual sets its raw
    // value: (q - 2) x 1.2 below zero. Frames under seven bins have no candidates.
    const std::vector<float> residualDb { 7.0f, 4.5f, 12.0f, 2.5f, 9.0f };
    std::vector<float> raw;
    for (float q : residualDb)
        raw.push_back (-((q - 2.0f) * 1.2f));

    const auto mean = [&raw] (std::vector<int> bins)
    {
        float sum = 0.0f;
        for (int b : bins)
            sum += raw[static_cast<size_t> (b)];
        return sum / static_cast<float> (bins.size());
    };

    struct Case
    {
        int n;
        std::vector<std::vector<int>> windows;
    };
    // Each window is k - 2 to k + 2 clipped to the frame, and the mean divides by the bins
    // actually in it; bin 0 of a 4-bin frame averages three.
    const std::vector<Case> cases {
        { 1, { { 0 } } },
        { 2, { { 0, 1 }, { 0, 1 } } },
        { 3, { { 0, 1, 2 }, { 0, 1, 2 }, { 0, 1, 2 } } },
        { 4, { { 0, 1, 2 }, { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, { 1, 2, 3 } } },
        { 5, { { 0, 1, 2 }, { 0, 1, 2, 3 }, { 0, 1, 2, 3, 4 }, { 1, 2, 3, 4 }, { 2, 3, 4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        // Prepared for 8 points but run on frames of 1 to 5 bins. Trim 100 leaves every raw value
        // uncapped.
        auto hp = prepared (8, 1.0e9f);
        Frame f (c.n, -20.0f);
        std::copy (residualDb.begin(), residualDb.begin() + c.n, f.res.begin());
        f.run (hp, 1.0f, 0.6f, 100.0f);

        EXPECT_TRUE (hp.peaks.empty());
        for (int k = 0; k < c.n; ++k)
            EXPECT_NEAR (f.at (k), mean (c.windows[static_cast<size_t> (k)]), 1e-5f) << "bin " << k;
    }
}
