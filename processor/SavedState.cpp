#include "processor/PluginProcessor.h"
#include "processor/StateTextCheck.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvanet
{

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier currentProgramProperty { "currentProgram" };
const juce::Identifier presetsType { "Presets" };
const juce::Identifier fullStateType { "FullState" };
const juce::Identifier paramType { "PARAM" };

// The text exactly as the framework's envelope reader will take it: from byte 8 on, at most the
// length word's count and no further than the block, ending early at a zero byte. True when
// there is none, which the envelope reader refuses by itself.
bool envelopeTextIsSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return true;

    const auto* text = bytes + 8;
    const auto available = static_cast<size_t> (juce::jmin (length, sizeInBytes - 8));
    const auto* end = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textLength = end != nullptr ? static_cast<size_t> (end - text) : available;

    return isSafeStateText (text, textLength);
}
} // namespace

// A tree about to become the parameter state. The framework limits a loaded value to its
// parameter's range, but not-a-number passes any limit: such a value counts as missing, which
// gives the parameter its default. A parameter the tree does not list at all keeps its value;
// left alone, the framework would hand it a new child without a value, and so its default.
juce::ValueTree PluginProcessor::asParameterState (juce::ValueTree tree) const
{
    juce::StringArray listed;
    listed.ensureStorageAllocated (tree.getNumChildren());

    for (auto child : tree)
    {
        const auto* value = child.getPropertyPointer (valueProperty);

        if (value != nullptr && std::isnan (static_cast<float> (*value)))
            child.removeProperty (valueProperty, nullptr);

        if (const auto* id = child.getPropertyPointer (idProperty))
            listed.add (id->toString());
    }

    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || listed.contains (ranged->paramID))
            continue;

        juce::ValueTree child { paramType };
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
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

    if (! envelopeTextIsSafeToParse (data, sizeInBytes))
        return;

    // Checks the envelope and parses the text; anything that fails gives nothing, and then
    // nothing at all changes.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto root = juce::ValueTree::fromXml (*xml);

    if (! root.isValid())
        return;

    // Taken off the parsed root instead of copied: the root is thrown away, and the parameter
    // state should not hang below it.
    std::vector<juce::ValueTree> children;
    children.reserve (static_cast<size_t> (root.getNumChildren()));

    for (const auto& child : root)
        children.push_back (child);

    root.removeAllChildren (nullptr);

    for (const auto& child : children)
    {
        if (child.hasType (parameters.state.getType()))
            parameters.replaceState (asParameterState (child));
        else if (child.hasType (presetsType))
            presets = child;
    }

    currentProgram = static_cast<int> (root.getProperty (currentProgramProperty, 0));
}

} // namespace tolvanet
