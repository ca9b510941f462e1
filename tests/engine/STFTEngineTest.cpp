#include "engine/STFTEngine.h"
#include "support/FloatUlps.h"
#include "support/TestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using tolvanet::FrameGainProcessor;
using tolvanet::STFTEngine;
using tolvanet::testing::ulpDistance;

// Sets every gain to one value and counts the frames, noting how many samples had been taken in
// when each one ran.
struct ConstantGains final : FrameGainProcessor
{
    explicit ConstantGains (float g = 1.0f)
        : gain (g)
    {
    }

    void computeGains (const float*, float* gainsOut, int numBins) override
    {
        ++calls;
        lastNumBins = numBins;
        callSamples.push_back (samplesTakenIn);
        std::fill (gainsOut, gainsOut + numBins, gain);
    }

    float gain;
    int calls = 0;
    int lastNumBins = 0;
    long samplesTakenIn = 0;
    std::vector<long> callSamples;
};

// Writes its gains on the first frame only.
struct GainsOnce final : FrameGainProcessor
{
    explicit GainsOnce (float g)
        : gain (g)
    {
    }

    void computeGains (const float*, float* gainsOut, int numBins) override
    {
        if (calls++ == 0)
            std::fill (gainsOut, gainsOut + numBins, gain);
    }

    float gain;
    int calls = 0;
};

// Random gains per bin, fresh every frame.
struct RandomGains final : FrameGainProcessor
{
    void computeGains (const float*, float* gainsOut, int numBins) override
    {
        std::uniform_real_distribution<float> dist (0.0f, 2.0f);
        for (int k = 0; k < numBins; ++k)
            gainsOut[k] = dist (rng);
    }

    std::mt19937 rng { 7 };
};

using tolvanet::testing::whiteNoise;

// Feeds the stream in blocks whose lengths cycle through the given list.
std::vector<float> runInBlocks (STFTEngine& engine, const std::vector<float>& input,
                                const std::vector<int>& blockLengths)
{
    std::vector<float> output (input.size(), 123.0f);
    size_t pos = 0;
    size_t which = 0;
    while (pos < input.size())
    {
        const auto len =
            std::min (static_cast<size_t> (blockLengths[which++ % blockLengths.size()]), input.size() - pos);
        engine.processBlock (input.data() + pos, output.data() + pos, static_cast<int> (len));
        pos += len;
    }
    return output;
}

// The round trip through two transforms and four overlapping windows leaves a few float ulps of
// the unit-amplitude input; 1e-5 is well above that and far below any timing or gain fault.
constexpr float roundTripTolerance = 1e-5f;

void expectDelayedCopy (const std::vector<float>& input, const std::vector<float>& output, int delay,
                        float scale = 1.0f)
{
    for (size_t s = 0; s < output.size(); ++s)
    {
        const float expected =
            s < static_cast<size_t> (delay) ? 0.0f : scale * input[s - static_cast<size_t> (delay)];
        ASSERT_NEAR (output[s], expected, roundTripTolerance) << "sample " << s;
    }
}

} // namespace

TEST (STFTEngine, PrepareSizesEveryBufferForTheFrame)
{
    for (int n : { 2048, 4096, 8192 })
    {
        STFTEngine engine;
        ConstantGains unit;
        engine.prepare (n, 44100.0f, &unit);

        const auto nBins = static_cast<size_t> (n / 2 + 1);
        EXPECT_EQ (engine.half, n / 2);
        EXPECT_EQ (engine.hop, n / 4);
        EXPECT_EQ (engine.sampleRate, 44100.0f);
        EXPECT_EQ (engine.olaGain, 2.0f / 3.0f);
        ASSERT_NE (engine.fft, nullptr);
        EXPECT_EQ (engine.fft->getSize(), n);
        EXPECT_EQ (engine.window.size(), static_cast<size_t> (n));
        EXPECT_EQ (engine.magnitudeDb, std::vector<float> (nBins, -90.0f));
        EXPECT_EQ (engine.gains, std::vector<float> (nBins, 1.0f));
        EXPECT_EQ (engine.spectrum.size(), static_cast<size_t> (n));
        EXPECT_EQ (engine.inputFifo.size(), static_cast<size_t> (n / 4));
        EXPECT_EQ (engine.outputFifo.size(), static_cast<size_t> (n / 4));

        // Periodic Hann: zero at the start, one in the middle, the last entry is not zero.
        EXPECT_EQ (engine.window[0], 0.0f);
        EXPECT_FLOAT_EQ (engine.window[static_cast<size_t> (n / 2)], 1.0f);
        EXPECT_GT (engine.window.back(), 0.0f);
        EXPECT_NEAR (engine.window[1], engine.window.back(), 1e-6f);
    }
}

TEST (STFTEngine, UnitGainsGiveTheInputDelayedByExactlyN)
{
    constexpr int n = 1024;
    const auto input = whiteNoise (6 * n, 1);

    for (int blockLength : { 1, 512, 1000, 3 * n + 7 })
    {
        SCOPED_TRACE (blockLength);
        STFTEngine engine;
        ConstantGains unit;
        engine.prepare (n, 48000.0f, &unit);
        expectDelayedCopy (input, runInBlocks (engine, input, { blockLength }), n);
    }
}

TEST (STFTEngine, AnyCuttingOfTheStreamGivesTheSameOutput)
{
    constexpr int n = 512;
    const auto input = whiteNoise (8 * n, 2);

    RandomGains gainsA;
    STFTEngine a;
    a.prepare (n, 48000.0f, &gainsA);
    const auto reference = runInBlocks (a, input, { 1 });

    const std::vector<std::vector<int>> cuttings { { 64 }, { 127 }, { 3, 0, 700, 1, 129 }, { 5000 } };
    for (const auto& cutting : cuttings)
    {
        RandomGains gainsB;
        STFTEngine b;
        b.prepare (n, 48000.0f, &gainsB);
        EXPECT_EQ (runInBlocks (b, input, cutting), reference);
    }
}

TEST (STFTEngine, UniformGainsScaleTheDelayedInput)
{
    constexpr int n = 256;
    const auto input = whiteNoise (6 * n, 3);

    for (float g : { 0.0f, 0.5f, 2.0f })
    {
        SCOPED_TRACE (g);
        STFTEngine engine;
        ConstantGains proc (g);
        engine.prepare (n, 48000.0f, &proc);
        expectDelayedCopy (input, runInBlocks (engine, input, { 100 }), n, g);
    }
}

TEST (STFTEngine, GainProcessorRunsOncePerHopAfterTheHopthSample)
{
    constexpr int n = 4096;
    STFTEngine engine;
    ConstantGains proc;
    engine.prepare (n, 48000.0f, &proc);

    const auto input = whiteNoise (5 * 1024 + 10, 4);
    float out = 0.0f;
    for (size_t s = 0; s < input.size(); ++s)
    {
        proc.samplesTakenIn = static_cast<long> (s) + 1;
        engine.processBlock (&input[s], &out, 1);
    }

    EXPECT_EQ (proc.callSamples, (std::vector<long> { 1024, 2048, 3072, 4096, 5120 }));
    EXPECT_EQ (proc.lastNumBins, 2049);
    EXPECT_EQ (engine.inputFifoPos, 10);
}

TEST (STFTEngine, NullArraysAndEmptyCountsLeaveTheStreamPositionUnchanged)
{
    constexpr int n = 256;
    STFTEngine engine;
    ConstantGains proc;
    engine.prepare (n, 48000.0f, &proc);

    std::vector<float> in (100, 0.25f), out (100, 0.0f);
    engine.processBlock (in.data(), out.data(), 40);
    ASSERT_EQ (engine.inputFifoPos, 40);

    std::vector<float> untouched (100, 7.0f);
    engine.processBlock (nullptr, untouched.data(), 50);
    engine.processBlock (in.data(), nullptr, 50);
    engine.processBlock (in.data(), untouched.data(), 0);
    engine.processBlock (in.data(), untouched.data(), -3);
    EXPECT_EQ (engine.inputFifoPos, 40);
    EXPECT_EQ (untouched, std::vector<float> (100, 7.0f));
    EXPECT_EQ (proc.calls, 0);

    // The first frame still comes after exactly hop samples in all.
    engine.processBlock (in.data(), out.data(), n / 4 - 41);
    EXPECT_EQ (proc.calls, 0);
    engine.processBlock (in.data(), out.data(), 1);
    EXPECT_EQ (proc.calls, 1);
}

TEST (STFTEngine, InPlaceProcessingEqualsSeparateArrays)
{
    constexpr int n = 512;
    const auto input = whiteNoise (5 * n, 5);

    RandomGains gainsA, gainsB;
    STFTEngine separate, inPlace;
    separate.prepare (n, 48000.0f, &gainsA);
    inPlace.prepare (n, 48000.0f, &gainsB);

    const auto expected = runInBlocks (separate, input, { 300 });

    auto buffer = input;
    for (size_t pos = 0; pos < buffer.size(); pos += 300)
        inPlace.processBlock (buffer.data() + pos, buffer.data() + pos,
                              static_cast<int> (std::min<size_t> (300, buffer.size() - pos)));

    EXPECT_EQ (buffer, expected);
}

TEST (STFTEngine, PrepareMidStreamDropsBufferedAudio)
{
    STFTEngine engine;
    ConstantGains proc;
    engine.prepare (512, 48000.0f, &proc);
    const auto before = whiteNoise (1500, 6);
    runInBlocks (engine, before, { 333 });

    // A new size as well: every buffer must be rebuilt, nothing of the old stream may remain.
    constexpr int n = 1024;
    engine.prepare (n, 48000.0f, &proc);
    EXPECT_EQ (engine.inputFifoPos, 0);

    const auto after = whiteNoise (5 * n, 7);
    expectDelayedCopy (after, runInBlocks (engine, after, { 333 }), n);
}

TEST (STFTEngine, UnwrittenGainsStayInForce)
{
    constexpr int n = 256;
    const auto input = whiteNoise (8 * n, 8);

    {
        // Writing nothing at all leaves the unit gains of the prepare.
        struct NoWrites final : FrameGainProcessor
        {
            void computeGains (const float*, float*, int) override {}
        } silentProc;

        STFTEngine engine;
        engine.prepare (n, 48000.0f, &silentProc);
        expectDelayedCopy (input, runInBlocks (engine, input, { 64 }), n);
    }
    {
        // Gains written on the first frame act on that frame and on every later one, so the
        // whole output is the scaled copy.
        GainsOnce once (0.25f);
        STFTEngine engine;
        engine.prepare (n, 48000.0f, &once);
        expectDelayedCopy (input, runInBlocks (engine, input, { 64 }), n, 0.25f);
        EXPECT_GT (once.calls, 20);
    }
}

TEST (STFTEngine, SpectrumAboveNyquistMirrorsTheGainedBins)
{
    constexpr int n = 256;
    constexpr int half = n / 2;

    // Random gains, and a forward spectrum spoiled where the engine must overwrite it: the
    // imaginary parts of the two real bins and every bin above Nyquist.
    struct SpoilingGains final : FrameGainProcessor
    {
        void computeGains (const float* levels, float* gainsOut, int numBins) override
        {
            random.computeGains (levels, gainsOut, numBins);
            auto& spec = engine->spectrum;
            spec[0].imag (5.0f);
            spec[static_cast<size_t> (half)].imag (-5.0f);
            for (size_t k = static_cast<size_t> (half) + 1; k < spec.size(); ++k)
                spec[k] = { 99.0f, 99.0f };
        }

        RandomGains random;
        STFTEngine* engine = nullptr;
    };

    STFTEngine engine;
    SpoilingGains proc;
    proc.engine = &engine;
    engine.prepare (n, 48000.0f, &proc);

    const auto input = whiteNoise (3 * n, 9);
    runInBlocks (engine, input, { n / 4 });

    // The engine's own transform of its windowed frame gives the forward values the gains
    // were applied to.
    std::vector<std::complex<float>> forward (n);
    engine.fft->perform (engine.timeBuffer.data(), forward.data(), false);

    const auto& spec = engine.spectrum;
    for (int k = 0; k <= half; ++k)
    {
        const auto uk = static_cast<size_t> (k);
        const float g = engine.gains[uk];
        EXPECT_EQ (spec[uk].real(), forward[uk].real() * g) << k;
        if (k != 0 && k != half)
        {
            EXPECT_EQ (spec[uk].imag(), forward[uk].imag() * g) << k;
        }

        // The amplitude is exact float arithmetic; its level comes from a vectorised log10 that
        // keeps within 1 ulp of the correctly rounded 20 log10 (a scalar log10f may be 2 off).
        const float re = forward[uk].real(), im = forward[uk].imag();
        const float amplitude = std::sqrt (re * re + im * im) + 1e-9f;
        const auto exactDb = static_cast<float> (20.0 * std::log10 (static_cast<double> (amplitude)));
        EXPECT_LE (ulpDistance (engine.magnitudeDb[uk], exactDb), 1) << k;
    }

    for (int k = 1; k < half; ++k)
        EXPECT_EQ (spec[static_cast<size_t> (n - k)], std::conj (spec[static_cast<size_t> (k)])) << k;

    EXPECT_EQ (spec[0].imag(), 0.0f);
    EXPECT_EQ (spec[static_cast<size_t> (half)].imag(), 0.0f);
}

TEST (STFTEngine, SilenceGivesAbout180DbBelowFullScaleInEveryBin)
{
    constexpr int n = 2048;
    STFTEngine engine;
    ConstantGains proc;
    engine.prepare (n, 48000.0f, &proc);

    std::vector<float> silence (n / 4, 0.0f), out (n / 4, 1.0f);
    engine.processBlock (silence.data(), out.data(), n / 4);

    ASSERT_EQ (proc.calls, 1);
    for (float level : engine.magnitudeDb)
        ASSERT_NEAR (level, -180.0f, 1e-3f);
    EXPECT_EQ (out, std::vector<float> (n / 4, 0.0f));
}
