// The stages of one frame of one lane, each fed the frames of a real stream in order (noise,
// harmonic tones, music-like notes), so that no branch can learn the answers of one frame.
// Every benchmark runs the whole stream once per iteration and reports `us_per_frame`, the CPU
// time of one lane-frame. Filter with --benchmark_filter=BM_Stage.

#include "engine/SpectralProcessor.h"
#include "support/BenchStream.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{

using tolvanet::bench::FrameStream;

constexpr int defaultFftSize = 4096;
constexpr int streamFrames = 160;

// Built on first use only, so a filtered run makes only the streams it needs.
const FrameStream& streamOf (int fftSize)
{
    if (fftSize == 2048)
    {
        static const FrameStream s2048 (2048, streamFrames);
        return s2048;
    }
    if (fftSize == 8192)
    {
        static const FrameStream s8192 (8192, streamFrames);
        return s8192;
    }
    static const FrameStream s4096 (4096, streamFrames);
    return s4096;
}

int orderOf (int fftSize)
{
    int order = 1;
    while ((1 << order) < fftSize)
        ++order;
    return order;
}

// Runs `pass` (all frames of the stream, in order) once per iteration and reports the CPU
// microseconds of one frame.
template <typename Pass> void runStream (benchmark::State& state, int framesPerPass, Pass&& pass)
{
    double seconds = 0.0;
    for (auto _ : state)
    {
        const double start = tolvanet::bench::threadCpuSeconds();
        pass();
        benchmark::ClobberMemory();
        seconds += tolvanet::bench::threadCpuSeconds() - start;
    }
    state.counters["us_per_frame"] =
        1.0e6 * seconds / (static_cast<double> (state.iterations()) * framesPerPass);
}

// The baseline as it was computed with the library's selection: a copy of each window, an
// nth_element at rank m / 2, then the same interpolation. Kept here as the reference that the
// analyser's own selection is measured against.
struct NthElementBaseline
{
    explicit NthElementBaseline (const tolvanet::BaselineAnalyzer& prepared)
        : centres (prepared.bandEdges),
          levels (centres.size())
    {
        scratch.reserve (4096);
    }

    void process (const float* magnitudeDb, float* baselineDb, float* residualDb, int n)
    {
        const int ne = static_cast<int> (centres.size());
        for (int i = 0; i < ne; ++i)
        {
            const int c = centres[static_cast<size_t> (i)];
            const int w = std::max (2, static_cast<int> (std::lround (static_cast<float> (c) * 0.06f)));
            const int lo = std::max (1, c - w);
            const int hi = std::min (c + w, n - 1);
            scratch.assign (magnitudeDb + lo, magnitudeDb + hi + 1);
            const auto rank = scratch.begin() + (hi - lo + 1) / 2;
            std::nth_element (scratch.begin(), rank, scratch.end());
            levels[static_cast<size_t> (i)] = *rank;
        }

        for (int k = 0; k <= centres[0]; ++k)
            baselineDb[k] = levels[0];
        for (int j = 1; j < ne; ++j)
        {
            const int c0 = centres[static_cast<size_t> (j - 1)];
            const int c1 = centres[static_cast<size_t> (j)];
            const float l0 = levels[static_cast<size_t> (j - 1)];
            const float l1 = levels[static_cast<size_t> (j)];
            const float span = static_cast<float> (c1 - c0);
            for (int k = c0 + 1; k <= c1; ++k)
                baselineDb[k] = (l1 - l0) * (static_cast<float> (k - c0) / span) + l0;
        }
        for (int k = centres.back() + 1; k < n; ++k)
            baselineDb[k] = levels.back();
        for (int k = 0; k < n; ++k)
            residualDb[k] = magnitudeDb[k] - baselineDb[k];
    }

    std::vector<int> centres;
    std::vector<float> levels;
    std::vector<float> scratch;
};

// Baselines and residuals of every frame of the stream, for the stages that read them.
struct AnalysedStream
{
    explicit AnalysedStream (const FrameStream& s)
        : baseline (s.levels.size()),
          residual (s.levels.size())
    {
        tolvanet::BaselineAnalyzer analyzer;
        analyzer.prepare (s.fftSize, 48000.0f);
        for (int f = 0; f < s.numFrames; ++f)
            analyzer.process (s.levelsOf (f), baselineOf (f, s.numBins), residualOf (f, s.numBins),
                              s.numBins);
    }

    float* baselineOf (int f, int numBins) { return baseline.data() + static_cast<size_t> (f * numBins); }
    float* residualOf (int f, int numBins) { return residual.data() + static_cast<size_t> (f * numBins); }
    const float* baselineOf (int f, int numBins) const
    {
        return baseline.data() + static_cast<size_t> (f * numBins);
    }
    const float* residualOf (int f, int numBins) const
    {
        return residual.data() + static_cast<size_t> (f * numBins);
    }

    std::vector<float> baseline, residual;
};

const AnalysedStream& analysedStream()
{
    static const AnalysedStream analysed (streamOf (defaultFftSize));
    return analysed;
}

} // namespace

// The floor of every frame: the forward and the inverse complex transform.
static void BM_StageTransforms (benchmark::State& state)
{
    const auto& s = streamOf (static_cast<int> (state.range (0)));
    juce::dsp::FFT fft (orderOf (s.fftSize));
    std::vector<std::complex<float>> spectrum (static_cast<size_t> (s.fftSize)),
        result (static_cast<size_t> (s.fftSize));

    runStream (state, s.numFrames,
               [&]
               {
                   for (int f = 0; f < s.numFrames; ++f)
                   {
                       fft.perform (s.frameOf (f), spectrum.data(), false);
                       fft.perform (spectrum.data(), result.data(), true);
                       benchmark::DoNotOptimize (result.data());
                   }
               });
}
BENCHMARK (BM_StageTransforms)->Arg (defaultFftSize);

// The levels written plainly (square root of the sum of squares, plus 1e-9, 20 log10), over
// the spectra of the stream: the reference cost of that loop in scalar code.
static void BM_StageLevelsScalarReference (benchmark::State& state)
{
    const auto& s = streamOf (static_cast<int> (state.range (0)));
    juce::dsp::FFT fft (orderOf (s.fftSize));
    std::vector<std::complex<float>> spectra (static_cast<size_t> (s.numFrames * s.fftSize));
    for (int f = 0; f < s.numFrames; ++f)
        fft.perform (s.frameOf (f), spectra.data() + static_cast<size_t> (f * s.fftSize), false);
    std::vector<float> levels (static_cast<size_t> (s.numBins));

    runStream (state, s.numFrames,
               [&]
               {
                   for (int f = 0; f < s.numFrames; ++f)
                   {
                       const auto* x = spectra.data() + static_cast<size_t> (f * s.fftSize);
                       for (int k = 0; k < s.numBins; ++k)
                       {
                           const float re = x[k].real();
                           const float im = x[k].imag();
                           levels[static_cast<size_t> (k)] =
                               20.0f * std::log10 (std::sqrt (re * re + im * im) + 1e-9f);
                       }
                       benchmark::DoNotOptimize (levels.data());
                   }
               });
}
BENCHMARK (BM_StageLevelsScalarReference)->Arg (defaultFftSize);

// The STFT engine with a gain stage that does nothing: window, transforms, levels, gains,
// mirroring, overlap-add and the queues. Less BM_StageTransforms, the engine's own per-bin work.
static void BM_StageStftEngine (benchmark::State& state)
{
    struct UnitGains final : tolvanet::FrameGainProcessor
    {
        void computeGains (const float*, float* gainsOut, int numBins) override
        {
            std::fill (gainsOut, gainsOut + numBins, 1.0f);
        }
    } unitGains;

    const int fftSize = static_cast<int> (state.range (0));
    const int frames = streamFrames;
    const auto signal = tolvanet::bench::mixedStream (static_cast<size_t> (frames * fftSize / 4), 1);
    std::vector<float> out (signal.size());

    tolvanet::STFTEngine engine;
    engine.prepare (fftSize, 48000.0f, &unitGains);

    runStream (state, frames,
               [&]
               {
                   for (size_t pos = 0; pos < signal.size(); pos += 512)
                   {
                       const auto n = static_cast<int> (std::min<size_t> (512, signal.size() - pos));
                       engine.processBlock (signal.data() + pos, out.data() + pos, n);
                   }
                   benchmark::DoNotOptimize (out.data());
               });
}
BENCHMARK (BM_StageStftEngine)->Arg (defaultFftSize);

// The baseline analyser on the stream. Each iteration also runs the same frames through the
// library's selection written out above, so `ratio_to_nth_element` compares the two in one run.
static void BM_StageBaseline (benchmark::State& state)
{
    const auto& s = streamOf (static_cast<int> (state.range (0)));
    std::vector<float> baseline (static_cast<size_t> (s.numBins)), residual (static_cast<size_t> (s.numBins));

    tolvanet::BaselineAnalyzer analyzer;
    analyzer.prepare (s.fftSize, 48000.0f);
    NthElementBaseline reference (analyzer);

    double analyserSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = tolvanet::bench::threadCpuSeconds();
        for (int f = 0; f < s.numFrames; ++f)
        {
            analyzer.process (s.levelsOf (f), baseline.data(), residual.data(), s.numBins);
            benchmark::DoNotOptimize (residual.data());
        }
        benchmark::ClobberMemory();

        const double t1 = tolvanet::bench::threadCpuSeconds();
        for (int f = 0; f < s.numFrames; ++f)
        {
            reference.process (s.levelsOf (f), baseline.data(), residual.data(), s.numBins);
            benchmark::DoNotOptimize (residual.data());
        }
        benchmark::ClobberMemory();

        const double t2 = tolvanet::bench::threadCpuSeconds();
        analyserSeconds += t1 - t0;
        referenceSeconds += t2 - t1;
    }

    const double frames = static_cast<double> (state.iterations()) * s.numFrames;
    state.counters["us_per_frame"] = 1.0e6 * analyserSeconds / frames;
    state.counters["nth_element_us_per_frame"] = 1.0e6 * referenceSeconds / frames;
    state.counters["ratio_to_nth_element"] = analyserSeconds / referenceSeconds;
}
BENCHMARK (BM_StageBaseline)->Arg (2048)->Arg (defaultFftSize)->Arg (8192);

// Resonance targets and focus spread at the default settings (threshold -18 dB, amount 0.6,
// max reduction 12 dB); the argument is the focus in percent, 50 the default, 100 the widest.
static void BM_StageTargets (benchmark::State& state)
{
    const auto& s = streamOf (defaultFftSize);
    const auto& analysed = analysedStream();
    std::vector<float> spread (static_cast<size_t> (s.numBins));

    tolvanet::ResonanceTargetProcessor targets;
    targets.prepare (s.fftSize);
    const float focus = static_cast<float> (state.range (0)) * 0.01f;

    runStream (state, s.numFrames,
               [&]
               {
                   for (int f = 0; f < s.numFrames; ++f)
                   {
                       targets.process (analysed.residualOf (f, s.numBins), -18.0f, 0.6f, 12.0f, focus,
                                        spread.data(), s.numBins);
                       benchmark::DoNotOptimize (spread.data());
                   }
               });
}
BENCHMARK (BM_StageTargets)->Arg (50)->Arg (100);

// Harmonic de-harsh at the default settings (40 %, odd bias 60 %, no bright trim).
static void BM_StageHarmonic (benchmark::State& state)
{
    const auto& s = streamOf (defaultFftSize);
    const auto& analysed = analysedStream();
    std::vector<float> harmonic (static_cast<size_t> (s.numBins));

    tolvanet::HarmonicProcessor stage;
    stage.prepare (s.fftSize, 48000.0f);

    runStream (state, s.numFrames,
               [&]
               {
                   for (int f = 0; f < s.numFrames; ++f)
                   {
                       stage.process (s.levelsOf (f), analysed.baselineOf (f, s.numBins),
                                      analysed.residualOf (f, s.numBins), 0.4f, 0.6f, 0.0f, harmonic.data(),
                                      s.numBins);
                       benchmark::DoNotOptimize (harmonic.data());
                   }
               });
}
BENCHMARK (BM_StageHarmonic);

// A lane's whole gain computation at the default settings: baseline, targets, harmonic stage,
// combination and smoothing, and on lane 0 (the argument) the display snapshot too. Less the
// three stages above, lane 1 gives the cost of combination and smoothing.
static void BM_StageComputeGains (benchmark::State& state)
{
    const auto& s = streamOf (defaultFftSize);
    tolvanet::FrameParams params;
    params.fftSize = s.fftSize;

    tolvanet::SpectralProcessor engine;
    engine.sampleRate = 48000.0f;
    engine.frameParams = params;
    engine.rebuild (params);
    auto& gainProc = engine.laneProcs[static_cast<size_t> (state.range (0))];
    std::vector<float> gains (static_cast<size_t> (s.numBins));

    runStream (state, s.numFrames,
               [&]
               {
                   for (int f = 0; f < s.numFrames; ++f)
                   {
                       gainProc.computeGains (s.levelsOf (f), gains.data(), s.numBins);
                       benchmark::DoNotOptimize (gains.data());
                   }
               });
}
BENCHMARK (BM_StageComputeGains)->ArgName ("lane")->Arg (1)->Arg (0);
