#include "processor/PluginProcessor.h"

namespace tolvanet
{

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    params::addParameters (layout);
    return layout;
}
} // namespace

PluginProcessor::PluginProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Params", makeLayout())
{
}

PluginProcessor::~PluginProcessor() = default;

const juce::String PluginProcessor::getName() const { return "Tolvanet"; }
void PluginProcessor::prepareToPlay (double, int) { prepared = true; }
void PluginProcessor::releaseResources() { prepared = false; }
void PluginProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
double PluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }
bool PluginProcessor::hasEditor() const { return true; }
FrameParams PluginProcessor::readFrameParams (int fftSize) const { FrameParams p; p.fftSize = fftSize; return p; }
bool PluginProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

} // namespace tolvanet

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tolvanet::PluginProcessor();
}
