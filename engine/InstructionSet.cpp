#include "engine/InstructionSet.h"

namespace tolvanet
{

namespace
{
InstructionSet decide() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // This may run before any other static constructor, when the compiler's record of the
    // processor's features is not filled in yet. The record counts a vector set only where the
    // operating system also saves its registers.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")
                      && __builtin_cpu_supports ("popcnt");
    if (avx2 && __builtin_cpu_supports ("avx512f"))
        return InstructionSet::avx512f;
    if (avx2)
        return InstructionSet::avx2;
    return InstructionSet::sse2;
#else
    return InstructionSet::portable;
#endif
}

// Decided while the program starts, so that no audio thread ever waits on the first decision.
[[maybe_unused]] const InstructionSet decidedAtStart = instructionSet();
} // namespace

InstructionSet instructionSet() noexcept
{
    // Whichever static constructor asks first gets the decision made; all later calls read it.
    static const InstructionSet decided = decide();
    return decided;
}

const char* instructionSetName() noexcept
{
    switch (instructionSet())
    {
    case InstructionSet::avx512f:
        return "avx512f";
    case InstructionSet::avx2:
        return "avx2";
    case InstructionSet::sse2:
        return "sse2";
    case InstructionSet::portable:
        break;
    }
    return "portable";
}

} // namespace tolvanet
