#include "engine/InstructionSet.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#if TOLVANET_BENCH_WITH_FRAMEWORK
#include <juce_gui_basics/juce_gui_basics.h>
#endif

#ifndef TOLVANET_FFT_ENGINE_NAME
#define TOLVANET_FFT_ENGINE_NAME "unknown"
#endif

int main (int argc, char** argv)
{
    benchmark::AddCustomContext ("fft_engine", TOLVANET_FFT_ENGINE_NAME);
    benchmark::AddCustomContext ("instruction_set", tolvanet::instructionSetName());
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
#if TOLVANET_BENCH_WITH_FRAMEWORK
        // The plug-in's parameter state runs a timer, which wants the framework's message
        // machinery. It is set up before the first benchmark and shut down after the last one,
        // while everything that uses it is already gone and nothing of the framework has been
        // torn down yet.
        const juce::ScopedJuceInitialiser_GUI framework;
#endif
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    return 0;
}
