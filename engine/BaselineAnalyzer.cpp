#include "engine/BaselineAnalyzer.h"

namespace tolvanet
{
void BaselineAnalyzer::prepare (int, float) {}
void BaselineAnalyzer::process (const float*, float*, float*, int) {}
} // namespace tolvanet
