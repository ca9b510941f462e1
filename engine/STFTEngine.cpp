#include "engine/STFTEngine.h"
#include "engine/VectorLoops.h"
#include "engine/VectorMaths.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolvanet
{

namespace
{
// The per-sample and per-bin loops of a frame. The complex buffers are walked as interleaved
// (real, imaginary) floats, which is how std::complex lays them out, and every loop is one the
// compiler vectorises.

// Moves the frame on by hop samples, the incoming ones last, and fills the transform's input
// with the windowed frame in the same pass.
TOLVANET_VECTOR_LOOP (void, advanceAndWindow,
                      (float* analysis, const float* __restrict incoming, const float* __restrict window,
                       float* __restrict complexOut, int n, int hop),
                      (analysis, incoming, window, complexOut, n, hop))
{
    const int keep = n - hop;
    for (int i = 0; i < keep; ++i)
    {
        const float x = analysis[i + hop];
        analysis[i] = x;
        complexOut[2 * i] = x * window[i];
        complexOut[2 * i + 1] = 0.0f;
    }
    for (int i = keep; i < n; ++i)
    {
        const float x = incoming[i - keep];
        analysis[i] = x;
        complexOut[2 * i] = x * window[i];
        complexOut[2 * i + 1] = 0.0f;
    }
}

// sqrt (re^2 + im^2) + 1e-9: the square root is the exact IEEE one.
TOLVANET_VECTOR_LOOP (void, amplitudesOf,
                      (const float* __restrict bins, float* __restrict amplitude, int numBins),
                      (bins, amplitude, numBins))
{
    for (int k = 0; k < numBins; ++k)
    {
        const float re = bins[2 * k];
        const float im = bins[2 * k + 1];
        amplitude[k] = std::sqrt (re * re + im * im) + 1e-9f;
    }
}

TOLVANET_VECTOR_LOOP (void, applyGains, (float* __restrict bins, const float* __restrict gains, int numBins),
                      (bins, gains, numBins))
{
    for (int k = 0; k < numBins; ++k)
    {
        bins[2 * k] *= gains[k];
        bins[2 * k + 1] *= gains[k];
    }
}

// upper[j] = the conjugate of lower[count - 1 - j], for j below count. Negating a float flips
// its sign bit and nothing else, so where the imaginary part is the high half of a 64-bit word
// the bin is taken as one: the compiler vectorises a reversed walk over single words, not over
// pairs of floats.
TOLVANET_VECTOR_LOOP (void, mirrorConjugate,
                      (const float* __restrict lower, float* __restrict upper, int count),
                      (lower, upper, count))
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static_assert (sizeof (float) == 4 && sizeof (uint64_t) == 8);
    constexpr uint64_t imaginarySign = uint64_t { 1 } << 63;
    for (int j = 0; j < count; ++j)
    {
        uint64_t bin = 0;
        std::memcpy (&bin, lower + 2 * (count - 1 - j), sizeof bin);
        bin ^= imaginarySign;
        std::memcpy (upper + 2 * j, &bin, sizeof bin);
    }
#else
    for (int j = 0; j < count; ++j)
    {
        const int k = count - 1 - j;
        upper[2 * j] = lower[2 * k];
        upper[2 * j + 1] = -lower[2 * k + 1];
    }
#endif
}

// Adds the windowed frame into the accumulator and moves it on by hop in the same pass: the
// first hop sums are finished and go out, the others move hop places down, and the last hop
// entries start again from 0. Every sum is the same single addition as when added in place.
TOLVANET_VECTOR_LOOP (void, overlapAddAndAdvance,
                      (const float* __restrict complexIn, const float* __restrict window, float gain,
                       float* accumulator, float* __restrict finished, int n, int hop),
                      (complexIn, window, gain, accumulator, finished, n, hop))
{
    for (int i = 0; i < hop; ++i)
        finished[i] = accumulator[i] + (complexIn[2 * i] * window[i]) * gain;
    for (int i = hop; i < n; ++i)
        accumulator[i - hop] = accumulator[i] + (complexIn[2 * i] * window[i]) * gain;
    std::fill (accumulator + n - hop, accumulator + n, 0.0f);
}
} // namespace

STFTEngine::STFTEngine() = default;
STFTEngine::~STFTEngine() = default;

void STFTEngine::prepare (int newFftSize, float newSampleRate, FrameGainProcessor* newProcessor)
{
    fftSize = newFftSize;
    half = newFftSize / 2;
    hop = newFftSize / 4;
    sampleRate = newSampleRate;
    processor = newProcessor;
    olaGain = 2.0f / 3.0f;

    int order = 1;
    while ((1 << order) < fftSize)
        ++order;

    fft = std::make_unique<juce::dsp::FFT> (order);

    const auto n = static_cast<size_t> (fftSize);
    const auto numBins = static_cast<size_t> (half + 1);

    // Periodic Hann window, single precision throughout so the overlap-add sums the same way
    // on every platform.
    window.resize (n);
    const float step = 6.2831855f / static_cast<float> (fftSize);
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5f * (1.0f - std::cos (static_cast<float> (i) * step));

    analysisBuffer.assign (n, 0.0f);
    outputAccumulator.assign (n, 0.0f);
    magnitudeDb.assign (numBins, -90.0f);
    gains.assign (numBins, 1.0f);
    timeBuffer.assign (n, {});
    resultBuffer.assign (n, {});
    spectrum.assign (n, {});
    inputFifo.assign (static_cast<size_t> (hop), 0.0f);
    outputFifo.assign (static_cast<size_t> (hop), 0.0f);
    inputFifoPos = 0;
}

void STFTEngine::processBlock (const float* in, float* out, int numSamples)
{
    if (in == nullptr || out == nullptr || numSamples <= 0)
        return;

    // Never prepared: there is nothing to resynthesise, so the block becomes silence.
    if (fft == nullptr || hop <= 0)
    {
        std::fill (out, out + numSamples, 0.0f);
        return;
    }

    float* const inFifo = inputFifo.data();
    const float* const outFifo = outputFifo.data();

    // A run of samples at a time, up to the next frame at most. The run's input is taken in
    // before its output is written, since in and out may be the same array.
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, hop - inputFifoPos);
        std::copy (in + i, in + i + run, inFifo + inputFifoPos);
        std::copy (outFifo + inputFifoPos, outFifo + inputFifoPos + run, out + i);
        i += run;
        inputFifoPos += run;

        if (inputFifoPos == hop)
        {
            runFrame();
            inputFifoPos = 0;
        }
    }
}

void STFTEngine::runFrame()
{
    const int n = fftSize;

    advanceAndWindow (analysisBuffer.data(), inputFifo.data(), window.data(),
                      reinterpret_cast<float*> (timeBuffer.data()), n, hop);
    fft->perform (timeBuffer.data(), spectrum.data(), false);

    float* const spec = reinterpret_cast<float*> (spectrum.data());
    float* const levels = magnitudeDb.data();
    const int numBins = half + 1;
    amplitudesOf (spec, levels, numBins);
    vectormaths::amplitudesToDb (levels, levels, numBins);

    float* const g = gains.data();
    if (processor != nullptr)
        processor->computeGains (levels, g, numBins);

    applyGains (spec, g, numBins);

    // A real frame needs a Hermitian spectrum: the upper half is rebuilt from the gained lower
    // half, and the two self-conjugate bins must be real.
    mirrorConjugate (spec + 2, spec + 2 * (half + 1), half - 1);
    spec[1] = 0.0f;
    spec[2 * half + 1] = 0.0f;

    fft->perform (spectrum.data(), resultBuffer.data(), true);

    overlapAddAndAdvance (reinterpret_cast<const float*> (resultBuffer.data()), window.data(), olaGain,
                          outputAccumulator.data(), outputFifo.data(), n, hop);
}

} // namespace tolvanet
