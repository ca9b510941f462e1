#pragma once

#include <juce_core/juce_core.h>

namespace tolvanet
{

struct SetAside
{
    juce::File movedTo;   // the file's new place, or no file when it stayed where it was
    juce::String error;   // why it could not be moved
    bool wasGone = false; // nothing was at the path any more: another process moved or removed it
};

// Renames the file to the first of "<name>.damaged-1", "<name>.damaged-2", ... in its own folder
// that does not exist yet. The rename never replaces a file, even one that appears meanwhile,
// and nothing is copied or deleted: the file keeps its bytes, its inode and its permissions.
SetAside setFileAside (const juce::File& file);

} // namespace tolvanet
