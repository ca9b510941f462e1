// The whole block path as the host drives it, stereo in 512-sample blocks at default settings
// but the frame size, and its ratio to a bare STFT pass-through written here, outside the engine.
// The framework's message machinery, which the parameter state's timer wants, is set up by main.

#include "engine/SpectralProcessor.h"
#include "processor/PluginProcessor.h"
#include "support/BenchStream.h"
#include "support/TestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockLength = 512;
constexpr int durationSamples = 10 * 48000;

// Ten seconds of stereo input: white noise, or the mixed stream (noise, tones, music-like).
struct StereoInput
{
    explicit StereoInput (bool mixed)
        : left (mixed ? tolvanet::bench::mixedStream (durationSamples, 1) : noise (1)),
          right (mixed ? tolvanet::bench::mixedStream (durationSamples, 2) : noise (2))
    {
    }

    static std::vector<float> noise (unsigned seed)
    {
        return tolvanet::testing::whiteNoise (static_cast<size_t> (durationSamples), seed, 0.5f);
    }

    std::vector<float> left, right;
};

std::unique_ptr<tolvanet::PluginProcessor> preparedProcessor (int fftSize)
{
    std::unique_ptr<tolvanet::PluginProcessor> processor (
        dynamic_cast<tolvanet::PluginProcessor*> (createPluginFilter()));

    auto* fft = processor->parameters.getParameter (tolvanet::params::id::fft);
    const auto& sizes = tolvanet::params::fftSizes;
    const auto index = static_cast<float> (std::find (sizes.begin(), sizes.end(), fftSize) - sizes.begin());
    fft->setValueNotifyingHost (fft->convertTo0to1 (index));
    processor->prepareToPlay (sampleRate, blockLength);
    return processor;
}

// Each run below takes the blocks that start in [begin, end) of the input.
void runProcessor (tolvanet::PluginProcessor& processor, const StereoInput& input,
                   juce::AudioBuffer<float>& buffer, int begin = 0, int end = durationSamples)
{
    juce::MidiBuffer midi;
    for (int start = begin; start < end && start + blockLength <= durationSamples; start += blockLength)
    {
        buffer.copyFrom (0, 0, input.left.data() + start, blockLength);
        buffer.copyFrom (1, 0, input.right.data() + start, blockLength);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    benchmark::ClobberMemory();
}

// The least an STFT effect of this shape can do per channel: periodic Hann window, forward
// transform, the levels in dB, the conjugate mirror, inverse transform, overlap-add at a hop of
// N/4. No gains, nothing of the engine's own code.
class PlainStftPassThrough
{
public:
    explicit PlainStftPassThrough (int fftSize)
        : n (fftSize),
          half (fftSize / 2),
          hop (fftSize / 4),
          fft (static_cast<int> (std::log2 (fftSize))),
          window (static_cast<size_t> (n)),
          analysis (static_cast<size_t> (n)),
          accumulator (static_cast<size_t> (n)),
          levels (static_cast<size_t> (half + 1)),
          timeData (static_cast<size_t> (n)),
          spectrum (static_cast<size_t> (n)),
          result (static_cast<size_t> (n)),
          inputFifo (static_cast<size_t> (hop)),
          outputFifo (static_cast<size_t> (hop))
    {
        const float step = 6.2831855f / static_cast<float> (n);
        for (int i = 0; i < n; ++i)
            window[static_cast<size_t> (i)] = 0.5f * (1.0f - std::cos (static_cast<float> (i) * step));
    }

    void process (const float* in, float* out, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            out[i] = outputFifo[static_cast<size_t> (fifoPos)];
            inputFifo[static_cast<size_t> (fifoPos)] = in[i];
            if (++fifoPos == hop)
            {
                runFrame();
                fifoPos = 0;
            }
        }
    }

private:
    void runFrame()
    {
        std::copy (analysis.begin() + hop, analysis.end(), analysis.begin());
        std::copy (inputFifo.begin(), inputFifo.end(), analysis.end() - hop);

        for (size_t i = 0; i < timeData.size(); ++i)
            timeData[i] = { analysis[i] * window[i], 0.0f };
        fft.perform (timeData.data(), spectrum.data(), false);

        for (int k = 0; k <= half; ++k)
        {
            const auto x = spectrum[static_cast<size_t> (k)];
            levels[static_cast<size_t> (k)] =
                20.0f * std::log10 (std::sqrt (x.real() * x.real() + x.imag() * x.imag()) + 1e-9f);
        }
        benchmark::DoNotOptimize (levels.data());

        for (int k = 1; k < half; ++k)
            spectrum[static_cast<size_t> (n - k)] = std::conj (spectrum[static_cast<size_t> (k)]);
        spectrum[0].imag (0.0f);
        spectrum[static_cast<size_t> (half)].imag (0.0f);
        fft.perform (spectrum.data(), result.data(), true);

        for (size_t i = 0; i < accumulator.size(); ++i)
            accumulator[i] += result[i].real() * window[i] * (2.0f / 3.0f);
        std::copy (accumulator.begin(), accumulator.begin() + hop, outputFifo.begin());
        std::copy (accumulator.begin() + hop, accumulator.end(), accumulator.begin());
        std::fill (accumulator.end() - hop, accumulator.end(), 0.0f);
    }

    int n, half, hop;
    juce::dsp::FFT fft;
    std::vector<float> window, analysis, accumulator, levels;
    std::vector<std::complex<float>> timeData, spectrum, result;
    std::vector<float> inputFifo, outputFifo;
    int fifoPos = 0;
};

void runReference (PlainStftPassThrough (&channels)[2], const StereoInput& input, std::vector<float>& out,
                   int begin, int end)
{
    const juce::ScopedNoDenormals noDenormals;
    const std::vector<float>* sources[2] = { &input.left, &input.right };

    for (int start = begin; start < end && start + blockLength <= durationSamples; start += blockLength)
        for (int ch = 0; ch < 2; ++ch)
        {
            channels[ch].process (sources[ch]->data() + start, out.data() + start, blockLength);
            benchmark::DoNotOptimize (out.data());
        }
    benchmark::ClobberMemory();
}

// The spectral engine alone on the same input, both lanes, as the block step runs it.
void runEngine (tolvanet::SpectralProcessor& engine, const StereoInput& input, std::vector<float>& out,
                int begin, int end)
{
    const juce::ScopedNoDenormals noDenormals;
    for (int start = begin; start < end && start + blockLength <= durationSamples; start += blockLength)
    {
        engine.primaryEngine.processBlock (input.left.data() + start, out.data() + start, blockLength);
        engine.secondaryEngine.processBlock (input.right.data() + start, out.data() + start, blockLength);
        benchmark::DoNotOptimize (out.data());
    }
    benchmark::ClobberMemory();
}

} // namespace

// Seconds of audio per CPU second at each frame size, on white noise.
static void BM_ProcessBlock (benchmark::State& state)
{
    const auto processor = preparedProcessor (static_cast<int> (state.range (0)));
    const StereoInput input (false);
    juce::AudioBuffer<float> buffer (2, blockLength);

    for (auto _ : state)
        runProcessor (*processor, input, buffer);

    const auto audioSeconds = static_cast<double> (durationSamples) / sampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter (audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    processor->releaseResources();
}
BENCHMARK (BM_ProcessBlock)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMillisecond);

// processBlock and the plain pass-through on the same input, alternating in every iteration:
// `ratio_to_reference` is the processor's CPU time over the reference's. The spectral engine
// alone runs on the same input too, so `processor_own_us_per_lane_frame` is what the block step
// adds around it (mixing, the snapshot's meter). The second argument picks the input: 0 white
// noise (as BM_ProcessBlock), 1 the mixed stream.
static void BM_ProcessBlockVsReference (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    const auto processor = preparedProcessor (fftSize);
    const StereoInput input (state.range (1) != 0);
    juce::AudioBuffer<float> buffer (2, blockLength);
    std::vector<float> out (static_cast<size_t> (durationSamples));

    tolvanet::FrameParams params;
    params.fftSize = fftSize;
    tolvanet::SpectralProcessor engine;
    engine.sampleRate = static_cast<float> (sampleRate);
    engine.frameParams = params;

    // The three take turns a second of audio at a time, so that a change in the machine's load
    // falls on all of them alike.
    constexpr int turnLength = 96 * blockLength;

    double processorSeconds = 0.0, referenceSeconds = 0.0, engineSeconds = 0.0;
    for (auto _ : state)
    {
        // Each run starts from a fresh state.
        state.PauseTiming();
        processor->prepareToPlay (sampleRate, blockLength);
        engine.rebuild (params);
        PlainStftPassThrough reference[2] { PlainStftPassThrough (fftSize), PlainStftPassThrough (fftSize) };
        state.ResumeTiming();

        for (int begin = 0; begin < durationSamples; begin += turnLength)
        {
            const int end = begin + turnLength;
            const double t0 = tolvanet::bench::threadCpuSeconds();
            runReference (reference, input, out, begin, end);
            const double t1 = tolvanet::bench::threadCpuSeconds();
            runProcessor (*processor, input, buffer, begin, end);
            const double t2 = tolvanet::bench::threadCpuSeconds();
            runEngine (engine, input, out, begin, end);
            const double t3 = tolvanet::bench::threadCpuSeconds();

            referenceSeconds += t1 - t0;
            processorSeconds += t2 - t1;
            engineSeconds += t3 - t2;
        }
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * durationSamples / sampleRate;
    const double laneFrames = 2.0 * audioSeconds * sampleRate / (fftSize / 4);
    state.counters["ratio_to_reference"] = processorSeconds / referenceSeconds;
    state.counters["realtime_factor"] = audioSeconds / processorSeconds;
    state.counters["reference_realtime_factor"] = audioSeconds / referenceSeconds;
    state.counters["us_per_lane_frame"] = 1.0e6 * processorSeconds / laneFrames;
    state.counters["reference_us_per_lane_frame"] = 1.0e6 * referenceSeconds / laneFrames;
    state.counters["engine_us_per_lane_frame"] = 1.0e6 * engineSeconds / laneFrames;
    state.counters["processor_own_us_per_lane_frame"] =
        1.0e6 * (processorSeconds - engineSeconds) / laneFrames;
    processor->releaseResources();
}
BENCHMARK (BM_ProcessBlockVsReference)
    ->ArgNames ({ "fft", "mixed" })
    ->Args ({ 4096, 0 })
    ->Args ({ 4096, 1 })
    ->Args ({ 2048, 0 })
    ->Args ({ 8192, 0 })
    ->Unit (benchmark::kMillisecond);
