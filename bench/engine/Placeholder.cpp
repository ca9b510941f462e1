/*
 * Times bare construction of an STFTEngine, with no prepare call and no audio.
 */
#include "engine/STFTEngine.h"

#include <benchmark/benchmark.h>

static void BM_Construct (benchmark::State& state)
{
    for (auto _ : state)
    {
        tolvanet::STFTEngine e;
        // Reading the field keeps the construction from being optimized away.
        benchmark::DoNotOptimize (e.fftSize);
    }
}
BENCHMARK (BM_Construct);
