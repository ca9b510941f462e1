#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "processor/StateText.h"
#include "processor/WrittenSize.h"

#include <cstring>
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
    { { params::id::thr, -24.0f },
      { params::id::amt, 70.0f },
      { params::id::maxred, 18.0f },
      { params::id::focus, 60.0f },
      { params::id::harsh, 80.0f },
      { params::id::bt, -3.0f },
      { params::id::mix, 100.0f } },
    { { params::id::thr, -12.0f },
      { params::id::amt, 55.0f },
      { params::id::maxred, 10.0f },
      { params::id::focus, 40.0f },
      { params::id::atk, 2.0f },
      { params::id::rel, 80.0f },
      { params::id::odd, 30.0f },
      { params::id::mix, 85.0f } },
    { { params::id::thr, -18.0f },
      { params::id::amt, 60.0f },
      { params::id::maxred, 15.0f },
      { params::id::focus, 35.0f },
      { params::id::harsh, 40.0f },
      { params::id::odd, 50.0f },
      { params::id::mode, 1.0f },
      { params::id::mix, 100.0f } },
    { { params::id::thr, -30.0f },
      { params::id::amt, 40.0f },
      { params::id::maxred, 6.0f },
      { params::id::focus, 50.0f },
      { params::id::atk, 15.0f },
      { params::id::rel, 500.0f },
      { params::id::mix, 70.0f },
      { params::id::gain, 0.5f } },
    { { params::id::thr, -20.0f },
      { params::id::amt, 90.0f },
      { params::id::maxred, 24.0f },
      { params::id::focus, 80.0f },
      { params::id::harsh, 60.0f },
      { params::id::odd, 20.0f },
      { params::id::mix, 100.0f } },
};

// The characters XML 1.0 can carry. The framework writes any other control character as a
// character reference, which is ill-formed all the same, so a state holding one would be
// refused whole when it comes back.
bool isXmlCharacter (juce::juce_wchar c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// The name a rename keeps: the characters a saved state can carry, at most
// maxPresetNameCharacters of them and no more than writtenBytes once written, gathered in one
// pass.
juce::String presetNameOf (const juce::String& text, size_t writtenBytes)
{
    const auto limit = static_cast<size_t> (maxPresetNameCharacters);
    std::vector<juce::juce_wchar> kept;
    kept.reserve (limit);

    for (auto p = text.getCharPointer(); ! p.isEmpty() && kept.size() < limit;)
    {
        const auto c = p.getAndAdvance();

        if (! isXmlCharacter (c))
            continue;

        const auto bytes = writtenCharacterBytes (c);

        if (bytes > writtenBytes)
            break;

        writtenBytes -= bytes;
        kept.push_back (c);
    }

    return juce::String (juce::CharPointer_UTF32 (kept.data()), kept.size());
}
} // namespace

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
        parameters.replaceState (asParameterState (preset.createCopy()));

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

    if (index < numFactoryPresets || u >= presets.getNumChildren())
        return;

    auto preset = presets.getChild (u);
    const auto* oldName = preset.getPropertyPointer (stateId::name);

    // The preset's tag, written with the new name, stays within what a loaded state may carry,
    // and a preset without a name has room for one more attribute; the next load would refuse
    // the whole state otherwise.
    const auto& bounds = stateTextBounds;
    const auto nameAttributeBytes = std::strlen (stateId::name.getCharPointer().getAddress()) + 4;
    const auto otherTagBytes =
        writtenStartTagBytes (preset)
        - (oldName != nullptr ? nameAttributeBytes + writtenValueBytes (oldName->toString()) : 0);

    if ((oldName == nullptr && preset.getNumProperties() >= bounds.maxAttributesPerElement)
        || otherTagBytes + nameAttributeBytes >= bounds.maxTokenBytes)
        return;

    // Dropped rather than replaced, and cut rather than refused: the name shown is then the name
    // that is saved and restored.
    const auto name = presetNameOf (newName, bounds.maxTokenBytes - otherTagBytes - nameAttributeBytes);

    if (name.isEmpty())
        return;

    preset.setProperty (stateId::name, name, nullptr);
}

juce::String PluginProcessor::getUserPresetName (int index) const
{
    if (index < 0 || index >= presets.getNumChildren())
        return {};

    return presets.getChild (index).getProperty (stateId::name).toString();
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
                if (child.getProperty (stateId::id).toString() == entry.id)
                    child.setProperty (stateId::value, value, nullptr);
        }
    }

    parameters.replaceState (state);
    currentProgram = index;
}

} // namespace tolvanet
