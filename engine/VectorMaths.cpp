/*
 * Routes the two public array conversions to one kernel pair, chosen once from the engine's
 * instruction set and kept in a function-local static, so every call on one machine goes through
 * the same two function pointers.
 */
#include "engine/VectorMaths.h"
#include "engine/InstructionSet.h"
#include "engine/VectorMathsKernels.h"

#include <sleef.h>

namespace tolvanet::vectormaths
{

namespace
{
#if ! defined(__x86_64__)
void amplitudesToDbPortable (const float* amplitude, float* db, int num)
{
    for (int i = 0; i < num; ++i)
        db[i] = 20.0f * Sleef_log10f_u10 (amplitude[i]);
}

void dbToGainsPortable (const float* db, float* gain, int num)
{
    // Exactly 1 at 0 dB, which matches the select in the vector kernels.
    for (int i = 0; i < num; ++i)
        gain[i] = db[i] == 0.0f ? 1.0f : Sleef_exp10f_u10 (db[i] * 0.05f);
}
#endif

struct Kernels
{
    void (*amplitudesToDb) (const float*, float*, int);
    void (*dbToGains) (const float*, float*, int);
};

Kernels kernelsFor (InstructionSet set)
{
#if defined(__x86_64__)
    switch (set)
    {
    case InstructionSet::avx512f:
        return { kernels::amplitudesToDbAvx512, kernels::dbToGainsAvx512 };
    case InstructionSet::avx2:
        return { kernels::amplitudesToDbAvx2, kernels::dbToGainsAvx2 };
    case InstructionSet::sse2:
    // On x86-64 a portable set still gets the SSE2 kernels, since every such processor has SSE2.
    case InstructionSet::portable:
        break;
    }
    return { kernels::amplitudesToDbSse2, kernels::dbToGainsSse2 };
#else
    static_cast<void> (set);
    return { amplitudesToDbPortable, dbToGainsPortable };
#endif
}

const Kernels& chosen()
{
    // Initialised on the first call only, and the language makes that initialisation safe across
    // threads.
    static const Kernels kernels = kernelsFor (instructionSet());
    return kernels;
}

// Chosen while the program starts, so that no audio thread ever waits on the first choice.
[[maybe_unused]] const Kernels& chosenAtStart = chosen();
} // namespace

void amplitudesToDb (const float* amplitude, float* db, int num)
{
    chosen().amplitudesToDb (amplitude, db, num);
}

void dbToGains (const float* db, float* gain, int num)
{
    chosen().dbToGains (db, gain, num);
}

} // namespace tolvanet::vectormaths
