#include "editor/PluginEditor.h"

namespace tolvanet
{

PluginEditor::PluginEditor (PluginProcessor& p)
    : AudioProcessorEditor (p), pluginProcessor (p), parameterState (p.parameters)
{
    setSize (1180, 780);
}

PluginEditor::~PluginEditor() { stopTimer(); }

void PluginEditor::resized() {}
void PluginEditor::timerCallback() {}
void PluginEditor::setupLabel (juce::Label&, const juce::String&) {}
void PluginEditor::refreshPresetList() {}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

} // namespace tolvanet
