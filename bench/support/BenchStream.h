#pragma once

// Material for the benchmarks: a stream whose frames differ the way they do in use, so that
// the branch predictor cannot learn one frame's answers, and the frames of that stream as the
// engine sees them, computed once before any timed loop.

#include "engine/FrameGainProcessor.h"
#include "engine/STFTEngine.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <ctime>
#include <random>
#include <vector>

namespace tolvanet::bench
{

constexpr double streamSampleRateHz = 48000.0;
constexpr double twoPi = 6.283185307179586;

// Seconds of CPU time of the calling thread; the benchmarks run on one thread.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// The left channel of the tests' music-like material: notes of harmonic tones with vibrato and
// decaying envelopes, a narrow resonance now and then and a little coloured noise.
inline std::vector<float> musicLike (size_t length, unsigned seed)
{
    tolvanet::testing::MusicSource music (streamSampleRateHz, seed);
    std::vector<float> x (length);
    float right = 0.0f;
    for (auto& sample : x)
        music.next (sample, right);
    return x;
}

// Sawtooth-like tones (every harmonic, falling at 1/h) that change pitch four times a second,
// over quiet noise: strong peaks with long harmonic series.
inline std::vector<float> harmonicTones (size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> noise (-0.01, 0.01);
    std::uniform_real_distribution<double> pitch (80.0, 600.0);
    const auto noteLength = static_cast<size_t> (streamSampleRateHz / 4.0);
    double fundamentalsHz[3] {};
    double phases[3] {};

    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
    {
        if (i % noteLength == 0)
            for (auto& f : fundamentalsHz)
                f = pitch (rng);

        double v = noise (rng);
        for (int t = 0; t < 3; ++t)
        {
            phases[t] = std::fmod (phases[t] + twoPi * fundamentalsHz[t] / streamSampleRateHz, twoPi);

            // sin (h + 1) x = 2 cos x sin h x - sin (h - 1) x: one sine and one cosine per tone.
            const double twoCos = 2.0 * std::cos (phases[t]);
            double previous = 0.0, current = std::sin (phases[t]);
            for (int h = 1; h * fundamentalsHz[t] < 20000.0; ++h)
            {
                v += 0.1 / h * current;
                const double next = twoCos * current - previous;
                previous = current;
                current = next;
            }
        }
        x[i] = static_cast<float> (v);
    }
    return x;
}

// A third of white noise, a third of harmonic tones, a third of music-like notes.
inline std::vector<float> mixedStream (size_t length, unsigned seed)
{
    const size_t third = length / 3;
    const auto noise = tolvanet::testing::whiteNoise (third, seed, 0.5f);
    const auto tones = harmonicTones (third, seed);
    const auto music = musicLike (length - 2 * third, seed);

    std::vector<float> x;
    x.reserve (length);
    x.insert (x.end(), noise.begin(), noise.end());
    x.insert (x.end(), tones.begin(), tones.end());
    x.insert (x.end(), music.begin(), music.end());
    return x;
}

// The frames of a stream as the engine builds them: the windowed input of each frame, its
// spectrum (bins 0 to N/2) and its levels in dB, taken from the engine itself with unit gains.
struct FrameStream
{
    FrameStream (int fftSizeToUse, int framesWanted, unsigned seed = 1)
        : fftSize (fftSizeToUse),
          numBins (fftSizeToUse / 2 + 1)
    {
        const int hop = fftSize / 4;
        // The first frames after a prepare still hold the silence before the stream.
        const int warmUp = 4;
        const auto length = static_cast<size_t> ((framesWanted + warmUp) * hop);
        const auto signal = mixedStream (length, seed);

        struct Capture final : FrameGainProcessor
        {
            void computeGains (const float* magnitudeDb, float* gainsOut, int bins) override
            {
                levels.insert (levels.end(), magnitudeDb, magnitudeDb + bins);
                std::fill (gainsOut, gainsOut + bins, 1.0f);
            }
            std::vector<float> levels;
        } capture;

        STFTEngine engine;
        engine.prepare (fftSize, static_cast<float> (streamSampleRateHz), &capture);
        std::vector<float> out (length);
        engine.processBlock (signal.data(), out.data(), static_cast<int> (length));

        numFrames = framesWanted;
        levels.assign (capture.levels.begin() + warmUp * numBins, capture.levels.end());

        const float step = 6.2831855f / static_cast<float> (fftSize);
        std::vector<float> window (static_cast<size_t> (fftSize));
        for (int i = 0; i < fftSize; ++i)
            window[static_cast<size_t> (i)] = 0.5f * (1.0f - std::cos (static_cast<float> (i) * step));

        // Frame f ends at input sample (f + 1) * hop - 1, the same frames the engine levelled.
        frames.resize (static_cast<size_t> (numFrames * fftSize));
        for (int f = 0; f < numFrames; ++f)
        {
            const long end = static_cast<long> (f + warmUp + 1) * hop;
            for (int i = 0; i < fftSize; ++i)
            {
                const long s = end - fftSize + i;
                const float v = s >= 0 ? signal[static_cast<size_t> (s)] : 0.0f;
                frames[static_cast<size_t> (f * fftSize + i)] = { v * window[static_cast<size_t> (i)], 0.0f };
            }
        }
    }

    const float* levelsOf (int frame) const { return levels.data() + static_cast<size_t> (frame * numBins); }
    const std::complex<float>* frameOf (int frame) const
    {
        return frames.data() + static_cast<size_t> (frame * fftSize);
    }

    int fftSize;
    int numBins;
    int numFrames = 0;
    std::vector<float> levels;               // numFrames × numBins, in dB
    std::vector<std::complex<float>> frames; // numFrames × fftSize, windowed, imaginary parts 0
};

} // namespace tolvanet::bench
