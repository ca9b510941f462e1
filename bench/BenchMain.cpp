#include <benchmark/benchmark.h>

#include <cstdio>

#ifndef TOLVANET_FFT_ENGINE_NAME
#define TOLVANET_FFT_ENGINE_NAME "unknown"
#endif

int main (int argc, char** argv)
{
    benchmark::AddCustomContext ("fft_engine", TOLVANET_FFT_ENGINE_NAME);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
