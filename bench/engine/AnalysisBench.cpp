#include "engine/BaselineAnalyzer.h"
#include "engine/HarmonicProcessor.h"
#include "engine/ResonanceTargetProcessor.h"
#include "engine/STFTEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace
{

constexpr int fftSize = 4096;
constexpr int numBins = fftSize / 2 + 1;

// Keeps the levels of the last frame the engine hands over.
struct LevelCapture final : tolvanet::FrameGainProcessor
{
    void computeGains (const float* magnitudeDb, float* gainsOut, int bins) override
    {
        levels.assign (magnitudeDb, magnitudeDb + bins);
        std::fill (gainsOut, gainsOut + bins, 1.0f);
    }

    std::vector<float> levels;
};

// The levels of one frame of the signal, as the engine computes them.
std::vector<float> spectrumDb (const std::vector<float>& x)
{
    LevelCapture capture;
    tolvanet::STFTEngine engine;
    engine.prepare (fftSize, 48000.0f, &capture);
    std::vector<float> out (fftSize);
    engine.processBlock (x.data(), out.data(), fftSize);
    return capture.levels;
}

// White noise: a realistic spread of bins around a flat baseline, so most bins lie above a
// threshold of -18 dB.
std::vector<float> noiseSpectrumDb()
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (fftSize);
    for (auto& v : x)
        v = dist (rng);

    return spectrumDb (x);
}

// Three sawtooth-like tones (every harmonic present, falling at 1/h) over quiet noise: strong
// peaks with long harmonic series, the material the de-harsh stage works hardest on.
std::vector<float> harmonicSpectrumDb()
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.01f, 0.01f);
    std::vector<float> x (fftSize);
    const double fundamentalsHz[] { 110.0, 247.0, 523.0 };

    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = dist (rng);

        for (const auto f0 : fundamentalsHz)
            for (int h = 1; h * f0 < 20000.0; ++h)
                v += 0.2 / h * std::sin (2.0 * M_PI * h * f0 * static_cast<double> (i) / 48000.0);

        x[i] = static_cast<float> (v);
    }

    return spectrumDb (x);
}

// CPU time of the process; the benchmarks run on one thread.
double cpuMicroseconds()
{
    return 1.0e6 * static_cast<double> (std::clock()) / static_cast<double> (CLOCKS_PER_SEC);
}

// Total CPU microseconds over the timed loop, averaged per iteration (one iteration = one frame).
benchmark::Counter microsecondsPerFrame (double totalMicroseconds)
{
    return benchmark::Counter (totalMicroseconds, benchmark::Counter::kAvgIterations);
}

} // namespace

static void BM_BaselineAnalyzer (benchmark::State& state)
{
    const auto magnitude = noiseSpectrumDb();
    std::vector<float> baseline (numBins), residual (numBins);

    tolvanet::BaselineAnalyzer analyzer;
    analyzer.prepare (fftSize, 48000.0f);

    const double start = cpuMicroseconds();
    for (auto _ : state)
    {
        analyzer.process (magnitude.data(), baseline.data(), residual.data(), numBins);
        benchmark::DoNotOptimize (residual.data());
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] = microsecondsPerFrame (cpuMicroseconds() - start);
}
BENCHMARK (BM_BaselineAnalyzer);

// Default settings (threshold -18 dB, amount 0.6, max reduction 12 dB); the argument is the
// focus in percent, 50 being the default and 100 the widest bells.
static void BM_ResonanceTargets (benchmark::State& state)
{
    const auto magnitude = noiseSpectrumDb();
    std::vector<float> baseline (numBins), residual (numBins), spread (numBins);

    tolvanet::BaselineAnalyzer analyzer;
    analyzer.prepare (fftSize, 48000.0f);
    analyzer.process (magnitude.data(), baseline.data(), residual.data(), numBins);

    tolvanet::ResonanceTargetProcessor targets;
    targets.prepare (fftSize);
    const float focus = static_cast<float> (state.range (0)) * 0.01f;

    const double start = cpuMicroseconds();
    for (auto _ : state)
    {
        targets.process (residual.data(), -18.0f, 0.6f, 12.0f, focus, spread.data(), numBins);
        benchmark::DoNotOptimize (spread.data());
        benchmark::ClobberMemory();
    }
    const double elapsed = cpuMicroseconds() - start;

    const auto recorded =
        std::count_if (residual.begin(), residual.end(), [] (float r) { return r > -18.0f; });
    state.counters["us_per_frame"] = microsecondsPerFrame (elapsed);
    state.counters["recorded_bins"] = static_cast<double> (recorded);
}
BENCHMARK (BM_ResonanceTargets)->Arg (50)->Arg (100);

// Default settings (de-harsh 40 %, odd bias 60 %, no bright trim) on a harmonic-rich spectrum.
static void BM_HarmonicStage (benchmark::State& state)
{
    const auto magnitude = harmonicSpectrumDb();
    std::vector<float> baseline (numBins), residual (numBins), harmonic (numBins);

    tolvanet::BaselineAnalyzer analyzer;
    analyzer.prepare (fftSize, 48000.0f);
    analyzer.process (magnitude.data(), baseline.data(), residual.data(), numBins);

    tolvanet::HarmonicProcessor stage;
    stage.prepare (fftSize, 48000.0f);

    const double start = cpuMicroseconds();
    for (auto _ : state)
    {
        stage.process (magnitude.data(), baseline.data(), residual.data(), 0.4f, 0.6f, 0.0f, harmonic.data(),
                       numBins);
        benchmark::DoNotOptimize (harmonic.data());
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] = microsecondsPerFrame (cpuMicroseconds() - start);
    state.counters["peaks"] = static_cast<double> (stage.peaks.size());
    state.counters["hits"] = static_cast<double> (stage.hits.size());
}
BENCHMARK (BM_HarmonicStage);
