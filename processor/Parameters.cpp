#include "processor/Parameters.h"

#include <memory>

namespace tolvanet::params
{

namespace
{
// Every range is linear and snaps to its step, so hosts and the saved state see the same values
// the audio path reads.
void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
               float minValue, float maxValue, float step, float defaultValue)
{
    const juce::NormalisableRange<float> range (minValue, maxValue, step);
    layout.add (
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices,
                                                              defaultIndex));
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false));
}
} // namespace

void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The order here is the host order; the saved state and the factory presets address the
    // parameters by ID, so reordering would only change what hosts list.
    addChoice (layout, id::fft, "FFT Size", { "2048", "4096", "8192" }, 1);
    addFloat (layout, id::thr, "Threshold", -36.0f, 0.0f, 0.1f, -18.0f);
    addFloat (layout, id::amt, "Amount", 0.0f, 100.0f, 1.0f, 60.0f);
    addFloat (layout, id::maxred, "Max Reduction", 3.0f, 30.0f, 0.5f, 12.0f);
    addFloat (layout, id::focus, "Focus", 0.0f, 100.0f, 1.0f, 50.0f);
    addFloat (layout, id::atk, "Attack", 1.0f, 200.0f, 0.1f, 8.0f);
    addFloat (layout, id::rel, "Release", 10.0f, 2000.0f, 1.0f, 350.0f);
    addFloat (layout, id::harsh, "De-Harsh", 0.0f, 100.0f, 1.0f, 40.0f);
    addFloat (layout, id::odd, "Odd Bias", 0.0f, 100.0f, 1.0f, 60.0f);
    addFloat (layout, id::bt, "Bright Trim", 0.0f, 12.0f, 0.1f, 0.0f);
    addChoice (layout, id::mode, "Mode", { "L/R", "Mid/Side" }, 0);
    addBool (layout, id::iso, "Solo Removed");
    addFloat (layout, id::mix, "Dry/Wet", 0.0f, 100.0f, 1.0f, 100.0f);
    addFloat (layout, id::gain, "Output", -24.0f, 24.0f, 0.1f, 0.0f);
    // An ordinary parameter: the processor does not hand it to the host as its bypass switch.
    addBool (layout, id::byp, "Bypass");
}

} // namespace tolvanet::params
