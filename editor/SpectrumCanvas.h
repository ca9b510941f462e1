#pragma once

#include "engine/SpectrumSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tolvanet
{

// The live spectrum: grid, the spectrum before and after reduction, the baseline, markers on
// resonances and harmonics, and a gain-reduction meter with a decaying peak hold. It draws its
// own copy of the engine's snapshot, which the editor's timer replaces.
class SpectrumCanvas : public juce::Component
{
public:
    SpectrumCanvas();
    ~SpectrumCanvas() override = default;

    void paint (juce::Graphics&) override;

    SpectrumSnapshot snapshot;
    juce::Rectangle<float> plotArea;
    std::atomic<float> averageReductionDb { 0.0f }; // positive dB
    std::atomic<float> peakHoldDb { 0.0f };
    double peakTimeSeconds = 0.0;
};

} // namespace tolvanet
