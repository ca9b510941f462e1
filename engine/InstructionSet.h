#pragma once

namespace tolvanet
{

// The instruction set that all of the engine's vector code runs, decided once, when the program
// starts, from what the processor offers. Every vectorised path takes the copy of this set, or of
// the widest set it has below it, so one run never mixes copies chosen by different rules:
//
//   avx512f   AVX-512F with everything avx2 needs: the per-bin maths sixteen floats at a time,
//             every other vector loop as for avx2.
//   avx2      AVX2 together with FMA and POPCNT: eight floats at a time. The per-bin maths
//             library's code of this width uses fused multiply-adds (the engine's own loops never
//             do), and the rank selection counts bits with POPCNT.
//   sse2      the x86-64 baseline: four floats at a time.
//   portable  any other processor: the code the compiler makes for the build's target.
enum class InstructionSet
{
    portable,
    sse2,
    avx2,
    avx512f
};

InstructionSet instructionSet() noexcept;

// "avx512f", "avx2", "sse2" or "portable", for figures.
const char* instructionSetName() noexcept;

inline bool engineRunsAvx2() noexcept
{
    return instructionSet() >= InstructionSet::avx2;
}

} // namespace tolvanet
