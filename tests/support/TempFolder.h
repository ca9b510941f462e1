#pragma once

#include <juce_core/juce_core.h>

namespace tolvanet::testing
{

// A folder of a test's own, made new and removed with all it holds when the test ends.
struct TempFolder
{
    juce::File dir;

    explicit TempFolder (const char* prefix)
        : dir (juce::File::createTempFile (prefix))
    {
        dir.createDirectory();
    }

    ~TempFolder() { dir.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;
};

} // namespace tolvanet::testing
