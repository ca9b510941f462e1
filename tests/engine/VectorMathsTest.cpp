#include "engine/VectorMaths.h"
#include "engine/InstructionSet.h"
#include "engine/VectorMathsKernels.h"
#include "support/FloatUlps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

namespace vm = tolvanet::vectormaths;
using tolvanet::testing::ulpDistance;

struct Implementation
{
    std::string name;
    void (*amplitudesToDb) (const float*, float*, int);
    void (*dbToGains) (const float*, float*, int);
};

// The dispatched functions, and on x86-64 every kernel the engine's instruction set allows, so
// that the narrower ones are checked on a machine that would never choose them.
std::vector<Implementation> implementations()
{
    std::vector<Implementation> all { { "dispatched", vm::amplitudesToDb, vm::dbToGains } };
#if defined(__x86_64__)
    namespace k = vm::kernels;
    using tolvanet::InstructionSet;
    all.push_back ({ "sse2", k::amplitudesToDbSse2, k::dbToGainsSse2 });
    if (tolvanet::instructionSet() >= InstructionSet::avx2)
        all.push_back ({ "avx2", k::amplitudesToDbAvx2, k::dbToGainsAvx2 });
    if (tolvanet::instructionSet() >= InstructionSet::avx512f)
        all.push_back ({ "avx512f", k::amplitudesToDbAvx512, k::dbToGainsAvx512 });
#endif
    return all;
}

float floatFromBits (uint32_t bits)
{
    float f = 0.0f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

uint32_t bitsOf (float f)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

// Every 4099th float from lo to hi (both positive), hi included: every binade, and mantissas
// spread over each of them.
std::vector<float> floatSweep (float lo, float hi)
{
    std::vector<float> values;
    for (uint64_t b = bitsOf (lo); b < bitsOf (hi); b += 4099)
        values.push_back (floatFromBits (static_cast<uint32_t> (b)));
    values.push_back (hi);
    return values;
}

// A level is 20 log10 of an amplitude, the correctly rounded value being the exact one (in
// double) rounded once. The library's log10 is within 1 ulp before the multiplication by 20,
// and that rounding keeps the result within 1 ulp of the exact level (the scalar library call it
// replaces is up to 2 ulp off).
TEST (VectorMaths, LevelsAreWithinOneUlpFromSilenceToFarAboveFullScale)
{
    // 1e-9 is the level of a silent bin, 1e7 lies about 70 dB above a full-scale sine at N = 8192.
    const auto amplitudes = floatSweep (1e-9f, 1e7f);
    const int num = static_cast<int> (amplitudes.size());

    for (const auto& impl : implementations())
    {
        std::vector<float> db (amplitudes.size());
        impl.amplitudesToDb (amplitudes.data(), db.data(), num);

        int64_t worst = 0;
        for (size_t i = 0; i < amplitudes.size(); ++i)
        {
            const auto exact = static_cast<float> (20.0 * std::log10 (static_cast<double> (amplitudes[i])));
            const int64_t d = ulpDistance (db[i], exact);
            worst = std::max (worst, d);
            ASSERT_LE (d, 1) << impl.name << " at amplitude " << amplitudes[i];
        }
        EXPECT_LE (worst, 1) << impl.name;
    }
}

// A gain is 10^(dB x 0.05) with the product rounded to float first, as the scalar code forms it;
// the library's exp10 is within 1 ulp of the exact power of that product.
TEST (VectorMaths, GainsAreWithinOneUlpFromMinus160DbToZeroAndExactlyOneAtZero)
{
    std::vector<float> db;
    for (float magnitude : floatSweep (1e-30f, 160.0f))
        db.push_back (-magnitude);
    db.push_back (0.0f);
    db.push_back (-0.0f);
    const int num = static_cast<int> (db.size());

    for (const auto& impl : implementations())
    {
        std::vector<float> gains (db.size());
        impl.dbToGains (db.data(), gains.data(), num);

        for (size_t i = 0; i < db.size(); ++i)
        {
            const float exponent = db[i] * 0.05f;
            const auto exact = static_cast<float> (std::pow (10.0, static_cast<double> (exponent)));
            ASSERT_LE (ulpDistance (gains[i], exact), 1) << impl.name << " at " << db[i] << " dB";
        }
        EXPECT_EQ (gains[gains.size() - 2], 1.0f) << impl.name;
        EXPECT_EQ (gains[gains.size() - 1], 1.0f) << impl.name;
    }
}

// Arrays of any length: the tail that fills no whole vector gets the very values a whole vector
// gives (the same inputs at a position of a longer array), in place as well, and nothing beyond
// the array is written.
TEST (VectorMaths, TailsGiveTheSameValuesAsWholeVectorsAndStayInsideTheArray)
{
    constexpr int longest = 2049;
    constexpr int guard = 16;
    constexpr float untouched = 12345.0f;

    std::vector<float> amplitudes (longest), db (longest);
    for (int i = 0; i < longest; ++i)
    {
        amplitudes[static_cast<size_t> (i)] =
            1e-9f + std::pow (1.013f, static_cast<float> (i % 1500)) * 1e-6f;
        db[static_cast<size_t> (i)] = -0.08f * static_cast<float> (i % 2001);
    }

    for (const auto& impl : implementations())
    {
        std::vector<float> wholeDb (longest), wholeGains (longest);
        impl.amplitudesToDb (amplitudes.data(), wholeDb.data(), longest);
        impl.dbToGains (db.data(), wholeGains.data(), longest);

        for (int length : { 1, 7, 17, 31, 2049 })
        {
            for (int offset : { 0, longest - length })
            {
                const auto off = static_cast<size_t> (offset);
                const auto len = static_cast<size_t> (length);

                // Exactly-sized copies of the input, so the address sanitizer sees any read past them.
                const std::vector<float> inAmp (amplitudes.begin() + static_cast<long> (off),
                                                amplitudes.begin() + static_cast<long> (off + len));
                const std::vector<float> inDb (db.begin() + static_cast<long> (off),
                                               db.begin() + static_cast<long> (off + len));

                std::vector<float> outDb (len + guard, untouched), outGains (len + guard, untouched);
                impl.amplitudesToDb (inAmp.data(), outDb.data(), length);
                impl.dbToGains (inDb.data(), outGains.data(), length);

                std::vector<float> inPlaceDb = inAmp, inPlaceGains = inDb;
                impl.amplitudesToDb (inPlaceDb.data(), inPlaceDb.data(), length);
                impl.dbToGains (inPlaceGains.data(), inPlaceGains.data(), length);

                for (size_t i = 0; i < len; ++i)
                {
                    ASSERT_EQ (outDb[i], wholeDb[off + i])
                        << impl.name << " length " << length << " at " << i;
                    ASSERT_EQ (outGains[i], wholeGains[off + i])
                        << impl.name << " length " << length << " at " << i;
                    ASSERT_EQ (inPlaceDb[i], outDb[i]) << impl.name << " length " << length << " at " << i;
                    ASSERT_EQ (inPlaceGains[i], outGains[i])
                        << impl.name << " length " << length << " at " << i;
                }
                for (size_t i = len; i < len + guard; ++i)
                {
                    ASSERT_EQ (outDb[i], untouched) << impl.name << " length " << length;
                    ASSERT_EQ (outGains[i], untouched) << impl.name << " length " << length;
                }
            }
        }

        // Nothing to do is nothing done.
        std::vector<float> empty (guard, untouched);
        impl.amplitudesToDb (amplitudes.data(), empty.data(), 0);
        impl.dbToGains (db.data(), empty.data(), 0);
        EXPECT_EQ (empty, std::vector<float> (guard, untouched)) << impl.name;
    }
}

} // namespace
