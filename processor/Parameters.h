#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tolvanet::params
{

// FFT sizes in samples, indexed by the "fft" choice.
inline constexpr std::array<int, 3> fftSizes { 2048, 4096, 8192 };

// Appends the fifteen parameters, in host order.
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

} // namespace tolvanet::params
