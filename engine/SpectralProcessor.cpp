#include "engine/SpectralProcessor.h"

namespace tolvanet
{
void LaneData::updateCoefficients (float, float) {}
void LaneGainProc::computeGains (const float*, float*, int) {}
void SpectralProcessor::rebuild (const FrameParams&) {}
void SpectralProcessor::publishSnapshot (const LaneData&) {}
bool SpectralProcessor::tryCopySnapshot (SpectrumSnapshot&) const { return false; }
} // namespace tolvanet
