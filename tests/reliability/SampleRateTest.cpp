// The processor at the sample rates a device may run at, from 8 kHz to 384 kHz, with every FFT
// size and block lengths from 1 to 4096: latency, the rate-dependent parts of the engine, and
// unity resynthesis.

#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvanet::reliability
{
namespace
{

struct RateCase
{
    double sampleRate;
    int hostBlockSize;
    // The bin nearest 8 kHz for the FFT sizes 2048, 4096 and 8192; at 8 kHz it is N itself,
    // past the last bin, so nothing is trimmed.
    int brightTrimStart[3];
};

const RateCase rateCases[] = {
    { 8000.0, 1, { 2048, 4096, 8192 } },  { 22050.0, 441, { 743, 1486, 2972 } },
    { 44100.0, 512, { 372, 743, 1486 } }, { 96000.0, 64, { 171, 341, 683 } },
    { 192000.0, 4096, { 85, 171, 341 } }, { 384000.0, 1000, { 43, 85, 171 } },
};

// Keeps the registered test names readable.
void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

std::string rateName (const ::testing::TestParamInfo<RateCase>& info)
{
    return std::to_string ((int) info.param.sampleRate) + "Hz";
}

// The one-pole coefficient for a time in ms at the lane's frame rate, worked in double precision.
double expectedCoefficient (double sampleRate, int hop, double timeMs)
{
    const double framesPerSecond = std::max (1.0, sampleRate / std::max (hop, 1));
    const double seconds = std::max (0.0005, timeMs / 1000.0);
    return 1.0 - std::exp (-1.0 / (framesPerSecond * seconds));
}

// Runs `numSamples` of music through the processor in random block lengths 1..4096, handing
// each block's input and output to `inspect`.
template <typename Inspect>
void runMusic (PluginProcessor& p, double sampleRate, std::int64_t numSamples, std::uint32_t seed,
               Inspect&& inspect)
{
    MusicSource music (sampleRate, seed);
    std::mt19937 rng (seed);
    juce::AudioBuffer<float> buffer (2, 4096);
    std::vector<float> inL (4096), inR (4096);
    juce::MidiBuffer midi;

    for (std::int64_t done = 0; done < numSamples;)
    {
        const int n =
            (int) std::min<std::int64_t> (numSamples - done, 1 + (int) (rng() % (rng() % 2 ? 64 : 4096)));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        for (int i = 0; i < n; ++i)
        {
            music.next (inL[(size_t) i], inR[(size_t) i]);
            block.setSample (0, i, inL[(size_t) i]);
            block.setSample (1, i, inR[(size_t) i]);
        }
        p.processBlock (block, midi);
        inspect (done, inL.data(), inR.data(), block);
        done += n;
    }
}

void prepare (PluginProcessor& p, double sampleRate, int blockSize)
{
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

class SampleRates : public ::testing::TestWithParam<RateCase>
{
};

} // namespace

TEST_P (SampleRates, LatencyAndLaneTimingFollowTheRate)
{
    const auto& c = GetParam();

    for (int fftIndex = 0; fftIndex < 3; ++fftIndex)
    {
        const int n = params::fftSizes[(size_t) fftIndex];
        SCOPED_TRACE ("FFT size " + std::to_string (n));

        PluginProcessor p;
        setParameter (p, params::id::fft, (float) fftIndex);
        prepare (p, c.sampleRate, c.hostBlockSize);

        EXPECT_EQ (p.getLatencySamples(), n);
        EXPECT_EQ (p.suppressor.builtFftSize, n);
        EXPECT_EQ (p.suppressor.sampleRate, (float) c.sampleRate);
        EXPECT_EQ (p.suppressor.primaryEngine.sampleRate, (float) c.sampleRate);
        ASSERT_EQ (p.suppressor.lanes.size(), 2u);

        for (const auto& lane : p.suppressor.lanes)
        {
            EXPECT_EQ (lane.sampleRate, (float) c.sampleRate);
            EXPECT_EQ (lane.hop, n / 4);
            EXPECT_NEAR (lane.attackCoeff, expectedCoefficient (c.sampleRate, n / 4, 8.0), 2e-6);
            EXPECT_NEAR (lane.releaseCoeff, expectedCoefficient (c.sampleRate, n / 4, 350.0), 2e-6);
        }

        // A new attack time reaches both lanes in the next block, at the lane's own rate and
        // without a rebuild.
        setParameter (p, params::id::atk, 1.0f);
        setParameter (p, params::id::rel, 2000.0f);
        juce::AudioBuffer<float> block (2, 7);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        for (const auto& lane : p.suppressor.lanes)
        {
            EXPECT_NEAR (lane.attackCoeff, expectedCoefficient (c.sampleRate, n / 4, 1.0), 2e-6);
            EXPECT_NEAR (lane.releaseCoeff, expectedCoefficient (c.sampleRate, n / 4, 2000.0), 2e-6);
        }
    }
}

TEST_P (SampleRates, BrightTrimStartsAtTheBinNearestEightKilohertz)
{
    const auto& c = GetParam();

    for (int fftIndex = 0; fftIndex < 3; ++fftIndex)
    {
        const int n = params::fftSizes[(size_t) fftIndex];
        const int numBins = n / 2 + 1;
        SCOPED_TRACE ("FFT size " + std::to_string (n));

        PluginProcessor p;
        setParameter (p, params::id::fft, (float) fftIndex);
        prepare (p, c.sampleRate, c.hostBlockSize);

        // Every bin 10 dB above its baseline and too quiet to be a peak: only the trim acts, by
        // min(12, (10 - 2) * 1.2) = 9.6 dB from the start bin on, smoothed over five bins, so
        // the first reduced bin lies two bins below the start.
        std::vector<float> magnitude ((size_t) numBins, -100.0f), baseline ((size_t) numBins, -110.0f),
            residual ((size_t) numBins, 10.0f), out ((size_t) numBins, 0.0f);
        auto& harmonic = p.suppressor.lanes[0].harmonic;
        harmonic.process (magnitude.data(), baseline.data(), residual.data(), 0.0f, 0.5f, 12.0f, out.data(),
                          numBins);

        const auto firstReduced = std::find_if (out.begin(), out.end(), [] (float v) { return v < 0.0f; });
        const int expectedStart = c.brightTrimStart[fftIndex];

        if (expectedStart >= numBins)
        {
            EXPECT_EQ (firstReduced, out.end()) << "bins trimmed although 8 kHz lies above Nyquist";
        }
        else
        {
            ASSERT_NE (firstReduced, out.end());
            EXPECT_EQ ((int) (firstReduced - out.begin()) + 2, expectedStart);
            EXPECT_NEAR (*firstReduced, -9.6f / 5.0f, 1e-5f);
            EXPECT_NEAR (out[(size_t) expectedStart + 2], -9.6f, 1e-5f);
        }
    }
}

TEST_P (SampleRates, BypassIsTheInputDelayedByExactlyN)
{
    const auto& c = GetParam();

    for (int fftIndex = 0; fftIndex < 3; ++fftIndex)
    {
        const int n = params::fftSizes[(size_t) fftIndex];
        SCOPED_TRACE ("FFT size " + std::to_string (n));

        PluginProcessor p;
        setParameter (p, params::id::fft, (float) fftIndex);
        setParameter (p, params::id::byp, 1.0f);
        setParameter (p, params::id::mode, (float) (fftIndex % 2));
        prepare (p, c.sampleRate, c.hostBlockSize);

        std::vector<float> history;
        std::int64_t mismatches = 0;
        runMusic (
            p, c.sampleRate, 3 * n + 5000, 11u + (std::uint32_t) fftIndex,
            [&] (std::int64_t start, const float* inL, const float* inR, const juce::AudioBuffer<float>& out)
            {
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    history.push_back (inL[i]);
                    history.push_back (inR[i]);
                    const auto t = start + i;
                    const float expectedL = t >= n ? history[(size_t) (2 * (t - n))] : 0.0f;
                    const float expectedR = t >= n ? history[(size_t) (2 * (t - n) + 1)] : 0.0f;
                    mismatches += out.getSample (0, i) != expectedL;
                    mismatches += out.getSample (1, i) != expectedR;
                }
            });
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_P (SampleRates, UnreducedResynthesisCancelsAgainstTheDryPath)
{
    const auto& c = GetParam();

    for (int fftIndex = 0; fftIndex < 3; ++fftIndex)
    {
        const int n = params::fftSizes[(size_t) fftIndex];
        SCOPED_TRACE ("FFT size " + std::to_string (n));

        PluginProcessor p;
        setParameter (p, params::id::fft, (float) fftIndex);
        setParameter (p, params::id::mode, (float) ((fftIndex + 1) % 2));
        disableAllReduction (p);
        // The shortest release lets the gains climb from 0 to their stall just below 1 within
        // about a hundred frames at every rate.
        setParameter (p, params::id::rel, 10.0f);
        setParameter (p, params::id::iso, 1.0f);
        prepare (p, c.sampleRate, c.hostBlockSize);

        const auto settleSamples = (std::int64_t) (2 * n + 110 * (n / 4));
        float peakInput = 0.0f, worstResidue = 0.0f;
        runMusic (
            p, c.sampleRate, settleSamples + 4 * n, 23u + (std::uint32_t) fftIndex,
            [&] (std::int64_t start, const float* inL, const float* inR, const juce::AudioBuffer<float>& out)
            {
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    peakInput = std::max ({ peakInput, std::abs (inL[i]), std::abs (inR[i]) });
                    if (start + i >= settleSamples)
                        worstResidue = std::max ({ worstResidue, std::abs (out.getSample (0, i)),
                                                   std::abs (out.getSample (1, i)) });
                }
            });

        // Solo removed plays dry minus wet. With unit target gains the wet path is the input
        // delayed by N up to the gains' stall (~1e-6 below 1) and the float rounding of the two
        // transforms (a few 1e-7 of the peak), so the residue stays over 110 dB below the input;
        // a wet path off by one sample or a gain short of 1 leaves far more.
        ASSERT_GT (peakInput, 0.1f);
        EXPECT_LT (worstResidue, 2e-6f * peakInput);
    }
}

INSTANTIATE_TEST_SUITE_P (DeviceRates, SampleRates, ::testing::ValuesIn (rateCases), rateName);

} // namespace tolvanet::reliability
