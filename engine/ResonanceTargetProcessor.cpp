#include "engine/ResonanceTargetProcessor.h"

namespace tolvanet
{
void ResonanceTargetProcessor::prepare (int) {}
void ResonanceTargetProcessor::process (const float*, float, float, float, float, float*, int) {}
} // namespace tolvanet
