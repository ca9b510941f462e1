#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace tolvanet
{

// The names in the framework's settings file: a root element whose VALUE children each carry a
// setting's name and either its value or, for a setting that is XML itself (the device set-up),
// that XML as the element's first child.
namespace settingsFileNames
{
inline constexpr const char* fileTag = "PROPERTIES";
inline constexpr const char* valueTag = "VALUE";
inline constexpr const char* nameAttribute = "name";
inline constexpr const char* valueAttribute = "val";
} // namespace settingsFileNames

// What the framework's settings file reads as: the settings, name to value, that the framework's
// own reader takes from these bytes when they are the file's, or nothing where it would read none
// (a text it cannot parse, another root element, a root it does not find where it looks). The
// framework's binary forms are not read here: a text in either is never XML, and the check
// refuses it before this is asked. Takes as long as the framework's reader does, which for a
// value written with references grows with the square of its length: only a text that the
// settings check's first pass has bounded is given to it.
std::optional<juce::StringPairArray> readSettingsAsTheFrameworkDoes (const void* bytes, size_t numBytes);

} // namespace tolvanet
