#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tolvanet
{

// What became of a settings file that failed its check, told once on stderr and in a dialog.
struct SettingsNotice
{
    juce::String text;
    bool keepSettingsInMemory = false; // the file could not be moved, so it is neither read nor written
};

// Decides on whatever is at the settings path before the framework reads it. Nothing there:
// nothing to do. A regular file that checkSettingsText passes: left for the framework. Anything
// else is set aside in the same folder (setFileAside), so the framework starts from defaults and
// the user keeps what was there: a file that fails the check, cannot be read or is beyond the
// bound, and whatever is not a regular file (a directory, a FIFO, a device, a socket), which is
// never opened. Where another process has moved the file away first, the framework starts from
// defaults and saves as usual.
std::optional<SettingsNotice> checkSettingsFile (const juce::File& file);

} // namespace tolvanet
