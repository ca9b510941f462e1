#include "ProcessorTestSupport.h"

#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace tolvanet;
using namespace tolvanet::testing;

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<PluginProcessor> prepared (std::initializer_list<std::pair<const char*, float>> settings)
{
    auto p = makeProcessor();

    for (const auto& [id, value] : settings)
        setParam (*p, id, value);

    p->prepareToPlay (rate, 512);
    return p;
}

// Settings under which every target gain is 1: no resonance cut, no de-harsh, no trim; the
// shortest release lets the smoothed gains (which start at 0) reach 1 within a few frames.
const std::initializer_list<std::pair<const char*, float>> noReduction { { params::id::fft, 0.0f },
                                                                         { params::id::amt, 0.0f },
                                                                         { params::id::harsh, 0.0f },
                                                                         { params::id::bt, 0.0f },
                                                                         { params::id::rel, 10.0f } };

float maxAbs (const std::vector<float>& v, size_t from, size_t to)
{
    auto m = 0.0f;

    for (auto i = from; i < to; ++i)
        m = std::max (m, std::abs (v[i]));

    return m;
}

void expectDelayedBitForBit (const std::vector<float>& out, const std::vector<float>& in, size_t delay)
{
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto expected = i < delay ? 0.0f : in[i - delay];
        ASSERT_EQ (out[i], expected) << "sample " << i;
    }
}

// What the engine alone makes of the two lane inputs, fed in the same blocks.
Stereo referenceWet (const FrameParams& fp, const std::vector<float>& laneA, const std::vector<float>& laneB,
                     int blockLength = 512)
{
    ReferenceEngine ref (fp, static_cast<float> (rate));
    Stereo out { std::vector<float> (laneA.size()), std::vector<float> (laneB.size()) };

    for (size_t start = 0; start < laneA.size(); start += static_cast<size_t> (blockLength))
    {
        const auto n = static_cast<int> (std::min (laneA.size() - start, static_cast<size_t> (blockLength)));
        ref.run (laneA.data() + start, laneB.data() + start, out.left.data() + start,
                 out.right.data() + start, n);
    }

    return out;
}

// Level of one frequency over a Hann-windowed stretch, in dB.
double toneLevelDb (const std::vector<float>& x, size_t from, size_t length, double freqHz)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    std::complex<double> acc;

    for (size_t i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i);
        const auto w = 0.5 - 0.5 * std::cos (twoPi * t / static_cast<double> (length));
        const auto phase = -twoPi * freqHz * t / rate;
        acc += w * static_cast<double> (x[from + i]) * std::polar (1.0, phase);
    }

    return 20.0 * std::log10 (std::abs (acc) + 1e-30);
}

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);

    return 10.0 * std::log10 (sum / static_cast<double> (to - from) + 1e-30);
}
} // namespace

TEST (AudioFlow, FirstNOutputsAreSilentAtDefaults)
{
    auto p = prepared ({});
    const auto in = noise (3 * 4096, 0.5f, 10);
    const auto out = runStereo (*p, { in, noise (in.size(), 0.5f, 11) });

    // Exactly 0 up to a quarter frame. Beyond it the first frames' uneven gains leak a little
    // of the input into what is otherwise silence, rising towards sample N (about −66 dB RMS
    // against the input in the last quarter): bounded at −60 dB RMS and −40 dB peak.
    const auto inRmsDb = rmsDb (in, 0, 4096);

    for (const auto* channel : { &out.left, &out.right })
    {
        EXPECT_EQ (maxAbs (*channel, 0, 1024), 0.0f);
        EXPECT_LT (rmsDb (*channel, 0, 4096), inRmsDb - 60.0);
        EXPECT_LT (maxAbs (*channel, 0, 4096), 0.005f);
    }

    EXPECT_GT (rmsDb (out.left, 4096, out.left.size()), inRmsDb - 40.0);
}

TEST (AudioFlow, BypassGivesTheInputDelayedByExactlyN)
{
    struct Case
    {
        float fft;
        float soloRemoved;
    };

    for (const auto& c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 0 }, Case { 1, 1 } })
    {
        const auto n = static_cast<size_t> (params::fftSizes[static_cast<size_t> (c.fft)]);
        SCOPED_TRACE (n);
        SCOPED_TRACE (c.soloRemoved);

        auto p = prepared (
            { { params::id::fft, c.fft }, { params::id::byp, 1.0f }, { params::id::iso, c.soloRemoved } });
        const Stereo in { noise (2 * n + 300, 1.0f, 20), noise (2 * n + 300, 1.0f, 21) };
        const auto out = runStereo (*p, in, 500);

        expectDelayedBitForBit (out.left, in.left, n);
        expectDelayedBitForBit (out.right, in.right, n);
    }
}

TEST (AudioFlow, OutputGainThenSoftClipperBendOnlyWhatLiesBeyondFullScale)
{
    struct Case
    {
        float gainDb;
        float input;
        double expected;
    };

    const double g6 = std::pow (10.0, 0.3); // +6 dB
    const auto bent = [] (double y) { return 1.0 + (y - 1.0) / ((y - 1.0) * 0.5 + 1.0); };

    // 1e-6: single-precision rounding of the gain and of the clipper.
    const std::vector<Case> cases {
        { 0.0f, 1.0f, 1.0 },
        { 0.0f, -1.0f, -1.0 },
        { 0.0f, 0.5f, 0.5 },
        { 0.0f, 2.0f, 5.0 / 3.0 },
        { 0.0f, -2.0f, -5.0 / 3.0 },
        { 0.0f, 5.0f, 7.0 / 3.0 },
        { 0.0f, -5.0f, -7.0 / 3.0 },
        { 0.0f, 1.0e6f, 3.0 },
        { 0.0f, -1.0e6f, -3.0 },
        { 6.0f, 0.25f, 0.25 * g6 },
        { 6.0f, -0.4f, -0.4 * g6 },
        { 6.0f, 0.9f, bent (0.9 * g6) },
        { 6.0f, -0.9f, -bent (0.9 * g6) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        SCOPED_TRACE (c.gainDb);
        auto p = prepared (
            { { params::id::fft, 0.0f }, { params::id::byp, 1.0f }, { params::id::gain, c.gainDb } });
        const std::vector<float> in (2048 + 16, c.input);
        const auto out = runStereo (*p, { in, in });

        EXPECT_NEAR (out.left.back(), c.expected, 1e-5 * std::max (1.0, std::abs (c.expected)));
        EXPECT_NEAR (out.right.back(), c.expected, 1e-5 * std::max (1.0, std::abs (c.expected)));
    }
}

TEST (AudioFlow, SoloRemovedWithNothingReducedIsNearSilence)
{
    auto p = prepared (noReduction);
    setParam (*p, params::id::iso, 1.0f);
    const Stereo in { noise (48000, 0.5f, 30), noise (48000, 0.5f, 31) };
    const auto out = runStereo (*p, in);

    // Settled: dry − wet leaves only the resynthesis rounding and the gains' stall just below 1.
    EXPECT_LT (maxAbs (out.left, 24000, 48000), 2e-5f);
    EXPECT_LT (maxAbs (out.right, 24000, 48000), 2e-5f);

    // With real reductions it is the delayed input less the processed signal, and mix plays
    // no part; with bypass as well, the delayed input alone.
    auto q = prepared ({ { params::id::fft, 0.0f }, { params::id::iso, 1.0f }, { params::id::mix, 30.0f } });
    const Stereo shortIn { noise (4 * 2048, 0.4f, 32), noise (4 * 2048, 0.4f, 33) };
    const auto removed = runStereo (*q, shortIn);
    const auto wet = referenceWet (q->readFrameParams (2048), shortIn.left, shortIn.right);

    for (size_t i = 2048; i < shortIn.left.size(); ++i)
    {
        ASSERT_NEAR (removed.left[i], shortIn.left[i - 2048] - wet.left[i], 1e-6f) << i;
        ASSERT_NEAR (removed.right[i], shortIn.right[i - 2048] - wet.right[i], 1e-6f) << i;
    }

    EXPECT_GT (maxAbs (removed.left, 4096, 8192), 0.1f);
}

TEST (AudioFlow, MixEndsGiveTheDelayedDryAndTheProcessedSignal)
{
    const Stereo in { noise (4 * 2048, 0.3f, 40), noise (4 * 2048, 0.3f, 41) };

    auto dry = prepared ({ { params::id::fft, 0.0f }, { params::id::mix, 0.0f } });
    const auto dryOut = runStereo (*dry, in);
    expectDelayedBitForBit (dryOut.left, in.left, 2048);
    expectDelayedBitForBit (dryOut.right, in.right, 2048);

    auto wet = prepared ({ { params::id::fft, 0.0f } });
    const auto wetOut = runStereo (*wet, in);
    const auto expected = referenceWet (wet->readFrameParams (2048), in.left, in.right);

    // dry + (wet − dry) × 1 rounds to within an ulp or so of wet.
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR (wetOut.left[i], expected.left[i], 1e-6f) << i;
        ASSERT_NEAR (wetOut.right[i], expected.right[i], 1e-6f) << i;
    }

    // The processing really changed something: defaults cut broadband noise by about 11 dB.
    EXPECT_LT (rmsDb (wetOut.left, 6144, 8192), rmsDb (in.left, 4096, 6144) - 3.0);
}

TEST (AudioFlow, MidSideCodesIntoTheLanesAndDecodesBack)
{
    const Stereo in { noise (24000, 0.4f, 50), noise (24000, 0.2f, 51) };

    // Through real processing: the first lane gets the mid, the second the side.
    auto p = prepared ({ { params::id::fft, 0.0f }, { params::id::mode, 1.0f } });
    const auto out = runStereo (*p, in);

    std::vector<float> mid (in.left.size()), side (in.left.size());

    for (size_t i = 0; i < mid.size(); ++i)
    {
        mid[i] = (in.left[i] + in.right[i]) * 0.5f;
        side[i] = (in.left[i] - in.right[i]) * 0.5f;
    }

    const auto lanes = referenceWet (p->readFrameParams (2048), mid, side);

    for (size_t i = 0; i < mid.size(); ++i)
    {
        ASSERT_NEAR (out.left[i], lanes.left[i] + lanes.right[i], 1e-6f) << i;
        ASSERT_NEAR (out.right[i], lanes.left[i] - lanes.right[i], 1e-6f) << i;
    }

    // With nothing reduced, coding and decoding give left and right back, one frame late.
    auto q = prepared (noReduction);
    setParam (*q, params::id::mode, 1.0f);
    const auto back = runStereo (*q, in);

    for (size_t i = 12000; i < in.left.size(); ++i)
    {
        ASSERT_NEAR (back.left[i], in.left[i - 2048], 2e-5f) << i;
        ASSERT_NEAR (back.right[i], in.right[i - 2048], 2e-5f) << i;
    }
}

TEST (AudioFlow, OneChannelBufferFeedsBothLanesFromIt)
{
    const auto in = noise (3 * 2048, 0.4f, 60);
    auto p = prepared ({ { params::id::fft, 0.0f } });
    const auto out = runBlocks (*p, { in }, { 512 });

    const auto expected = referenceWet (p->readFrameParams (2048), in, in);

    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out[0][i], expected.right[i], 1e-6f) << i;
}

TEST (AudioFlow, MonoInputWithStereoOutputFillsBothOutputsFromTheInput)
{
    auto makeMonoIn = [] (std::initializer_list<std::pair<const char*, float>> settings)
    {
        auto p = makeProcessor();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p->setBusesLayout (layout));
        EXPECT_EQ (p->getMainBusNumInputChannels(), 1);

        for (const auto& [id, value] : settings)
            setParam (*p, id, value);

        p->prepareToPlay (rate, 512);
        return p;
    };

    const auto in = noise (3 * 2048, 0.5f, 70);
    // Channel 1 belongs to the output only; what it holds on the way in is not input.
    const auto garbage = noise (in.size(), 50.0f, 71);

    auto bypassed = makeMonoIn ({ { params::id::fft, 0.0f }, { params::id::byp, 1.0f } });
    const auto passed = runBlocks (*bypassed, { in, garbage }, { 512 });
    expectDelayedBitForBit (passed[0], in, 2048);
    expectDelayedBitForBit (passed[1], in, 2048);

    auto processed = makeMonoIn ({ { params::id::fft, 0.0f } });
    const auto out = runBlocks (*processed, { in, garbage }, { 512 });
    const auto expected = referenceWet (processed->readFrameParams (2048), in, in);

    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_NEAR (out[0][i], expected.left[i], 1e-6f) << i;
        ASSERT_NEAR (out[1][i], expected.right[i], 1e-6f) << i;
    }
}

TEST (AudioFlow, SwitchingFftSizeRestartsBothPathsAtTheNewLatency)
{
    for (const auto bypass : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (bypass);
        auto p = prepared ({ { params::id::byp, bypass } });
        const auto before = noise (3 * 4096, 0.5f, 80);
        runStereo (*p, { before, before });
        ASSERT_EQ (p->getLatencySamples(), 4096);

        setParam (*p, params::id::fft, 0.0f);
        const auto in = noise (3 * 2048, 0.5f, 81);
        juce::AudioBuffer<float> first (2, 512);
        first.copyFrom (0, 0, in.data(), 512);
        first.copyFrom (1, 0, in.data(), 512);
        juce::MidiBuffer midi;
        p->processBlock (first, midi);

        EXPECT_EQ (p->getLatencySamples(), 2048);
        EXPECT_EQ (p->currentFftSize, 2048);
        EXPECT_EQ (p->suppressor.builtFftSize, 2048);
        EXPECT_EQ (p->dryDelayL.size(), 2048u);
        EXPECT_EQ (p->dryWriteL, 512);
        // Nothing from before the switch survives in the dry line.
        EXPECT_EQ (maxAbs (p->dryDelayL, 512, p->dryDelayL.size()), 0.0f);

        std::vector<float> rest (in.begin() + 512, in.end());
        auto out = runStereo (*p, { rest, rest });
        out.left.insert (out.left.begin(), first.getReadPointer (0), first.getReadPointer (0) + 512);

        if (bypass > 0.5f)
            expectDelayedBitForBit (out.left, in, 2048);
        else
            EXPECT_LT (maxAbs (out.left, 0, 2048), 1e-3f); // the leak of the first frames
    }
}

TEST (AudioFlow, AttackAndReleaseChangesActWithoutARebuild)
{
    auto p = prepared ({ { params::id::fft, 0.0f } });
    const Stereo in { noise (4 * 2048, 0.4f, 90), noise (4 * 2048, 0.4f, 91) };
    const auto middleL = in.left.begin() + 4096, middleR = in.right.begin() + 4096;
    const Stereo firstHalf { { in.left.begin(), middleL }, { in.right.begin(), middleR } };
    const Stereo secondHalf { { middleL, in.left.end() }, { middleR, in.right.end() } };

    auto out = runStereo (*p, firstHalf);
    setParam (*p, params::id::atk, 50.0f);
    setParam (*p, params::id::rel, 1000.0f);
    const auto later = runStereo (*p, secondHalf);
    out.left.insert (out.left.end(), later.left.begin(), later.left.end());

    // Hop 512 at 48 kHz: 93.75 frames a second.
    const auto fps = 48000.0 / 512.0;

    for (const auto& lane : p->suppressor.lanes)
    {
        EXPECT_NEAR (lane.attackCoeff, 1.0 - std::exp (-1.0 / (fps * 0.05)), 1e-6);
        EXPECT_NEAR (lane.releaseCoeff, 1.0 - std::exp (-1.0 / (fps * 1.0)), 1e-6);
    }

    // The engine that ran on: the same stream, with the new coefficients from that block on.
    FrameParams initial;
    initial.fftSize = 2048;
    ReferenceEngine ref (initial, 48000.0f);
    std::vector<float> expectedL (in.left.size()), expectedR (in.left.size());

    for (size_t start = 0; start < in.left.size(); start += 512)
    {
        if (start == 4096)
            for (auto& lane : ref.engine.lanes)
                lane.updateCoefficients (50.0f, 1000.0f);

        ref.run (in.left.data() + start, in.right.data() + start, expectedL.data() + start,
                 expectedR.data() + start, 512);
    }

    for (size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR (out.left[i], expectedL[i], 1e-6f) << i;
}

TEST (AudioFlow, BlockLengthsDoNotChangeTheOutput)
{
    const Stereo in { noise (3 * 2048 + 777, 0.4f, 100), noise (3 * 2048 + 777, 0.4f, 101) };

    auto whole = prepared ({ { params::id::fft, 0.0f } });
    const auto reference = runStereo (*whole, in, static_cast<int> (in.left.size()));

    auto pieces = prepared ({ { params::id::fft, 0.0f } });
    const auto cut = runBlocks (*pieces, { in.left, in.right }, { 1, 7, 512, 2500, 3, 2049 });

    EXPECT_EQ (cut[0], reference.left);
    EXPECT_EQ (cut[1], reference.right);
}

TEST (AudioFlow, AverageReductionIsTheMeanOfTheReducingPoints)
{
    auto p = prepared ({ { params::id::fft, 0.0f } });
    EXPECT_EQ (p->averageReductionDb.load(), 0.0f);

    // Blocks shorter than a hop complete no frame, so what is written here is what the meter reads.
    auto step = [&p]
    {
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
    };

    auto& snapshot = p->suppressor.snapshot;
    snapshot = SpectrumSnapshot {};
    snapshot.numPoints = 512;
    snapshot.reductionDb[3] = -6.0f;
    snapshot.reductionDb[400] = -2.0f;
    step();
    EXPECT_EQ (p->averageReductionDb.load(), 4.0f);

    snapshot.reductionDb[3] = 0.0f;
    snapshot.reductionDb[400] = 0.0f;
    step();
    EXPECT_EQ (p->averageReductionDb.load(), 4.0f);

    // Only the first numPoints values count.
    snapshot.numPoints = 100;
    snapshot.reductionDb[200] = -9.0f;
    step();
    EXPECT_EQ (p->averageReductionDb.load(), 4.0f);

    snapshot.numPoints = 0;
    snapshot.reductionDb[0] = -9.0f;
    step();
    EXPECT_EQ (p->averageReductionDb.load(), 4.0f);

    // A reader holding the lock makes the meter skip, never wait.
    snapshot.numPoints = 512;
    ASSERT_TRUE (p->suppressor.snapshotLock.tryEnter());
    step();
    p->suppressor.snapshotLock.exit();
    EXPECT_EQ (p->averageReductionDb.load(), 4.0f);

    step();
    EXPECT_EQ (p->averageReductionDb.load(), 9.0f);
}

TEST (AudioFlow, ALoudToneIsCutByTheResonanceDepthAndTheNoiseAroundItBarely)
{
    struct Case
    {
        float amountPercent;
        float maxReductionDb;
    };

    // A tone some 35 dB above its baseline: at 60 % the amount × height (about 21 dB) exceeds
    // a maximum reduction of 12 dB, which then sets the cut; under 24 or 30 dB the amount does.
    for (const auto& c : { Case { 60.0f, 12.0f }, Case { 60.0f, 24.0f }, Case { 10.0f, 30.0f } })
    {
        SCOPED_TRACE (c.maxReductionDb);
        SCOPED_TRACE (c.amountPercent);
        auto p = prepared ({ { params::id::thr, 0.0f },
                             { params::id::harsh, 0.0f },
                             { params::id::amt, c.amountPercent },
                             { params::id::maxred, c.maxReductionDb } });

        const size_t length = 3 * 48000;
        auto in = noise (length, 0.05f, 110);

        for (size_t i = 0; i < length; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 1000.0 * static_cast<double> (i) / rate;
            in[i] += 0.5f * static_cast<float> (std::sin (phase));
        }

        const auto out = runBlocks (*p, { in }, { 512 });

        // The last second against the input that made it, one frame earlier.
        const size_t from = length - 48000, span = 32768, delay = 4096;
        auto cutAt = [&] (double freqHz)
        { return toneLevelDb (in, from - delay, span, freqHz) - toneLevelDb (out[0], from, span, freqHz); };

        const auto toneCut = cutAt (1000.0);

        double noiseCut = 0.0;

        for (const auto f : { 4000.0, 6000.0, 9000.0, 13000.0 })
            noiseCut += cutAt (f) / 4.0;

        // The height the resonance stage saw: the tone's highest residual around bin 85.33.
        const auto& residual = p->suppressor.lanes[0].residualDb;
        const auto height = *std::max_element (residual.begin() + 83, residual.begin() + 89);
        const auto expectedCut = std::min (double (c.maxReductionDb), 0.01 * c.amountPercent * height);

        // 1 dB: the tone spreads over a few bins whose residuals differ a little. Noise bins
        // scatter about the baseline, and at a threshold of 0 dB the upper half of them is cut
        // a little too (3.6 dB at 60 %).
        EXPECT_GT (height, 30.0f);
        EXPECT_NEAR (toneCut, expectedCut, 1.0);
        EXPECT_LT (std::abs (noiseCut), 0.1 * c.amountPercent);
        EXPECT_GT (toneCut - noiseCut, 0.6 * expectedCut);
        EXPECT_GT (p->averageReductionDb.load(), 0.0f);
    }
}

TEST (AudioFlow, DefaultSettingsLowerBroadbandNoiseByAboutElevenDb)
{
    auto p = prepared ({});
    const size_t length = 2 * 48000;
    const auto in = noise (length, 0.25f, 120);
    const auto out = runBlocks (*p, { in }, { 512 });

    // A bin on its baseline is cut by min(12, 18 × 0.6) = 10.8 dB; noise bins scatter about it.
    const auto dropDb = rmsDb (in, length / 2 - 4096, length - 4096) - rmsDb (out[0], length / 2, length);
    EXPECT_NEAR (dropDb, 11.0, 1.5);
}

TEST (AudioFlow, DenormalsAreFlushedForTheBlockAndTheModeIsRestoredAfterwards)
{
#if defined(__SSE__) || defined(__x86_64__)
    // The mode bits only: the low six are sticky exception flags that any arithmetic may raise.
    const auto statusRegister = [] { return _mm_getcsr() & ~0x3fu; };
#else
    GTEST_SKIP() << "reads the x86 floating-point status register";
    const auto statusRegister = [] { return 0u; };
#endif

    const auto outside = statusRegister();
    auto p = makeProcessor();
    juce::MidiBuffer midi;

    // The early return restores the mode too.
    juce::AudioBuffer<float> unprepared (2, 64);
    unprepared.clear();
    p->processBlock (unprepared, midi);
    EXPECT_EQ (statusRegister(), outside);

    setParam (*p, params::id::fft, 0.0f);
    setParam (*p, params::id::byp, 1.0f);
    p->prepareToPlay (rate, 512);

    // A denormal input passes the dry path as a copy and then meets the output gain (× 1): it
    // comes out as 0 only while denormals are flushed.
    const auto tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    ASSERT_EQ (std::fpclassify (tiny), FP_SUBNORMAL);
    const std::vector<float> in (2048 + 64, tiny);
    const auto out = runStereo (*p, { in, in });

    EXPECT_EQ (statusRegister(), outside);
    EXPECT_EQ (out.left.back(), 0.0f);
    EXPECT_EQ (out.right.back(), 0.0f);
    volatile auto kept = tiny;
    EXPECT_NE (kept * 1.0f, 0.0f); // outside the block they are kept
}
