#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "processor/StateText.h"
#include "processor/WrittenSize.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace tolvanet
{

namespace
{
bool namesAParameter (const juce::var* id)
{
    if (id == nullptr)
        return false;

    const auto text = id->toString();
    return std::any_of (params::ids.begin(), params::ids.end(), [&] (const char* p) { return text == p; });
}

// A parameter state at its longest: the framework writes each parameter's current value into
// the child linked to it (adding it where the child has none), a factory program into every
// child of the parameter's ID, and a value may become any number.
void widenValues (juce::ValueTree& state)
{
    const auto widest = juce::String::repeatedString ("0", static_cast<int> (widestNumberTextBytes));

    for (auto child : state)
    {
        if (! namesAParameter (child.getPropertyPointer (stateId::id)))
            continue;

        const auto* value = child.getPropertyPointer (stateId::value);

        if (value == nullptr || writtenValueBytes (value->toString()) < widestNumberTextBytes)
            child.setProperty (stateId::value, widest, nullptr);
    }
}

// The element and attribute names of a tree, each once (the framework keeps one copy of each
// name, so one name is one address).
using NameSet = std::unordered_set<const char*>;

void addNames (const juce::ValueTree& tree, NameSet& names)
{
    names.insert (tree.getType().getCharPointer().getAddress());

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.insert (tree.getPropertyName (i).getCharPointer().getAddress());

    for (const auto& child : tree)
        addNames (child, names);
}

bool eachElementFits (const WrittenSize& size, const XmlBounds& bounds)
{
    return size.longestTagBytes <= bounds.maxTokenBytes
           && size.mostAttributesOnOneElement <= bounds.maxAttributesPerElement;
}

// What the whole state comes to in the three counts the bounds put on a whole text.
struct Totals
{
    size_t textBytes = 0;
    juce::int64 elements = 0;
    juce::int64 attributes = 0;

    bool fit (const XmlBounds& bounds) const
    {
        return textBytes <= bounds.maxTextBytes && elements <= bounds.maxElements
               && attributes <= bounds.maxAttributes;
    }
};
} // namespace

// Reckoned generously where the figure depends on what comes later: the program number at its
// longest, the user presets' element with an end tag, the parameter state at its longest.
bool PluginProcessor::keepWhatIsWritable (const juce::ValueTree& parameterState,
                                          juce::ValueTree& heldPresets) const
{
    const auto& bounds = stateTextBounds;

    auto widestParameterState = [this] (const juce::ValueTree& tree)
    {
        auto state = asParameterState (tree.createCopy());
        widenValues (state);
        return writtenSizeOf (state);
    };

    juce::ValueTree root { stateId::fullState };
    root.setProperty (stateId::currentProgram, std::numeric_limits<int>::min(), nullptr);

    juce::ValueTree presetsAlone { heldPresets.getType() };
    presetsAlone.copyPropertiesFrom (heldPresets, nullptr);

    const auto rootSize = writtenSizeOf (root);
    const auto presetsAloneSize = writtenSizeOf (presetsAlone);
    const auto endTags = std::strlen (root.getType().getCharPointer().getAddress())
                         + std::strlen (presetsAlone.getType().getCharPointer().getAddress()) + 6;

    Totals frame;
    frame.textBytes = writtenDeclarationBytes + rootSize.textBytes + presetsAloneSize.textBytes + endTags;
    frame.elements = 2;
    frame.attributes = rootSize.attributes + presetsAloneSize.attributes;

    // The parameter state the load leaves, or any user preset selected later, stands in the
    // parameter state's place; the largest of them counts.
    auto largestParameterState = widestParameterState (parameterState);

    NameSet names;
    for (const auto* name : { &stateId::fullState, &stateId::params, &stateId::presets, &stateId::param,
                              &stateId::id, &stateId::value, &stateId::name, &stateId::currentProgram })
        names.insert (name->getCharPointer().getAddress());

    addNames (parameterState, names);
    addNames (presetsAlone, names);

    auto totalsWith = [&] (const Totals& presetTotals, const WrittenSize& parameterSize)
    {
        Totals t = frame;
        t.textBytes += presetTotals.textBytes + parameterSize.textBytes;
        t.elements += presetTotals.elements + parameterSize.elements;
        t.attributes += presetTotals.attributes + parameterSize.attributes;
        return t;
    };

    if (! eachElementFits (presetsAloneSize, bounds) || ! eachElementFits (largestParameterState, bounds)
        || ! totalsWith ({}, largestParameterState).fit (bounds)
        || static_cast<int> (names.size()) > bounds.maxDistinctNames)
        return false;

    // Each preset in turn: one that could not be written on its own is left out, and once the
    // whole state would no longer fit, the rest are.
    Totals kept;
    std::vector<juce::ValueTree> keptPresets;
    keptPresets.reserve (static_cast<size_t> (heldPresets.getNumChildren()));

    for (const auto& preset : heldPresets)
    {
        const auto asPreset = writtenSizeOf (preset);
        const auto asParameterStateSize =
            preset.hasType (parameters.state.getType()) ? widestParameterState (preset) : WrittenSize {};

        if (! eachElementFits (asPreset, bounds) || ! eachElementFits (asParameterStateSize, bounds))
            continue;

        NameSet presetNames;
        addNames (preset, presetNames);
        const auto newNames = std::count_if (presetNames.begin(), presetNames.end(),
                                             [&] (const char* n) { return names.count (n) == 0; });

        WrittenSize largest = largestParameterState;
        largest.textBytes = juce::jmax (largest.textBytes, asParameterStateSize.textBytes);
        largest.elements = juce::jmax (largest.elements, asParameterStateSize.elements);
        largest.attributes = juce::jmax (largest.attributes, asParameterStateSize.attributes);

        Totals withPreset = kept;
        withPreset.textBytes += asPreset.textBytes;
        withPreset.elements += asPreset.elements;
        withPreset.attributes += asPreset.attributes;

        if (! totalsWith (withPreset, largest).fit (bounds)
            || static_cast<int> (names.size()) + newNames > bounds.maxDistinctNames)
            break;

        kept = withPreset;
        largestParameterState = largest;
        names.insert (presetNames.begin(), presetNames.end());
        keptPresets.push_back (preset);
    }

    if (static_cast<int> (keptPresets.size()) < heldPresets.getNumChildren())
    {
        heldPresets.removeAllChildren (nullptr);

        for (const auto& preset : keptPresets)
            heldPresets.appendChild (preset, nullptr);
    }

    return true;
}

} // namespace tolvanet
