// The stages of one frame of one lane, each fed the frames of a real stream in order (noise,
// harmonic tones, music-like notes), so that no branch can learn the answers of one frame.
// Every benchmark runs the whole stream once per iteration and reports `us_per_frame`, the CPU
// time of one lane-frame; BM_FrameStages times them all in turn in one run. Filter with
// --benchmark_filter='BM_Stage|BM_FrameStages'.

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

// Each stage as a pass over every frame of the stream, set up outside the timed loops.

// The transforms cost the same on any data, and the engine runs them on buffers that are in
// cache; a few frames cycled keep them there without timing memory traffic instead.
constexpr int hotFrames = 8;

// The forward and the inverse complex transform: the floor of every frame.
struct TransformsPass
{
    explicit TransformsPass (const FrameStream& streamToUse)
        : s (streamToUse),
          fft (orderOf (s.fftSize)),
          spectrum (static_cast<size_t> (s.fftSize)),
          result (static_cast<size_t> (s.fftSize))
    {
    }

    void run()
    {
        for (int f = 0; f < s.numFrames; ++f)
        {
            fft.perform (s.frameOf (f % hotFrames), spectrum.data(), false);
            fft.perform (spectrum.data(), result.data(), true);
            benchmark::DoNotOptimize (result.data());
        }
    }

    const FrameStream& s;
    juce::dsp::FFT fft;
    std::vector<std::complex<float>> spectrum, result;
};

// The levels written plainly (square root of the sum of squares, plus 1e-9, 20 log10) over
// spectra of the stream (some from each material), in cache: what that loop costs in scalar code.
struct LevelsScalarReferencePass
{
    explicit LevelsScalarReferencePass (const FrameStream& streamToUse)
        : s (streamToUse),
          spectra (static_cast<size_t> (hotFrames * s.fftSize)),
          levels (static_cast<size_t> (s.numBins))
    {
        juce::dsp::FFT fft (orderOf (s.fftSize));
        for (int f = 0; f < hotFrames; ++f)
            fft.perform (s.frameOf (f * s.numFrames / hotFrames),
                         spectra.data() + static_cast<size_t> (f * s.fftSize), false);
    }

    void run()
    {
        for (int f = 0; f < s.numFrames; ++f)
        {
            const auto* x = spectra.data() + static_cast<size_t> ((f % hotFrames) * s.fftSize);
            for (int k = 0; k < s.numBins; ++k)
            {
                const float re = x[k].real();
                const float im = x[k].imag();
                levels[static_cast<size_t> (k)] = 20.0f * std::log10 (std::sqrt (re * re + im * im) + 1e-9f);
            }
            benchmark::DoNotOptimize (levels.data());
        }
    }

    const FrameStream& s;
    std::vector<std::complex<float>> spectra;
    std::vector<float> levels;
};

// The STFT engine with a gain stage that does nothing, over the stream's signal in 512-sample
// blocks: window, transforms, levels, gains, mirroring, overlap-add and the queues.
struct StftEnginePass
{
    struct UnitGains final : tolvanet::FrameGainProcessor
    {
        void computeGains (const float*, float* gainsOut, int numBins) override
        {
            std::fill (gainsOut, gainsOut + numBins, 1.0f);
        }
    };

    explicit StftEnginePass (int fftSize)
        : signal (tolvanet::bench::mixedStream (static_cast<size_t> (streamFrames * fftSize / 4), 1)),
          out (signal.size())
    {
        engine.prepare (fftSize, 48000.0f, &unitGains);
    }

    void run()
    {
        for (size_t pos = 0; pos < signal.size(); pos += 512)
        {
            const auto n = static_cast<int> (std::min<size_t> (512, signal.size() - pos));
            engine.processBlock (signal.data() + pos, out.data() + pos, n);
        }
        benchmark::DoNotOptimize (out.data());
    }

    UnitGains unitGains;
    tolvanet::STFTEngine engine;
    std::vector<float> signal, out;
};

template <typename Analyzer> struct BaselinePass
{
    explicit BaselinePass (const FrameStream& streamToUse)
        : s (streamToUse),
          baseline (static_cast<size_t> (s.numBins)),
          residual (static_cast<size_t> (s.numBins))
    {
    }

    void run()
    {
        for (int f = 0; f < s.numFrames; ++f)
        {
            analyzer.process (s.levelsOf (f), baseline.data(), residual.data(), s.numBins);
            benchmark::DoNotOptimize (residual.data());
        }
    }

    const FrameStream& s;
    Analyzer analyzer { s.fftSize };
    std::vector<float> baseline, residual;
};

struct PreparedAnalyzer : tolvanet::BaselineAnalyzer
{
    explicit PreparedAnalyzer (int frameSize) { prepare (frameSize, 48000.0f); }
};

struct PreparedNthElementBaseline : NthElementBaseline
{
    explicit PreparedNthElementBaseline (int frameSize)
        : NthElementBaseline (PreparedAnalyzer (frameSize))
    {
    }
};

// Resonance targets and focus spread at the default threshold, amount and maximum reduction.
struct TargetsPass
{
    TargetsPass (const FrameStream& streamToUse, float focusToUse)
        : s (streamToUse),
          analysed (analysedStream()),
          focus (focusToUse),
          spread (static_cast<size_t> (s.numBins))
    {
        targets.prepare (s.fftSize);
    }

    void run()
    {
        for (int f = 0; f < s.numFrames; ++f)
        {
            targets.process (analysed.residualOf (f, s.numBins), -18.0f, 0.6f, 12.0f, focus, spread.data(),
                             s.numBins);
            benchmark::DoNotOptimize (spread.data());
        }
    }

    const FrameStream& s;
    const AnalysedStream& analysed;
    float focus;
    tolvanet::ResonanceTargetProcessor targets;
    std::vector<float> spread;
};

// Harmonic de-harsh at the default settings (40 %, odd bias 60 %, no bright trim).
struct HarmonicPass
{
    explicit HarmonicPass (const FrameStream& streamToUse)
        : s (streamToUse),
          analysed (analysedStream()),
          harmonic (static_cast<size_t> (s.numBins))
    {
        stage.prepare (s.fftSize, 48000.0f);
    }

    void run()
    {
        for (int f = 0; f < s.numFrames; ++f)
        {
            stage.process (s.levelsOf (f), analysed.baselineOf (f, s.numBins),
                           analysed.residualOf (f, s.numBins), 0.4f, 0.6f, 0.0f, harmonic.data(), s.numBins);
            benchmark::DoNotOptimize (harmonic.data());
        }
    }

    const FrameStream& s;
    const AnalysedStream& analysed;
    tolvanet::HarmonicProcessor stage;
    std::vector<float> harmonic;
};

// A lane's whole gain computation at the default settings: baseline, targets, harmonic stage,
// combination and smoothing, and on lane 0 the display snapshot too.
struct ComputeGainsPass
{
    ComputeGainsPass (const FrameStream& streamToUse, int lane)
        : s (streamToUse),
          gains (static_cast<size_t> (s.numBins))
    {
        tolvanet::FrameParams params;
        params.fftSize = s.fftSize;
        engine.sampleRate = 48000.0f;
        engine.frameParams = params;
        engine.rebuild (params);
        gainProc = &engine.laneProcs[static_cast<size_t> (lane)];
    }

    void run()
    {
        for (int f = 0; f < s.numFrames; ++f)
        {
            gainProc->computeGains (s.levelsOf (f), gains.data(), s.numBins);
            benchmark::DoNotOptimize (gains.data());
        }
    }

    const FrameStream& s;
    tolvanet::SpectralProcessor engine;
    tolvanet::LaneGainProc* gainProc = nullptr;
    std::vector<float> gains;
};

} // namespace

static void BM_StageTransforms (benchmark::State& state)
{
    TransformsPass pass (streamOf (defaultFftSize));
    runStream (state, streamFrames, [&] { pass.run(); });
}
BENCHMARK (BM_StageTransforms);

static void BM_StageLevelsScalarReference (benchmark::State& state)
{
    LevelsScalarReferencePass pass (streamOf (defaultFftSize));
    runStream (state, streamFrames, [&] { pass.run(); });
}
BENCHMARK (BM_StageLevelsScalarReference);

// Less BM_StageTransforms: the engine's own per-bin work.
static void BM_StageStftEngine (benchmark::State& state)
{
    StftEnginePass pass (defaultFftSize);
    runStream (state, streamFrames, [&] { pass.run(); });
}
BENCHMARK (BM_StageStftEngine);

// The baseline analyser on the stream. Each iteration also runs the same frames through the
// library's selection written out above, so `ratio_to_nth_element` compares the two in one run.
static void BM_StageBaseline (benchmark::State& state)
{
    const auto& s = streamOf (static_cast<int> (state.range (0)));
    BaselinePass<PreparedAnalyzer> analyser (s);
    BaselinePass<PreparedNthElementBaseline> reference (s);

    double analyserSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = tolvanet::bench::threadCpuSeconds();
        analyser.run();
        benchmark::ClobberMemory();
        const double t1 = tolvanet::bench::threadCpuSeconds();
        reference.run();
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

// The argument is the focus in percent, 50 the default, 100 the widest bells.
static void BM_StageTargets (benchmark::State& state)
{
    TargetsPass pass (streamOf (defaultFftSize), static_cast<float> (state.range (0)) * 0.01f);
    runStream (state, streamFrames, [&] { pass.run(); });
}
BENCHMARK (BM_StageTargets)->Arg (50)->Arg (100);

static void BM_StageHarmonic (benchmark::State& state)
{
    HarmonicPass pass (streamOf (defaultFftSize));
    runStream (state, streamFrames, [&] { pass.run(); });
}
BENCHMARK (BM_StageHarmonic);

// Lane 1 publishes no snapshot; lane 0 does.
static void BM_StageComputeGains (benchmark::State& state)
{
    ComputeGainsPass pass (streamOf (defaultFftSize), static_cast<int> (state.range (0)));
    runStream (state, streamFrames, [&] { pass.run(); });
}
BENCHMARK (BM_StageComputeGains)->ArgName ("lane")->Arg (1)->Arg (0);

// Every stage above in turn within each iteration, so that the table of one lane-frame at
// N = 4096 comes from one run, each figure in CPU microseconds per lane-frame. The stages with
// no entry point of their own are differences of measured passes: combination and smoothing
// (lane 1's gain computation less baseline, targets and harmonic stage), the engine's window,
// overlap-add, gains, mirroring and queues with the levels (`stft_per_bin`: the STFT engine less
// its transforms) and the snapshot (lane 0's gain computation less lane 1's). A difference below
// the timing noise can come out slightly negative.
static void BM_FrameStages (benchmark::State& state)
{
    const auto& s = streamOf (defaultFftSize);
    TransformsPass transforms (s);
    LevelsScalarReferencePass levels (s);
    StftEnginePass stft (s.fftSize);
    BaselinePass<PreparedAnalyzer> baseline (s);
    TargetsPass targets (s, 0.5f);
    HarmonicPass harmonic (s);
    ComputeGainsPass lane1 (s, 1);
    ComputeGainsPass lane0 (s, 0);

    enum Stage
    {
        transformsStage,
        levelsStage,
        stftStage,
        baselineStage,
        targetsStage,
        harmonicStage,
        lane1Stage,
        lane0Stage,
        numStages
    };
    double seconds[numStages] {};

    const auto timed = [&] (Stage stage, auto& pass)
    {
        const double start = tolvanet::bench::threadCpuSeconds();
        pass.run();
        benchmark::ClobberMemory();
        seconds[stage] += tolvanet::bench::threadCpuSeconds() - start;
    };

    for (auto _ : state)
    {
        timed (transformsStage, transforms);
        timed (levelsStage, levels);
        timed (stftStage, stft);
        timed (baselineStage, baseline);
        timed (targetsStage, targets);
        timed (harmonicStage, harmonic);
        timed (lane1Stage, lane1);
        timed (lane0Stage, lane0);
    }

    double us[numStages];
    for (int i = 0; i < numStages; ++i)
        us[i] = 1.0e6 * seconds[i] / (static_cast<double> (state.iterations()) * s.numFrames);

    state.counters["transforms"] = us[transformsStage];
    state.counters["baseline"] = us[baselineStage];
    state.counters["levels_scalar"] = us[levelsStage];
    state.counters["harmonic"] = us[harmonicStage];
    state.counters["combine_smoothing"] =
        us[lane1Stage] - us[baselineStage] - us[targetsStage] - us[harmonicStage];
    state.counters["targets"] = us[targetsStage];
    state.counters["stft_per_bin"] = us[stftStage] - us[transformsStage];
    state.counters["snapshot"] = us[lane0Stage] - us[lane1Stage];
    state.counters["stft_engine"] = us[stftStage];
    state.counters["compute_gains_lane1"] = us[lane1Stage];
}
BENCHMARK (BM_FrameStages);
