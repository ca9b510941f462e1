#include "processor/Parameters.h"

#include <cmath>
#include <memory>

namespace tolvanet::params
{

namespace
{
// The plain range with one difference: a value that is not a number snaps to the parameter's own
// value. The range's limits let not-a-number through (every comparison with it is false), and a
// knob handed one never settles: its slider takes NaN for a new value every time, and each time
// posts itself another change message, so the message thread drains that queue for ever. Every
// way in converts through this range, a host's value, a state's, a knob's (whose attachment
// copies the range) and a typed text, so each leaves the parameter as it was. Every other value,
// infinities included, snaps as the plain range snaps it, so stored states load as they did.
juce::NormalisableRange<float> keepingValueOnNaN (const juce::NormalisableRange<float>& plain,
                                                  const juce::AudioParameterFloat& parameter)
{
    const auto snap = [plain, &parameter] (float, float, float value)
    { return std::isnan (value) ? parameter.get() : plain.snapToLegalValue (value); };

    juce::NormalisableRange<float> range { plain.start, plain.end, {}, {}, snap };
    range.interval = plain.interval;
    return range;
}

// Every range is linear and snaps to its step, so hosts and the saved state see the same values
// the audio path reads.
void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
               float minValue, float maxValue, float step, float defaultValue)
{
    const juce::NormalisableRange<float> range (minValue, maxValue, step);
    auto parameter =
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue);

    // Set once the parameter exists, since the range reads its value. The parameter owns the
    // range; the only copies are the knobs', and an editor goes before its processor.
    parameter->range = keepingValueOnNaN (range, *parameter);
    layout.add (std::move (parameter));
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
