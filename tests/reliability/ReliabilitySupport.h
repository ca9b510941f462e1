#pragma once

// Shared pieces of the reliability tests: a seeded source of stereo test material, parameter
// access by ID, and the live heap size.

#include "processor/PluginProcessor.h"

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
    setParameter (p, "thr", 0.0f);
    setParameter (p, "amt", 0.0f);
    setParameter (p, "harsh", 0.0f);
    setParameter (p, "bt", 0.0f);
}

// Music-like stereo material: a few notes of harmonic tones with vibrato and decaying envelopes,
// a narrow resonance now and then, and a little coloured noise. Peaks stay below about 0.7.
class MusicSource
{
public:
    MusicSource (double sampleRateHz, std::uint32_t seed)
        : sampleRate (sampleRateHz),
          rng (seed)
    {
        startNote();
    }

    void next (float& left, float& right)
    {
        if (--samplesLeftInNote <= 0)
            startNote();

        const double t = (double) ageSamples++ / sampleRate;
        const double envelope = std::min (1.0, t * 200.0) * std::exp (-t * decayPerSecond);
        const double vibrato = 1.0 + 0.004 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);

        double tone = 0.0;
        for (int k = 0; k < numPartials; ++k)
        {
            phases[k] +=
                2.0 * juce::MathConstants<double>::pi * fundamentalHz * (k + 1) * vibrato / sampleRate;
            if (phases[k] > 2.0 * juce::MathConstants<double>::pi)
                phases[k] -= 2.0 * juce::MathConstants<double>::pi;
            tone += std::sin (phases[k]) / (k + 1);
        }

        resonancePhase += 2.0 * juce::MathConstants<double>::pi * resonanceHz / sampleRate;
        if (resonancePhase > 2.0 * juce::MathConstants<double>::pi)
            resonancePhase -= 2.0 * juce::MathConstants<double>::pi;

        noiseL = noiseL * 0.97 + noise (rng) * 0.03;
        noiseR = noiseR * 0.97 + noise (rng) * 0.03;

        const double common = 0.25 * envelope * tone + resonanceLevel * std::sin (resonancePhase);
        left = (float) (common * (1.0 - pan) + 0.4 * noiseL);
        right = (float) (common * pan + 0.4 * noiseR);
    }

private:
    void startNote()
    {
        fundamentalHz = std::uniform_real_distribution<double> (55.0, 880.0) (rng);
        numPartials = std::uniform_int_distribution<int> (1, maxPartials) (rng);
        decayPerSecond = std::uniform_real_distribution<double> (0.5, 8.0) (rng);
        pan = std::uniform_real_distribution<double> (0.2, 0.8) (rng);
        resonanceHz =
            std::uniform_real_distribution<double> (1500.0, std::min (9000.0, sampleRate * 0.45)) (rng);
        resonanceLevel = std::uniform_int_distribution<int> (0, 2) (rng) == 0 ? 0.15 : 0.0;
        samplesLeftInNote = (int) (sampleRate * std::uniform_real_distribution<double> (0.08, 0.6) (rng));
        ageSamples = 0;
    }

    static constexpr int maxPartials = 8;
    double sampleRate;
    std::mt19937 rng;
    std::uniform_real_distribution<double> noise { -1.0, 1.0 };
    double phases[maxPartials] {};
    double fundamentalHz = 220.0, decayPerSecond = 1.0, pan = 0.5, resonanceHz = 3000.0, resonanceLevel = 0.0;
    double resonancePhase = 0.0, noiseL = 0.0, noiseR = 0.0;
    int numPartials = 1, samplesLeftInNote = 0;
    std::int64_t ageSamples = 0;
};

inline bool isFinite (float x) noexcept
{
    return std::isfinite (x);
}

} // namespace tolvanet::reliability
