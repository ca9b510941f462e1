#include "engine/STFTEngine.h"
#include "engine/VectorMaths.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace tolvanet
{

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

    for (int i = 0; i < numSamples; ++i)
    {
        // Read before write: in and out may be the same array.
        const float x = in[i];
        out[i] = outFifo[inputFifoPos];
        inFifo[inputFifoPos] = x;

        if (++inputFifoPos == hop)
        {
            runFrame();
            inputFifoPos = 0;
        }
    }
}

void STFTEngine::runFrame()
{
    const int n = fftSize;
    const int keep = n - hop;

    float* const analysis = analysisBuffer.data();
    std::copy (analysis + hop, analysis + n, analysis);
    std::copy (inputFifo.begin(), inputFifo.end(), analysis + keep);

    // The complex buffers are walked as interleaved (real, imaginary) floats, which is how
    // std::complex lays them out; plain float loops are ones the compiler can vectorise.
    const float* const win = window.data();
    float* const time = reinterpret_cast<float*> (timeBuffer.data());
    for (int i = 0; i < n; ++i)
    {
        time[2 * i] = analysis[i] * win[i];
        time[2 * i + 1] = 0.0f;
    }

    fft->perform (timeBuffer.data(), spectrum.data(), false);

    float* const spec = reinterpret_cast<float*> (spectrum.data());
    float* const levels = magnitudeDb.data();
    const int numBins = half + 1;
    for (int k = 0; k < numBins; ++k)
    {
        const float re = spec[2 * k];
        const float im = spec[2 * k + 1];
        levels[k] = std::sqrt (re * re + im * im) + 1e-9f;
    }
    vectormaths::amplitudesToDb (levels, levels, numBins);

    float* const g = gains.data();
    if (processor != nullptr)
        processor->computeGains (levels, g, numBins);

    for (int k = 0; k < numBins; ++k)
    {
        spec[2 * k] *= g[k];
        spec[2 * k + 1] *= g[k];
    }

    // A real frame needs a Hermitian spectrum: the upper half is rebuilt from the gained lower
    // half, and the two self-conjugate bins must be real.
    for (int k = 1; k < half; ++k)
    {
        spec[2 * (n - k)] = spec[2 * k];
        spec[2 * (n - k) + 1] = -spec[2 * k + 1];
    }

    spec[1] = 0.0f;
    spec[2 * half + 1] = 0.0f;

    fft->perform (spectrum.data(), resultBuffer.data(), true);

    const float* const result = reinterpret_cast<const float*> (resultBuffer.data());
    float* const acc = outputAccumulator.data();
    const float ola = olaGain;
    for (int i = 0; i < n; ++i)
        acc[i] += (result[2 * i] * win[i]) * ola;

    std::copy (acc, acc + hop, outputFifo.begin());
    std::copy (acc + hop, acc + n, acc);
    std::fill (acc + keep, acc + n, 0.0f);
}

} // namespace tolvanet
