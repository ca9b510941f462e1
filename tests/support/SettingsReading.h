#pragma once

#include "application/SettingsFileCheck.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace tolvanet::testing
{

// The settings the framework's own PropertiesFile reads from a file, as the application opens
// it (key names compared exactly), never written back.
inline juce::StringPairArray readWithPropertiesFile (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    juce::PropertiesFile settings (file, options);
    return settings.getAllProperties();
}

// What differs between the settings a text holds and a reading of it, or nothing: every held
// setting read with its value (a setting that is XML itself with some value), and no other.
inline std::string differenceBetween (const std::vector<HeldSetting>& held,
                                      const juce::StringPairArray& reading)
{
    std::string difference;

    for (const auto& h : held)
    {
        const auto& value = reading[h.name];

        if (! reading.containsKey (h.name))
            difference += "\"" + h.name.toStdString() + "\" is not read; ";
        else if (h.holdsContent ? value.isEmpty() : value != h.value)
            difference += "\"" + h.name.toStdString() + "\" is read as \"" + value.toStdString() + "\"; ";
    }

    if (reading.size() != static_cast<int> (held.size()))
        difference +=
            std::to_string (reading.size()) + " settings are read, " + std::to_string (held.size()) + " held";

    return difference;
}

} // namespace tolvanet::testing
