#include "editor/SpectrumCanvas.h"

namespace tolvanet
{
SpectrumCanvas::SpectrumCanvas() { setOpaque (true); }
void SpectrumCanvas::paint (juce::Graphics&) {}
} // namespace tolvanet
