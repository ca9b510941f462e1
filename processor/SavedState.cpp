#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "processor/StateText.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvanet
{

namespace
{
// The text exactly as the framework's envelope defines it: from byte 8 on, at most the length
// word's count and no further than the block, ending early at a zero byte. An invalid tree when
// the envelope fails its checks, or the text is empty or refused.
juce::ValueTree treeOfEnvelope (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (juce::ByteOrder::littleEndianInt (bytes) != magic || length <= 0)
        return {};

    const auto* text = bytes + 8;
    const auto available = static_cast<size_t> (juce::jmin (length, sizeInBytes - 8));
    const auto* end = static_cast<const char*> (std::memchr (text, 0, available));
    const auto textLength = end != nullptr ? static_cast<size_t> (end - text) : available;

    return readStateTree (text, textLength);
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
        const auto* value = child.getPropertyPointer (stateId::value);

        if (value != nullptr && std::isnan (static_cast<float> (*value)))
            child.removeProperty (stateId::value, nullptr);

        if (const auto* id = child.getPropertyPointer (stateId::id))
            listed.add (id->toString());
    }

    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || listed.contains (ranged->paramID))
            continue;

        juce::ValueTree child { stateId::param };
        child.setProperty (stateId::id, ranged->paramID, nullptr);
        child.setProperty (stateId::value, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree fullState { stateId::fullState };
    fullState.appendChild (parameters.copyState(), nullptr);
    fullState.appendChild (presets.createCopy(), nullptr);
    fullState.setProperty (stateId::currentProgram, currentProgram, nullptr);

    if (const auto xml = fullState.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that fails gives no tree, and then nothing at all changes.
    auto root = treeOfEnvelope (data, sizeInBytes);

    if (! root.isValid())
    {
        lastStateTaken = false;
        return;
    }

    // Taken off the root instead of copied: the root is thrown away, and the parameter state
    // should not hang below it.
    std::vector<juce::ValueTree> children;
    children.reserve (static_cast<size_t> (root.getNumChildren()));

    for (const auto& child : root)
        children.push_back (child);

    root.removeAllChildren (nullptr);

    // The last of each kind is what the processor holds afterwards.
    juce::ValueTree lastParameterState, heldPresets = presets;

    for (const auto& child : children)
    {
        if (child.hasType (parameters.state.getType()))
            lastParameterState = child;
        else if (child.hasType (stateId::presets))
            heldPresets = child;
    }

    // What the processor holds it must be able to write and read again; the framework's writer
    // spells out much of what the reader decoded, and adds to the tree.
    lastStateTaken = keepWhatIsWritable (
        lastParameterState.isValid() ? lastParameterState : parameters.copyState(), heldPresets);

    if (! lastStateTaken)
        return;

    for (const auto& child : children)
    {
        if (child.hasType (parameters.state.getType()))
            parameters.replaceState (asParameterState (child));
        else if (child.hasType (stateId::presets))
            presets = child;
    }

    currentProgram = static_cast<int> (root.getProperty (stateId::currentProgram, 0));
}

} // namespace tolvanet
