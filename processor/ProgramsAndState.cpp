#include "processor/PluginProcessor.h"

namespace tolvanet
{
int PluginProcessor::getNumPrograms() { return numFactoryPresets + presets.getNumChildren(); }
int PluginProcessor::getCurrentProgram() { return currentProgram; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}
juce::String PluginProcessor::getUserPresetName (int) const { return {}; }
void PluginProcessor::loadFactoryPreset (int) {}
void PluginProcessor::getStateInformation (juce::MemoryBlock&) {}
void PluginProcessor::setStateInformation (const void*, int) {}
} // namespace tolvanet
