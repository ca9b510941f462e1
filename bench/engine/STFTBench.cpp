#include "engine/STFTEngine.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

struct UnitGains final : tolvanet::FrameGainProcessor
{
    void computeGains (const float*, float* gainsOut, int numBins) override
    {
        std::fill (gainsOut, gainsOut + numBins, 1.0f);
    }
};

constexpr double sampleRateHz = 48000.0;
constexpr double durationSeconds = 10.0;
constexpr size_t blockLength = 512;

using tolvanet::testing::whiteNoise;

} // namespace

// The cost floor of the engine: two transforms, the levels and the overlap-add per frame, with a
// gain stage that does nothing. One engine per channel of a stereo stream.
static void BM_StftPassThrough (benchmark::State& state)
{
    const int fftSize = static_cast<int> (state.range (0));
    const auto length = static_cast<size_t> (sampleRateHz * durationSeconds);

    const std::vector<float> input[2] = { whiteNoise (length, 1), whiteNoise (length, 2) };
    std::vector<float> output (length);

    UnitGains gains[2];
    tolvanet::STFTEngine engines[2];

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            engines[ch].prepare (fftSize, static_cast<float> (sampleRateHz), &gains[ch]);
        state.ResumeTiming();

        for (size_t pos = 0; pos < length; pos += blockLength)
        {
            const auto n = static_cast<int> (std::min (blockLength, length - pos));
            for (int ch = 0; ch < 2; ++ch)
                engines[ch].processBlock (input[ch].data() + pos, output.data() + pos, n);
        }
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    // Seconds of audio per CPU second.
    state.counters["realtime_factor"] =
        benchmark::Counter (durationSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_StftPassThrough)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMillisecond);
