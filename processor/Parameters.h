#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tolvanet::params
{

// The parameter IDs. Saved states, user presets and hosts address the parameters by them, so
// none may change.
namespace id
{
inline constexpr const char* fft = "fft";
inline constexpr const char* thr = "thr";
inline constexpr const char* amt = "amt";
inline constexpr const char* maxred = "maxred";
inline constexpr const char* focus = "focus";
inline constexpr const char* atk = "atk";
inline constexpr const char* rel = "rel";
inline constexpr const char* harsh = "harsh";
inline constexpr const char* odd = "odd";
inline constexpr const char* bt = "bt";
inline constexpr const char* mode = "mode";
inline constexpr const char* iso = "iso";
inline constexpr const char* mix = "mix";
inline constexpr const char* gain = "gain";
inline constexpr const char* byp = "byp";
} // namespace id

// Every parameter ID, in host order.
inline constexpr std::array<const char*, 15> ids { id::fft,  id::thr, id::amt,   id::maxred, id::focus,
                                                   id::atk,  id::rel, id::harsh, id::odd,    id::bt,
                                                   id::mode, id::iso, id::mix,   id::gain,   id::byp };

// FFT sizes in samples, indexed by the "fft" choice.
inline constexpr std::array<int, 3> fftSizes { 2048, 4096, 8192 };

// Appends the fifteen parameters, in host order.
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

} // namespace tolvanet::params
