#include "processor/PluginProcessor.h"

#include <vector>

namespace tolvanet
{

namespace
{
struct PresetValue
{
    const char* id;
    float value;
};

// Each row sets only what it lists, in this order; everything else keeps its value.
const std::vector<PresetValue> factoryRows[numFactoryPresets] {
    {},
    { { "thr", -24.0f }, { "amt", 70.0f }, { "maxred", 18.0f }, { "focus", 60.0f }, { "harsh", 80.0f },
      { "bt", -3.0f }, { "mix", 100.0f } },
    { { "thr", -12.0f }, { "amt", 55.0f }, { "maxred", 10.0f }, { "focus", 40.0f }, { "atk", 2.0f },
      { "rel", 80.0f }, { "odd", 30.0f }, { "mix", 85.0f } },
    { { "thr", -18.0f }, { "amt", 60.0f }, { "maxred", 15.0f }, { "focus", 35.0f }, { "harsh", 40.0f },
      { "odd", 50.0f }, { "mode", 1.0f }, { "mix", 100.0f } },
    { { "thr", -30.0f }, { "amt", 40.0f }, { "maxred", 6.0f }, { "focus", 50.0f }, { "atk", 15.0f },
      { "rel", 500.0f }, { "mix", 70.0f }, { "gain", 0.5f } },
    { { "thr", -20.0f }, { "amt", 90.0f }, { "maxred", 24.0f }, { "focus", 80.0f }, { "harsh", 60.0f },
      { "odd", 20.0f }, { "mix", 100.0f } },
};

const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier nameProperty { "name" };
const juce::Identifier currentProgramProperty { "currentProgram" };
const juce::Identifier presetsType { "Presets" };
const juce::Identifier fullStateType { "FullState" };
} // namespace

//==============================================================================
int PluginProcessor::getNumPrograms()
{
    return numFactoryPresets + presets.getNumChildren();
}

int PluginProcessor::getCurrentProgram()
{
    return currentProgram;
}

void PluginProcessor::setCurrentProgram (int index)
{
    // Negative numbers go through the factory load too: it sets nothing, but the number is kept.
    if (index < numFactoryPresets)
    {
        loadFactoryPreset (index);
        return;
    }

    const auto u = index - numFactoryPresets;

    if (u >= presets.getNumChildren())
        return;

    const auto preset = presets.getChild (u);

    // A copy, so that moving a control afterwards leaves the stored preset as it was.
    if (preset.hasType (parameters.state.getType()))
        parameters.replaceState (preset.createCopy());

    currentProgram = index;
}

const juce::String PluginProcessor::getProgramName (int index)
{
    if (index < 0)
        return {};

    if (index < numFactoryPresets)
        return factoryPresetNames[static_cast<size_t> (index)];

    return getUserPresetName (index - numFactoryPresets);
}

void PluginProcessor::changeProgramName (int index, const juce::String& newName)
{
    const auto u = index - numFactoryPresets;

    if (index < numFactoryPresets || u >= presets.getNumChildren() || newName.isEmpty())
        return;

    presets.getChild (u).setProperty (nameProperty, newName, nullptr);
}

juce::String PluginProcessor::getUserPresetName (int index) const
{
    if (index < 0 || index >= presets.getNumChildren())
        return {};

    return presets.getChild (index).getProperty (nameProperty).toString();
}

void PluginProcessor::loadFactoryPreset (int index)
{
    auto state = parameters.copyState();

    if (index > 0 && index < numFactoryPresets)
    {
        for (const auto& entry : factoryRows[index])
        {
            auto* parameter = parameters.getParameter (entry.id);

            if (parameter == nullptr)
                continue;

            const auto value = parameter->getNormalisableRange().getRange().clipValue (entry.value);

            // An edited state may carry the same ID twice; the parameter follows the last of
            // them, so every one of them gets the program's value.
            for (auto child : state)
                if (child.getProperty (idProperty).toString() == entry.id)
                    child.setProperty (valueProperty, value, nullptr);
        }
    }

    parameters.replaceState (state);
    currentProgram = index;
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree fullState { fullStateType };
    fullState.appendChild (parameters.copyState(), nullptr);
    fullState.appendChild (presets.createCopy(), nullptr);
    fullState.setProperty (currentProgramProperty, currentProgram, nullptr);

    if (const auto xml = fullState.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    // Checks the envelope and parses the text; anything that fails gives nothing, and then
    // nothing at all changes.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto root = juce::ValueTree::fromXml (*xml);

    if (! root.isValid())
        return;

    for (const auto& child : root)
    {
        // Copies: the parsed tree is thrown away, and the parameter state should not hang
        // below its root.
        if (child.hasType (parameters.state.getType()))
            parameters.replaceState (child.createCopy());
        else if (child.hasType (presetsType))
            presets = child.createCopy();
    }

    currentProgram = static_cast<int> (root.getProperty (currentProgramProperty, 0));
}

} // namespace tolvanet
