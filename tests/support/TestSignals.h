#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tolvanet::testing
{

constexpr double twoPi = 6.283185307179586;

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

// White noise in −1 … 1 one sample at a time, the same for the same seed on every run: a
// linear congruential generator, cheap enough to run beside an audio thread.
struct NoiseStream
{
    explicit NoiseStream (std::uint32_t seed)
        : state (seed)
    {
    }

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

    std::uint32_t state;
};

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

        const double t = static_cast<double> (ageSamples++) / sampleRate;
        const double envelope = std::min (1.0, t * 200.0) * std::exp (-t * decayPerSecond);
        const double vibrato = 1.0 + 0.004 * std::sin (twoPi * 5.5 * t);

        double tone = 0.0;
        for (int k = 0; k < numPartials; ++k)
        {
            phases[k] += twoPi * fundamentalHz * (k + 1) * vibrato / sampleRate;
            if (phases[k] > twoPi)
                phases[k] -= twoPi;
            tone += std::sin (phases[k]) / (k + 1);
        }

        resonancePhase += twoPi * resonanceHz / sampleRate;
        if (resonancePhase > twoPi)
            resonancePhase -= twoPi;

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

} // namespace tolvanet::testing
