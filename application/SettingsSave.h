#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tolvanet
{

// Saves the settings as the framework's PropertiesFile writes them, but into a file beside them,
// which is read back with the framework's own reader and renamed over the settings only when it
// gives back every value. The framework's writer takes a write cut short (a nearly full disk, a
// limit on the size of files) for a whole one and puts the shortened file in place of the earlier
// one; here a failed save leaves the earlier file as it was. Either way the settings are marked
// saved, so the framework never writes them itself afterwards. options must be the ones the
// settings were opened with. Returns false when the settings could not be saved.
bool saveSettingsBesideAndRename (juce::PropertiesFile& settings,
                                  const juce::PropertiesFile::Options& options);

} // namespace tolvanet
