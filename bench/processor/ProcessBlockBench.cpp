#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockLength = 512;
constexpr int durationSamples = 10 * 48000;

// The parameter state runs a timer, which wants the framework's message machinery.
void ensureFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

std::vector<float> whiteNoise (unsigned seed)
{
    return tolvanet::testing::whiteNoise (static_cast<size_t> (durationSamples), seed, 0.5f);
}

// The whole block path as the host drives it: stereo, default settings but the frame size,
// ten seconds of noise in 512-sample blocks per iteration.
void BM_ProcessBlock (benchmark::State& state)
{
    ensureFramework();

    const auto fftSize = static_cast<int> (state.range (0));
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<tolvanet::PluginProcessor&> (*created);

    auto* fft = processor.parameters.getParameter ("fft");
    const auto& sizes = tolvanet::params::fftSizes;
    const auto index = static_cast<float> (std::find (sizes.begin(), sizes.end(), fftSize) - sizes.begin());
    fft->setValueNotifyingHost (fft->convertTo0to1 (index));
    processor.prepareToPlay (sampleRate, blockLength);

    const auto left = whiteNoise (1);
    const auto right = whiteNoise (2);
    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start + blockLength <= durationSamples; start += blockLength)
        {
            buffer.copyFrom (0, 0, left.data() + start, blockLength);
            buffer.copyFrom (1, 0, right.data() + start, blockLength);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        benchmark::ClobberMemory();
    }

    // Seconds of audio per CPU second.
    const auto audioSeconds = static_cast<double> (durationSamples) / sampleRate;
    state.counters["realtime_factor"] =
        benchmark::Counter (audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    processor.releaseResources();
}

} // namespace

BENCHMARK (BM_ProcessBlock)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMillisecond);
