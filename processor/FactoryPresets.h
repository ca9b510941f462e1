#pragma once

#include <array>

namespace tolvanet
{

// Names of the factory programs, in program order; the editor's preset box lists the same.
inline constexpr std::array<const char*, 6> factoryPresetNames { "Default",          "Vocal De-Harsh",
                                                                 "Drum Tight",       "Bass Clean",
                                                                 "Mastering Gentle", "Resonance Hunter" };

inline constexpr int numFactoryPresets = static_cast<int> (factoryPresetNames.size());

} // namespace tolvanet
