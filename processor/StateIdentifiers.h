#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tolvanet::stateId
{

// The names of the saved state's elements and attributes. "PARAM", "id" and "value" are the
// framework's own for a parameter state; stored states and user presets carry all of them, so
// none may change.
inline const juce::Identifier fullState { "FullState" };
inline const juce::Identifier params { "Params" };
inline const juce::Identifier presets { "Presets" };
inline const juce::Identifier param { "PARAM" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier currentProgram { "currentProgram" };

} // namespace tolvanet::stateId
