#pragma once

#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace tolvanet::testing
{

// Through the factory, as the host creates it.
inline std::unique_ptr<PluginProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<PluginProcessor*> (created.get());

    if (processor == nullptr)
        return {};

    created.release();
    return std::unique_ptr<PluginProcessor> (processor);
}

// Sets a parameter in its own units, as a host or the editor would.
inline void setParam (PluginProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float paramValue (const PluginProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline std::vector<float> noise (size_t length, float amplitude, unsigned seed)
{
    return testing::whiteNoise (length, seed, amplitude);
}

struct Stereo
{
    std::vector<float> left, right;
};

// Feeds the signal through processBlock in blocks of the given lengths (cycled), and returns
// what the buffer holds afterwards. A one-entry `channels` list gives a one-channel buffer.
inline std::vector<std::vector<float>> runBlocks (PluginProcessor& p,
                                                  const std::vector<std::vector<float>>& channels,
                                                  const std::vector<int>& blockLengths)
{
    const auto total = static_cast<int> (channels.front().size());
    const auto numChannels = static_cast<int> (channels.size());
    std::vector<std::vector<float>> out (channels.size(), std::vector<float> (static_cast<size_t> (total)));
    juce::MidiBuffer midi;
    size_t which = 0;

    for (int start = 0; start < total;)
    {
        const auto n = juce::jmin (blockLengths[which++ % blockLengths.size()], total - start);
        juce::AudioBuffer<float> buffer (numChannels, n);

        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, channels[static_cast<size_t> (c)].data() + start, n);

        p.processBlock (buffer, midi);

        for (int c = 0; c < numChannels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n,
                       out[static_cast<size_t> (c)].begin() + start);

        start += n;
    }

    return out;
}

inline Stereo runStereo (PluginProcessor& p, const Stereo& in, int blockLength = 512)
{
    auto out = runBlocks (p, { in.left, in.right }, { blockLength });
    return { std::move (out[0]), std::move (out[1]) };
}

// The engine on its own, driven as the processor drives it in left/right mode: what the wet
// path must be.
struct ReferenceEngine
{
    ReferenceEngine (const FrameParams& fp, float sampleRate)
    {
        engine.sampleRate = sampleRate;
        engine.frameParams = fp;
        engine.rebuild (fp);
    }

    void run (const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        engine.primaryEngine.processBlock (inL, outL, n);
        engine.secondaryEngine.processBlock (inR, outR, n);
    }

    SpectralProcessor engine;
};

} // namespace tolvanet::testing
