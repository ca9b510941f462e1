/*
 * Tests the spectrum record that lane 0 publishes for a reader. publishSnapshot turns a lane's
 * levels, baseline and smoothed gains into dBFS curves over the lowest 512 bins. It then lists up
 * to 96 markers: resonance markers in bin order first, then harmonic ones in hit order.
 * snapshotLock guards the record: the writer waits for it, while tryCopySnapshot gives up at once
 * if the lock is taken or snapshotReady is not set. The last test runs the engines on another
 * thread and checks that every copied record is whole.
 */
#include "engine/SpectralProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using tolvanet::FrameParams;
using tolvanet::LaneData;
using tolvanet::SpectralProcessor;
using tolvanet::SpectrumMarker;
using tolvanet::SpectrumSnapshot;

namespace
{

// A lane as a frame of an N-point engine leaves it: flat levels, unit gains, no cuts.
LaneData laneFor (int fftSize)
{
    // Levels stand 5 dB above the baseline, gains are 1 and spread cuts are 0, so a record
    // published from this lane holds no markers.
    const auto numBins = static_cast<size_t> (fftSize / 2 + 1);
    LaneData lane;
    lane.lastMagnitudeDb.assign (numBins, -30.0f);
    lane.baselineDb.assign (numBins, -35.0f);
    lane.smoothedGain.assign (numBins, 1.0f);
    lane.spreadDb.assign (numBins, 0.0f);
    return lane;
}

// Builds a processor for one frame size and sets it ready, so that publish can write straight into
// the snapshot without running any audio.
struct Publisher
{
    explicit Publisher (int fftSize = 4096, float sampleRate = 48000.0f)
    {
        FrameParams p;
        p.fftSize = fftSize;
        sp.sampleRate = sampleRate;
        sp.rebuild (p);
        sp.snapshotReady = true;
    }

    // Returns a reference to the processor's own record, so a later publish changes what an
    // earlier caller still holds.
    const SpectrumSnapshot& publish (const LaneData& lane)
    {
        sp.publishSnapshot (lane);
        return sp.snapshot;
    }

    SpectralProcessor sp;
};

// 20 log10 (N / 4): the engine's level of a full-scale sine on a bin centre, which the snapshot
// publishes as 0 dB.
double fullScaleDb (int fftSize)
{
    // Each value is 20 log10 (N / 4): 512, 1024 and 2048 give about 54.19, 60.21 and 66.23 dB. Any
    // size other than 2048 or 4096 gets the 8192 value.
    switch (fftSize)
    {
    case 2048:
        return 54.18540;
    case 4096:
        return 60.20600;
    default:
        return 66.22660;
    }
}

// A marker still holding these field values was left unused in that publish.
bool isDefault (const SpectrumMarker& m)
{
    return m.freqHz == 0.0f && m.depthDb == 0.0f && m.levelDb == -80.0f && m.kind == 1;
}

// The centre frequency of a bin, for example bin 1000 at 48 kHz with N 4096 is 11718.75 Hz.
float binHz (int bin, double sampleRate, int fftSize)
{
    return static_cast<float> (bin * sampleRate / fftSize);
}

} // namespace

TEST (SpectrumSnapshot, DefaultRecordHoldsNothing)
{
    const SpectrumSnapshot s;
    EXPECT_EQ (s.numPoints, 0);
    EXPECT_EQ (s.numMarkers, 0);
    EXPECT_TRUE (isDefault (s.markers[95]));
}

TEST (SpectrumSnapshot, CurvesCoverTheLowest512BinsForEveryFrameSize)
{
    for (int fftSize : { 2048, 4096, 8192 })
    {
        SCOPED_TRACE (fftSize);
        Publisher pub (fftSize, 44100.0f);
        auto lane = laneFor (fftSize);
        // Bin 511 is the last point of the curves, and the 7 dB at bin 512 must not show in them.
        lane.lastMagnitudeDb[511] = -12.5f;
        lane.baselineDb[511] = -20.25f;
        lane.lastMagnitudeDb[512] = 7.0f;
        const auto& s = pub.publish (lane);

        EXPECT_EQ (s.numPoints, 512);
        EXPECT_EQ (s.freqHz[0], 0.0f);
        EXPECT_EQ (s.freqHz[1], binHz (1, 44100.0, fftSize));
        EXPECT_EQ (s.freqHz[511], binHz (511, 44100.0, fftSize));
        // The engine's levels, as dBFS of a sine.
        const auto offset = fullScaleDb (fftSize);
        EXPECT_NEAR (s.magnitudeDb[511], -12.5 - offset, 1e-4);
        EXPECT_NEAR (s.baselineDb[511], -20.25 - offset, 1e-4);
        EXPECT_NEAR (s.magnitudeDb[0], -30.0 - offset, 1e-4);
        EXPECT_NEAR (s.baselineDb[0], -35.0 - offset, 1e-4);
    }
}

// A sine of the given level in dBFS at a frequency of `bin` bin spacings, played through lane 0 of
// a freshly built engine for three frames' length, so the last frame sees nothing but the sine.
constexpr double twoPi = 6.283185307179586;

// Processing all three frames in one call checks that a single block spanning several hops still
// publishes the last frame.
SpectrumSnapshot snapshotOfSine (int fftSize, float sampleRate, double levelDbfs, double bin)
{
    SpectralProcessor sp;
    FrameParams p;
    p.fftSize = fftSize;
    p.thresholdDb = 12.0f; // only the sine stands out of the rounding noise around it
    sp.sampleRate = sampleRate;
    sp.frameParams = p;
    sp.rebuild (p);
    sp.snapshotReady = true;

    // Converts dBFS to a peak amplitude, for example -12 dBFS gives about 0.251.
    const auto amplitude = std::pow (10.0, levelDbfs / 20.0);
    std::vector<float> signal (static_cast<size_t> (3 * fftSize));
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float> (
            amplitude * std::sin (twoPi * bin * static_cast<double> (i) / static_cast<double> (fftSize)));

    std::vector<float> out (signal.size());
    sp.primaryEngine.processBlock (signal.data(), out.data(), static_cast<int> (signal.size()));

    SpectrumSnapshot copy;
    // The copy must succeed, because no other thread holds the lock.
    EXPECT_TRUE (sp.tryCopySnapshot (copy));
    return copy;
}

// The frame sizes and rates are run in every combination, and each at three levels, to show that
// the dBFS offset follows N and not the rate.
TEST (SpectrumSnapshot, LevelsAreInDbfsOfASineAtEveryFrameSizeAndRate)
{
    // Half a bin off centre the periodic Hann window loses 20 log10 (8 / (3 pi)) = -1.4236 dB.
    const double halfBinScallopingDb = -1.4236;

    for (const int fftSize : { 2048, 4096, 8192 })
        for (const float sampleRate : { 44100.0f, 48000.0f })
            for (const double levelDbfs : { 0.0, -12.0, -48.0 })
            {
                SCOPED_TRACE (testing::Message()
                              << fftSize << " points, " << sampleRate << " Hz, " << levelDbfs << " dBFS");
                // Bin 100 is centred, so the whole sine falls on bin 100 and the levels two bins
                // away lie more than 20 dB lower.
                const auto centred = snapshotOfSine (fftSize, sampleRate, levelDbfs, 100.0);
                ASSERT_EQ (centred.numPoints, 512);
                EXPECT_NEAR (centred.magnitudeDb[100], levelDbfs, 0.1);
                EXPECT_LT (centred.magnitudeDb[98], levelDbfs - 20.0)
                    << "a sine on a bin centre stays in its bins";

                // The sine stands far above its baseline, so its bin is cut and marked at its level.
                int marked = -1;
                // If several markers matched, the last one would win, but any match is enough to
                // show the bin is marked.
                for (int m = 0; m < centred.numMarkers; ++m)
                    if (centred.markers[m].kind == 1 && centred.markers[m].freqHz == centred.freqHz[100])
                        marked = m;
                ASSERT_GE (marked, 0);
                EXPECT_EQ (centred.markers[marked].levelDb, centred.magnitudeDb[100]);
                EXPECT_LT (centred.baselineDb[100], levelDbfs);

                // At 100.5 bin spacings the sine falls midway between bins 100 and 101, and both
                // read the same scalloped level.
                const auto between = snapshotOfSine (fftSize, sampleRate, levelDbfs, 100.5);
                EXPECT_NEAR (between.magnitudeDb[100], levelDbfs + halfBinScallopingDb, 0.1);
                EXPECT_NEAR (between.magnitudeDb[101], levelDbfs + halfBinScallopingDb, 0.1);
            }
}

// The cases show that gains of 1e-9 and 0 both map to exactly -160 dB, while 2e-9 still gets its
// true 20 log10 of about -173.98 dB.
TEST (SpectrumSnapshot, ReductionIsTheSmoothedGainInDbWithAFloorForNearZeroGains)
{
    struct Case
    {
        float gain;
        float expectedDb;
        float tolDb;
    };
    const std::vector<Case> cases {
        { 1.0f, 0.0f, 0.0f },       { 0.5f, -6.0206f, 1e-4f }, { 0.1f, -20.0f, 1e-4f },
        { 1.0e-9f, -160.0f, 0.0f }, { 0.0f, -160.0f, 0.0f },   { 2.0e-9f, -173.98f, 1e-2f },
    };

    Publisher pub;
    auto lane = laneFor (4096);
    // The cases go in consecutive bins from bin 10 up, all within the 512 curve points.
    for (size_t i = 0; i < cases.size(); ++i)
        lane.smoothedGain[10 + i] = cases[i].gain;
    const auto& s = pub.publish (lane);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].gain);
        EXPECT_NEAR (s.reductionDb[10 + i], cases[i].expectedDb, cases[i].tolDb);
    }
}

// A resonance marker is written for each bin above 0 whose spread cut is below -0.5 dB. Markers
// cover bins up to Nyquist, beyond the curves, and come in ascending bin order. Each one's depth
// is the cut and its level is the bin's dBFS level.
TEST (SpectrumSnapshot, ResonanceMarkersMarkEveryBinCutByMoreThanHalfADecibelInAscendingOrder)
{
    Publisher pub;
    auto lane = laneFor (4096);
    lane.spreadDb[0] = -9.0f;  // bin 0 never gets a marker
    lane.spreadDb[40] = -0.5f; // exactly half a decibel: no marker
    lane.spreadDb[41] = -0.51f;
    lane.spreadDb[300] = -4.0f;
    lane.lastMagnitudeDb[300] = -11.0f;
    lane.spreadDb[1000] = -2.0f; // beyond the curves' last point
    lane.spreadDb[2048] = -1.0f; // the Nyquist bin may
    const auto& s = pub.publish (lane);

    // Bins 0 and 40 are excluded, which leaves four markers out of the six bins set.
    ASSERT_EQ (s.numMarkers, 4);
    const std::vector<int> bins { 41, 300, 1000, 2048 };
    for (size_t i = 0; i < bins.size(); ++i)
    {
        EXPECT_EQ (s.markers[i].freqHz, binHz (bins[i], 48000.0, 4096));
        EXPECT_EQ (s.markers[i].kind, 1);
    }
    EXPECT_EQ (s.markers[1].depthDb, -4.0f);
    EXPECT_NEAR (s.markers[1].levelDb, -11.0 - fullScaleDb (4096), 1e-4);
    // 1000 x 48000 / 4096 = 11718.75 Hz.
    EXPECT_EQ (s.markers[2].freqHz, 11718.75f);
    EXPECT_TRUE (isDefault (s.markers[4]));
}

// Hits are added as bin, height and level. A harmonic marker carries the negated height as its
// depth and the level in dBFS, and it comes after every resonance marker.
TEST (SpectrumSnapshot, HarmonicMarkersFollowTheResonancesWithTheHeightAboveTheBaselineAsDepth)
{
    Publisher pub;
    auto lane = laneFor (4096);
    lane.spreadDb[300] = -2.0f;
    lane.harmonic.hits.push_back ({ 300, 4.0f, -20.0f });
    lane.harmonic.hits.push_back ({ 150, 7.5f, -9.0f });
    const auto& s = pub.publish (lane);

    ASSERT_EQ (s.numMarkers, 3);
    EXPECT_EQ (s.markers[0].kind, 1);
    EXPECT_EQ (s.markers[0].freqHz, binHz (300, 48000.0, 4096));

    // A bin cut by both stages carries one marker of each kind; hits keep their order.
    EXPECT_EQ (s.markers[1].kind, 2);
    EXPECT_EQ (s.markers[1].freqHz, s.markers[0].freqHz);
    EXPECT_EQ (s.markers[1].depthDb, -4.0f);
    // The hit's -20 dB level is converted the same way as a curve level, by subtracting 60.206 dB.
    EXPECT_NEAR (s.markers[1].levelDb, -20.0 - fullScaleDb (4096), 1e-4);
    EXPECT_EQ (s.markers[2].kind, 2);
    EXPECT_EQ (s.markers[2].freqHz, binHz (150, 48000.0, 4096));
    EXPECT_EQ (s.markers[2].depthDb, -7.5f);
}

// 120 bins are cut, but only the first 96 in bin order fit. The harmonic hit gets no slot at all.
TEST (SpectrumSnapshot, NinetySixResonanceMarkersLeaveNoRoomForHarmonics)
{
    Publisher pub;
    auto lane = laneFor (4096);
    for (int b = 10; b < 130; ++b)
        lane.spreadDb[static_cast<size_t> (b)] = -1.0f;
    lane.harmonic.hits.push_back ({ 500, 4.0f, -20.0f });
    const auto& s = pub.publish (lane);

    ASSERT_EQ (s.numMarkers, 96);
    for (int i = 0; i < 96; ++i)
    {
        ASSERT_EQ (s.markers[i].kind, 1) << i;
        ASSERT_EQ (s.markers[i].freqHz, binHz (10 + i, 48000.0, 4096)) << i;
    }
}

// 90 resonance markers leave six slots, which go to hits 400 to 405 in their order. Hits 406 to
// 409 are dropped.
TEST (SpectrumSnapshot, HarmonicMarkersStopAtNinetySix)
{
    Publisher pub;
    auto lane = laneFor (4096);
    for (int b = 10; b < 100; ++b)
        lane.spreadDb[static_cast<size_t> (b)] = -1.0f;
    for (int h = 0; h < 10; ++h)
        lane.harmonic.hits.push_back ({ 400 + h, 4.0f, -20.0f });
    const auto& s = pub.publish (lane);

    ASSERT_EQ (s.numMarkers, 96);
    EXPECT_EQ (s.markers[89].kind, 1);
    EXPECT_EQ (s.markers[90].kind, 2);
    EXPECT_EQ (s.markers[95].freqHz, binHz (405, 48000.0, 4096));
}

// The first publish fills 50 resonance markers and one harmonic marker. A quiet lane then leaves
// zero markers, and every slot must be back to the default.
TEST (SpectrumSnapshot, EachFrameReplacesTheWholeRecord)
{
    Publisher pub;
    auto busy = laneFor (4096);
    for (int b = 10; b < 60; ++b)
        busy.spreadDb[static_cast<size_t> (b)] = -3.0f;
    busy.harmonic.hits.push_back ({ 500, 4.0f, -20.0f });
    ASSERT_EQ (pub.publish (busy).numMarkers, 51);

    const auto& s = pub.publish (laneFor (4096));
    EXPECT_EQ (s.numMarkers, 0);
    for (const auto& m : s.markers)
        ASSERT_TRUE (isDefault (m));
}

// A copy that fails leaves the caller's record as it was. Once snapshotReady is set, a copy
// succeeds even if nothing has been published yet.
TEST (SpectrumSnapshotReader, SkipsUntilTheSnapshotIsReady)
{
    SpectralProcessor sp;
    SpectrumSnapshot copy;
    copy.numPoints = 7;
    EXPECT_FALSE (sp.tryCopySnapshot (copy));
    EXPECT_EQ (copy.numPoints, 7) << "a skipped update leaves the reader's record alone";

    sp.snapshotReady = true;
    EXPECT_TRUE (sp.tryCopySnapshot (copy));
    EXPECT_EQ (copy.numPoints, 0) << "ready before the first frame: the default record";
}

TEST (SpectrumSnapshotReader, SkipsAtOnceWhileTheLockIsHeld)
{
    Publisher pub;
    pub.publish (laneFor (4096));
    SpectrumSnapshot copy;

    // The lock is held by this same thread, so a copy that waited would never return.
    // tryCopySnapshot must return false at once.
    pub.sp.snapshotLock.enter();
    // Waiting here would never end: this thread holds the lock.
    EXPECT_FALSE (pub.sp.tryCopySnapshot (copy));
    pub.sp.snapshotLock.exit();
    EXPECT_EQ (copy.numPoints, 0);

    EXPECT_TRUE (pub.sp.tryCopySnapshot (copy));
    EXPECT_EQ (copy.numPoints, 512);
}

// publishSnapshot blocks on the lock instead of skipping the frame. Once the reader lets go, the
// writer finishes and the record is there.
TEST (SpectrumSnapshotWriter, WaitsForAReaderThatHoldsTheLock)
{
    Publisher pub;
    const auto lane = laneFor (4096);

    pub.sp.snapshotLock.enter();
    std::thread writer ([&] { pub.sp.publishSnapshot (lane); });
    // 30 ms gives the writer thread time to reach the lock. A record with zero points then shows
    // that it has written nothing.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (pub.sp.snapshot.numPoints, 0) << "nothing is written while a reader holds the lock";
    pub.sp.snapshotLock.exit();
    writer.join();

    SpectrumSnapshot copy;
    ASSERT_TRUE (pub.sp.tryCopySnapshot (copy));
    EXPECT_EQ (copy.numPoints, 512) << "the frame is not dropped";
}

// The audio thread runs both engines while this thread keeps copying. The checks below hold in
// every whole record, so a copy mixed from two publishes would fail them.
TEST (SpectrumSnapshotReader, CopiesWholeRecordsWhileTheEngineRunsOnAnotherThread)
{
    SpectralProcessor sp;
    FrameParams p;
    p.fftSize = 2048;
    p.brightTrimDb = 3.0f;
    sp.frameParams = p;
    sp.rebuild (p);
    sp.snapshotReady = true;

    std::atomic<bool> done { false };

    // This test never sets a rate, so the checks below take 48000 as the processor's default, as
    // in binHz.
    std::thread audio (
        [&]
        {
            tolvanet::testing::NoiseStream noise { 777u };
            std::vector<float> left (512), right (512);
            // Five seconds of audio, a little over 460 frames per lane.
            for (int block = 0; block < 470; ++block)
            {
                for (size_t i = 0; i < left.size(); ++i)
                {
                    const float tone =
                        std::sin (0.05f * static_cast<float> (block * 512 + static_cast<int> (i)));
                    left[i] = 0.3f * tone + 0.05f * noise.next();
                    right[i] = 0.1f * noise.next();
                }
                sp.primaryEngine.processBlock (left.data(), left.data(), 512);
                sp.secondaryEngine.processBlock (right.data(), right.data(), 512);
            }
            done = true;
        });

    // Copies with zero points come from before the first frame and are not counted.
    int copies = 0, badRecords = 0;
    SpectrumSnapshot copy;
    while (! done.load())
    {
        if (sp.tryCopySnapshot (copy) && copy.numPoints > 0)
        {
            ++copies;
            // A torn copy would mix two records; every whole record holds these.
            bool ok = copy.numPoints == 512 && copy.numMarkers >= 0 && copy.numMarkers <= 96
                      && copy.freqHz[511] == binHz (511, 48000.0, 2048);
            // Every marker slot past numMarkers must still hold the default, which a torn copy
            // could break.
            for (int m = copy.numMarkers; m < 96; ++m)
                ok = ok && isDefault (copy.markers[m]);
            // Only neighbouring resonance markers are compared, because harmonic markers follow
            // hit order, not bin order.
            for (int m = 1; m < copy.numMarkers; ++m)
                if (copy.markers[m].kind == 1 && copy.markers[m - 1].kind == 1)
                    ok = ok && copy.markers[m].freqHz > copy.markers[m - 1].freqHz;
            badRecords += ok ? 0 : 1;
        }
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_EQ (badRecords, 0);
    EXPECT_TRUE (sp.tryCopySnapshot (copy));
    EXPECT_EQ (copy.numPoints, 512);
    // The number of copies depends on thread timing, so it is only recorded and not asserted.
    RecordProperty ("copies", copies);
}
