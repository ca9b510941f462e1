#pragma once

#include "FrameGainProcessor.h"

#include <complex>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace tolvanet
{

// Short-time Fourier machine of one lane: frames of N samples at a hop of N/4, periodic Hann
// window, per-frame gains from a FrameGainProcessor, overlap-add resynthesis. The output is the
// input delayed by exactly N samples, however the stream is cut into blocks.
class STFTEngine
{
public:
    STFTEngine();
    ~STFTEngine();

    STFTEngine (const STFTEngine&) = delete;
    STFTEngine& operator= (const STFTEngine&) = delete;

    // Restarts the stream for frames of fftSize samples (a power of two, at least 4).
    void prepare (int fftSize, float sampleRate, FrameGainProcessor* processor);

    // in and out may be the same array: each input sample is read before the output sample of
    // the same index is written.
    void processBlock (const float* in, float* out, int numSamples);

    int fftSize = 4096;
    int half = 2048;
    int hop = 1024;
    float sampleRate = 48000.0f;
    float olaGain = 2.0f / 3.0f;
    std::unique_ptr<juce::dsp::FFT> fft;
    FrameGainProcessor* processor = nullptr;
    std::vector<float> window;
    std::vector<float> analysisBuffer;
    std::vector<float> outputAccumulator;
    std::vector<float> magnitudeDb;
    std::vector<float> gains;
    std::vector<std::complex<float>> timeBuffer;
    std::vector<std::complex<float>> resultBuffer;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> inputFifo;
    std::vector<float> outputFifo;
    int inputFifoPos = 0;

private:
    void runFrame();
};

} // namespace tolvanet
