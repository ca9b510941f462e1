#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvanet
{

// The editor's look-and-feel: the framework's V4 look with the editor's colours, a flat rotary
// knob and a toggle drawn as a round indicator light.
class ControlLNF : public juce::LookAndFeel_V4
{
public:
    ControlLNF();
    ~ControlLNF() override = default;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
};

} // namespace tolvanet
