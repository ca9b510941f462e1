#include "engine/SpectralProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Allocations are counted only on a thread that has asked for it, so other tests and the
// framework are unaffected. A sanitizer runtime brings its own global allocation functions; there
// its allocator hooks do the counting. Elsewhere counting versions of the global allocation
// functions serve the whole test program.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLVANET_ALLOCATOR_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANET_ALLOCATOR_HOOKS 1
#endif

namespace
{
thread_local bool countingAllocations = false;
std::atomic<long> allocationCount { 0 };

void noteAllocation()
{
    if (countingAllocations)
        ++allocationCount;
}
} // namespace

#ifdef TOLVANET_ALLOCATOR_HOOKS

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*,
                                                                              std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void installAllocationCounter()
{
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks (
            [] (const volatile void*, std::size_t) { noteAllocation(); }, [] (const volatile void*) {})
        != 0;
    ASSERT_TRUE (installed);
}
} // namespace

#else

namespace
{
void installAllocationCounter() {}

void* allocate (std::size_t size)
{
    noteAllocation();

    if (size == 0)
        size = 1;

    for (;;)
    {
        if (void* p = std::malloc (size))
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

#endif

namespace
{
struct CountAllocationsHere
{
    CountAllocationsHere()
    {
        installAllocationCounter();
        allocationCount = 0;
        countingAllocations = true;
    }

    ~CountAllocationsHere() { countingAllocations = false; }

    long count() const { return allocationCount.load(); }
};

} // namespace

TEST (EngineAllocation, CountingSeesAnAllocationOnThisThread)
{
    // Kept in a volatile so the compiler cannot drop the allocations as unused.
    static std::vector<int>* volatile kept = nullptr;
    CountAllocationsHere counter;
    kept = new std::vector<int> (100);
    delete kept;
    EXPECT_GE (counter.count(), 2);
}

TEST (EngineAllocation, FramesAllocateNothingOnceRunningWithHarmonicsAndBrightTrimOn)
{
    for (int fftSize : { 2048, 4096, 8192 })
    {
        SCOPED_TRACE (fftSize);
        tolvanet::SpectralProcessor sp;
        tolvanet::FrameParams p;
        p.fftSize = fftSize;
        p.harsh = 0.8f;
        p.brightTrimDb = 6.0f;
        sp.sampleRate = 48000.0f;
        sp.frameParams = p;
        sp.rebuild (p);
        sp.snapshotReady = true;

        // A 150 Hz tone rich in harmonics over noise, on both lanes.
        const int blockSize = 512;
        std::vector<float> left (blockSize), right (blockSize);
        long sample = 0;
        tolvanet::testing::NoiseStream noise { 4242u };
        const auto runBlocks = [&] (int count)
        {
            for (int b = 0; b < count; ++b)
            {
                for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i, ++sample)
                {
                    const float phase = 6.2831855f * 150.0f * static_cast<float> (sample % 48000) / 48000.0f;
                    float tone = 0.0f;
                    for (int h = 1; h <= 12; ++h)
                        tone += std::sin (phase * static_cast<float> (h)) / static_cast<float> (h);
                    left[i] = 0.2f * tone + 0.02f * noise.next();
                    right[i] = 0.1f * tone + 0.05f * noise.next();
                }
                sp.primaryEngine.processBlock (left.data(), left.data(), blockSize);
                sp.secondaryEngine.processBlock (right.data(), right.data(), blockSize);
            }
        };

        // The first frames may still grow the lists that keep their capacity from then on.
        runBlocks (fftSize / blockSize * 4);
        ASSERT_FALSE (sp.lanes[0].harmonic.hits.empty()) << "the harmonic stage is doing work";

        long allocations = 0;
        {
            CountAllocationsHere counter;
            runBlocks (200);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
    }
}
