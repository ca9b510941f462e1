#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace tolvanet::testing
{

// Uniform white noise in −amplitude … amplitude, the same for the same seed on every run.
inline std::vector<float> whiteNoise (size_t length, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> samples (length);

    for (auto& x : samples)
        x = dist (rng);

    return samples;
}

} // namespace tolvanet::testing
