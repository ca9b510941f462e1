#pragma once

namespace tolvanet
{

// Computes the linear gains of one frame from its levels in dB. On entry gainsOut still holds
// the previous frame's gains; an implementation that writes nothing leaves them in force.
class FrameGainProcessor
{
public:
    virtual ~FrameGainProcessor() = default;
    virtual void computeGains (const float* magnitudeDb, float* gainsOut, int numBins) = 0;
};

} // namespace tolvanet
