#include "engine/STFTEngine.h"

#include <juce_dsp/juce_dsp.h>

namespace tolvanet
{

STFTEngine::STFTEngine() = default;
STFTEngine::~STFTEngine() = default;

void STFTEngine::prepare (int, float, FrameGainProcessor*) {}
void STFTEngine::processBlock (const float*, float*, int) {}
void STFTEngine::runFrame() {}

} // namespace tolvanet
