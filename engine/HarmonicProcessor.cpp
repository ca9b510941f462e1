#include "engine/HarmonicProcessor.h"

namespace tolvanet
{
void HarmonicProcessor::prepare (int, float) {}
void HarmonicProcessor::process (const float*, const float*, const float*, float, float, float, float*, int) {}
} // namespace tolvanet
