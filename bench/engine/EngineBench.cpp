#include "engine/SpectralProcessor.h"
#include "support/BenchStream.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRateHz = 48000.0;
constexpr double durationSeconds = 10.0;
constexpr size_t blockLength = 512;

enum class Material
{
    noise,
    resonances,
    mixed
};

using tolvanet::testing::whiteNoise;

// A few loud steady sines over noise tilted down about 3 dB per octave: many bins stand far
// above the baseline, so the targets, the bells and the harmonic search all have work.
std::vector<float> resonantSignal (size_t length, unsigned seed)
{
    const auto white = whiteNoise (length, seed);
    const double freqsHz[] = { 110.0 * seed, 1250.0, 3400.0 + 40.0 * seed, 7800.0 };
    const double amps[] = { 0.3, 0.2, 0.15, 0.1 };

    std::vector<float> x (length);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        // Three one-pole sections spread over the band approximate a pink slope.
        const double w = white[i];
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        double v = 0.05 * (b0 + b1 + b2 + w * 0.1848);

        const double t = static_cast<double> (i) / sampleRateHz;
        for (size_t s = 0; s < std::size (freqsHz); ++s)
            v += amps[s] * std::sin (6.283185307179586 * freqsHz[s] * t);
        x[i] = static_cast<float> (v);
    }
    return x;
}

std::vector<float> material (Material m, size_t length, unsigned seed)
{
    switch (m)
    {
    case Material::noise:
        return whiteNoise (length, seed);
    case Material::resonances:
        return resonantSignal (length, seed);
    case Material::mixed:
        return tolvanet::bench::mixedStream (length, seed);
    }
    return {};
}

// The whole engine as the processor drives it: both lanes, default settings, rebuilt at 48 kHz,
// over ten seconds of stereo audio in 512-sample blocks.
void runEngine (benchmark::State& state, Material m)
{
    const int fftSize = static_cast<int> (state.range (0));
    const auto length = static_cast<size_t> (sampleRateHz * durationSeconds);

    const std::vector<float> input[2] = { material (m, length, 1), material (m, length, 2) };
    std::vector<float> output (length);

    tolvanet::FrameParams params;
    params.fftSize = fftSize;

    tolvanet::SpectralProcessor engine;
    engine.sampleRate = static_cast<float> (sampleRateHz);
    engine.frameParams = params;

    for (auto _ : state)
    {
        state.PauseTiming();
        engine.rebuild (params);
        state.ResumeTiming();

        for (size_t pos = 0; pos < length; pos += blockLength)
        {
            const auto n = static_cast<int> (std::min (blockLength, length - pos));
            engine.primaryEngine.processBlock (input[0].data() + pos, output.data() + pos, n);
            engine.secondaryEngine.processBlock (input[1].data() + pos, output.data() + pos, n);
        }
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    const double framesPerLane = std::floor (static_cast<double> (length) / (fftSize / 4));

    // Seconds of audio per CPU second, and the cost of one frame of one lane.
    state.counters["realtime_factor"] =
        benchmark::Counter (durationSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["us_per_frame"] =
        benchmark::Counter (2.0 * framesPerLane * 1.0e-6,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_EngineNoise (benchmark::State& state)
{
    runEngine (state, Material::noise);
}
static void BM_EngineResonances (benchmark::State& state)
{
    runEngine (state, Material::resonances);
}
// Noise, harmonic tones and music-like notes in turn: frames that differ as they do in use.
static void BM_EngineMixed (benchmark::State& state)
{
    runEngine (state, Material::mixed);
}

BENCHMARK (BM_EngineNoise)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineResonances)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineMixed)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMillisecond);
