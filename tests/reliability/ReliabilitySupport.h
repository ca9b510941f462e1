#pragma once

// Shared pieces of the reliability tests: a seeded source of stereo test material, parameter
// access by ID, and the live heap size.

#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLVANET_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANET_TEST_SANITIZER_ALLOCATOR 1
#endif

#ifdef TOLVANET_TEST_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace tolvanet::reliability
{

// Bytes currently allocated on the heap by the whole process, malloc and operator new alike.
// Under a sanitizer its allocator keeps the count; otherwise glibc does.
inline std::size_t liveHeapBytes()
{
#ifdef TOLVANET_TEST_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

inline juce::RangedAudioParameter& parameter (PluginProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

// Sets a parameter, in its own units, the way a host or a control does.
inline void setParameter (PluginProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

// Settings under which the engine reduces nothing: every target gain is 1.
inline void disableAllReduction (PluginProcessor& p)
{
    setParameter (p, params::id::thr, 0.0f);
    setParameter (p, params::id::amt, 0.0f);
    setParameter (p, params::id::harsh, 0.0f);
    setParameter (p, params::id::bt, 0.0f);
}

using tolvanet::testing::MusicSource;

inline bool isFinite (float x) noexcept
{
    return std::isfinite (x);
}

} // namespace tolvanet::reliability
