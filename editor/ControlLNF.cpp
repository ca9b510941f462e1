#include "editor/ControlLNF.h"

namespace tolvanet
{
ControlLNF::ControlLNF() {}
void ControlLNF::drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) {}
void ControlLNF::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) {}
} // namespace tolvanet
