// libFuzzer target: arbitrary bytes as the settings file. Whatever the check passes, the
// framework's own PropertiesFile reads from a file holding the same bytes with every setting the
// check saw, and its stored state decodes within a state's bound without an exception.

#include "application/SettingsFileCheck.h"
#include "support/SettingsReading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

void fail (const char* what, const std::string& detail = {})
{
    std::fprintf (stderr, "settings fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

// One file for every input, in a folder of its own that lasts as long as the process.
const juce::File& settingsFile()
{
    static const auto file = []
    {
        const auto folder = juce::File::createTempFile ("settings-fuzz");
        folder.createDirectory();
        return folder.getChildFile ("Tolvanet.settings");
    }();

    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto verdict = tolvanet::checkSettingsText (reinterpret_cast<const char*> (data), size);

    if (! verdict.usable)
    {
        if (verdict.problem == nullptr)
            fail ("a refused text without a reason");

        return 0;
    }

    if (! settingsFile().replaceWithData (data, size))
        fail ("the settings file could not be written");

    const auto reading = tolvanet::testing::readWithPropertiesFile (settingsFile());
    const auto difference = tolvanet::testing::differenceBetween (verdict.held, reading);

    if (! difference.empty())
        fail ("the framework reads a passed file otherwise:", difference);

    juce::MemoryBlock state;

    try
    {
        state.fromBase64Encoding (reading["filterState"]);
    }
    catch (...)
    {
        fail ("the stored state of a passed file throws as it is decoded");
    }

    if (state.getSize() > tolvanet::maxStoredStateBytes)
        fail ("the stored state of a passed file decodes beyond a state's bound");

    return 0;
}
