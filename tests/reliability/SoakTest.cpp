// Long offline run of the whole processor on hostile material: random block lengths, random
// changes of every parameter between blocks, device restarts, and input that mixes music-like
// signals with silence, full-scale square waves, denormals, huge values and non-finite bursts.
//
// The stretch of audio is TOLVANET_SOAK_SECONDS (default 20 s); ctest runs a long stretch as well.

#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace tolvanet::reliability
{
namespace
{

constexpr double soakSampleRate = 48000.0;
constexpr int maxBlockLength = 4096;

double soakSeconds()
{
    if (const char* text = std::getenv ("TOLVANET_SOAK_SECONDS"))
        if (const double seconds = std::atof (text); seconds > 0.0)
            return seconds;
    return 20.0;
}

// The input material, one segment after another, each of a random kind and length.
class HostileSource
{
public:
    enum class Kind
    {
        music,
        silence,
        square,
        denormals,
        huge,
        nonFinite,
        nonFiniteInMusic,
        fullScaleNoise
    };

    explicit HostileSource (std::uint32_t seed)
        : rng (seed),
          music (soakSampleRate, seed + 1)
    {
    }

    void next (float& left, float& right)
    {
        if (samplesLeft <= 0)
            startSegment();
        --samplesLeft;

        switch (kind)
        {
        case Kind::music:
            music.next (left, right);
            return;

        case Kind::silence:
            left = right = 0.0f;
            return;

        case Kind::square:
            if (++squareCounter >= squareHalfPeriod)
            {
                squareCounter = 0;
                squareSign = -squareSign;
            }
            left = squareSign;
            right = stereoSquare ? -squareSign : squareSign;
            return;

        case Kind::denormals:
            left = randomSign() * std::numeric_limits<float>::denorm_min() * (float) (1 + rng() % 8000000);
            right = randomSign() * std::numeric_limits<float>::denorm_min() * (float) (1 + rng() % 100);
            return;

        case Kind::huge:
            music.next (left, right);
            left = hugeConstant ? 1.0e30f : left * 1.0e30f;
            right = hugeConstant ? -1.0e30f : right * 1.0e30f;
            return;

        case Kind::nonFinite:
            left = rightOnly ? 0.25f : nonFiniteValue();
            right = leftOnly ? -0.25f : nonFiniteValue();
            return;

        case Kind::nonFiniteInMusic:
            music.next (left, right);
            if (rng() % 997 == 0)
                (rng() & 1) ? left = nonFiniteValue() : right = nonFiniteValue();
            return;

        case Kind::fullScaleNoise:
            left = std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
            right = std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
            return;
        }
    }

private:
    float randomSign() { return (rng() & 1) ? 1.0f : -1.0f; }

    float nonFiniteValue()
    {
        switch (rng() % 3)
        {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        default:
            return -std::numeric_limits<float>::infinity();
        }
    }

    int secondsToSamples (double lo, double hi)
    {
        return std::max (1, (int) (soakSampleRate * std::uniform_real_distribution<double> (lo, hi) (rng)));
    }

    void startSegment()
    {
        const int roll = (int) (rng() % 100);

        if (roll < 50)
            kind = Kind::music, samplesLeft = secondsToSamples (0.2, 3.0);
        else if (roll < 62)
            kind = Kind::silence, samplesLeft = secondsToSamples (0.02, 1.0);
        else if (roll < 71)
            kind = Kind::square, samplesLeft = secondsToSamples (0.05, 1.0);
        else if (roll < 78)
            kind = Kind::denormals, samplesLeft = secondsToSamples (0.05, 0.5);
        else if (roll < 85)
            kind = Kind::huge, samplesLeft = secondsToSamples (0.005, 0.3);
        else if (roll < 92)
            kind = Kind::nonFinite, samplesLeft = 1 + (int) (rng() % (rng() % 4 == 0 ? 20000 : 300));
        else if (roll < 96)
            kind = Kind::nonFiniteInMusic, samplesLeft = secondsToSamples (0.1, 1.0);
        else
            kind = Kind::fullScaleNoise, samplesLeft = secondsToSamples (0.05, 0.5);

        squareHalfPeriod = 1 + (int) (rng() % 800);
        stereoSquare = (rng() & 1) != 0;
        hugeConstant = (rng() & 1) != 0;
        leftOnly = rng() % 3 == 0;
        rightOnly = ! leftOnly && rng() % 2 == 0;
    }

    std::mt19937 rng;
    MusicSource music;
    Kind kind = Kind::silence;
    int samplesLeft = 0;
    int squareHalfPeriod = 100, squareCounter = 0;
    float squareSign = 1.0f;
    bool stereoSquare = false, hugeConstant = false, leftOnly = false, rightOnly = false;
};

int pickBlockLength (std::mt19937& rng)
{
    switch (rng() % 8)
    {
    case 0:
        return 1 + (int) (rng() % 8);
    case 1:
        return 1 + (int) (rng() % 64);
    case 2:
        return maxBlockLength;
    default:
        return 1 + (int) (rng() % maxBlockLength);
    }
}

// Between blocks every parameter may move to any value of its range; the FFT size rarely (each
// change rebuilds the engine), bypass and solo removed mostly off so the processed path is heard.
void changeParameters (PluginProcessor& p, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (const char* id : params::ids)
    {
        const juce::String name (id);
        const float probability = name == params::id::fft ? 0.01f : 0.04f;
        if (unit (rng) >= probability)
            continue;

        auto& param = parameter (p, id);
        if (name == params::id::byp || name == params::id::iso)
            param.setValueNotifyingHost (unit (rng) < 0.25f ? 1.0f : 0.0f);
        else
            param.setValueNotifyingHost (unit (rng));
    }
}

class HeapWatch
{
public:
    void sample (bool warmingUp)
    {
        const auto bytes = liveHeapBytes();
        if (warmingUp)
            warmUpMaximum = std::max (warmUpMaximum, bytes);
        else
            laterMaximum = std::max (laterMaximum, bytes);
    }

    std::size_t warmUpMaximum = 0;
    std::size_t laterMaximum = 0;
};

} // namespace

TEST (Soak, HostileMaterialNeverEscapesTheOutputBoundsAndNeverPoisonsTheEngine)
{
    const double seconds = soakSeconds();
    const auto totalSamples = (std::int64_t) (seconds * soakSampleRate);

    std::mt19937 rng (20240611u);
    HostileSource source (7u);

    PluginProcessor p;
    p.setRateAndBufferSizeDetails (soakSampleRate, 512);
    p.prepareToPlay (soakSampleRate, 512);

    juce::AudioBuffer<float> storage (2, maxBlockLength);
    juce::MidiBuffer midi;
    std::vector<float> inputL (maxBlockLength), inputR (maxBlockLength);

    // Samples since the last non-finite input sample on either channel: mid/side mixes the two
    // channels, so a burst on one side may reach both outputs.
    std::int64_t finiteRun = 0;
    std::int64_t checkedSamples = 0, nonFiniteOutputsAfterBurst = 0, outOfBoundsOutputs = 0;
    std::int64_t firstFaultAt = -1;
    float worstOutput = 0.0f;

    // Warm-up: every FFT size and mode with the longest block, so each buffer the processor and
    // the engine keep has reached its largest size before the heap is watched.
    HeapWatch heap;
    const std::int64_t warmUpSamples =
        std::min<std::int64_t> (totalSamples / 4, (std::int64_t) (30 * soakSampleRate));
    std::int64_t processed = 0;
    std::int64_t blocks = 0, rebuildsSeen = 0, restarts = 0;
    int lastFftSize = p.suppressor.builtFftSize;

    const auto cpuStart = std::clock();

    while (processed < totalSamples)
    {
        const bool warmingUp = processed < warmUpSamples;
        int n = pickBlockLength (rng);

        if (warmingUp && blocks < 12)
        {
            // The first blocks step through the sizes and modes deterministically.
            setParameter (p, params::id::fft, (float) ((blocks / 2) % 3));
            setParameter (p, params::id::mode, (float) (blocks % 2));
            n = maxBlockLength;
        }

        n = (int) std::min<std::int64_t> (n, totalSamples - processed);

        for (int i = 0; i < n; ++i)
        {
            source.next (inputL[(size_t) i], inputR[(size_t) i]);
            storage.setSample (0, i, inputL[(size_t) i]);
            storage.setSample (1, i, inputR[(size_t) i]);
        }

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
        p.processBlock (block, midi);

        const int fftSize = p.currentFftSize;
        if (p.suppressor.builtFftSize != lastFftSize)
            ++rebuildsSeen, lastFftSize = p.suppressor.builtFftSize;

        for (int i = 0; i < n; ++i)
        {
            finiteRun = isFinite (inputL[(size_t) i]) && isFinite (inputR[(size_t) i]) ? finiteRun + 1 : 0;

            // Output sample i depends on the input of at most the last 2N samples (N through the dry
            // line and the frame, N more through the overlap-add) and on the smoothed gains.
            if (finiteRun < 2 * (std::int64_t) fftSize)
                continue;

            ++checkedSamples;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float y = block.getSample (ch, i);
                if (! isFinite (y))
                    ++nonFiniteOutputsAfterBurst;
                else if (std::abs (y) > 3.0f)
                    ++outOfBoundsOutputs;
                else
                    worstOutput = std::max (worstOutput, std::abs (y));

                if ((! isFinite (y) || std::abs (y) > 3.0f) && firstFaultAt < 0)
                    firstFaultAt = processed + i;
            }
        }

        processed += n;
        ++blocks;

        if (blocks % 16 == 0)
            heap.sample (warmingUp);

        if (! warmingUp || blocks >= 12)
            changeParameters (p, rng);

        // Now and then the device restarts: the host releases and prepares again.
        if (rng() % 1500 == 0)
        {
            p.releaseResources();
            p.prepareToPlay (soakSampleRate, 1 + (int) (rng() % maxBlockLength));
            ++restarts;
        }
    }

    const double cpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    heap.sample (false);

    std::printf ("soak: %.0f s of stereo audio in %" PRId64 " blocks, %.1f s CPU (%.0fx real time), %" PRId64
                 " FFT-size rebuilds, %" PRId64 " restarts\n",
                 seconds, blocks, cpuSeconds, seconds / std::max (cpuSeconds, 1e-9), rebuildsSeen, restarts);
    std::printf ("soak: %" PRId64
                 " checked samples, largest |output| %.4f; live heap %zu bytes after warm-up, "
                 "at most %zu later\n",
                 checkedSamples, (double) worstOutput, heap.warmUpMaximum, heap.laterMaximum);

    EXPECT_GT (checkedSamples, totalSamples / 2) << "the material left too little finite input to check";
    EXPECT_EQ (nonFiniteOutputsAfterBurst, 0)
        << "non-finite output 2N samples after the last non-finite input, first at " << firstFaultAt;
    EXPECT_EQ (outOfBoundsOutputs, 0) << "output beyond +-3 from finite input, first at " << firstFaultAt;

    // Every buffer has had its largest size during the warm-up; what the heap holds later may
    // differ only by the small per-frame lists that grow with the material (a few kilobytes).
    EXPECT_LE (heap.laterMaximum, heap.warmUpMaximum + 64 * 1024) << "the heap keeps growing";
}

} // namespace tolvanet::reliability
