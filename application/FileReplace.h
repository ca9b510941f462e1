#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace tolvanet
{

// The system calls that put a new file's bytes on the disk, as their own signatures, so that a
// test can make any of them fail part-way.
struct FileWriteCalls
{
    std::function<ssize_t (int fd, const void* data, size_t numBytes)> write;
    std::function<int (int fd)> sync;
    std::function<int (int fd)> close;
};

// The system's own write, fsync and close.
FileWriteCalls systemFileWriteCalls();

struct FileReplaced
{
    bool ok = false;
    juce::String error; // why not, in a few words, when not ok
};

// Puts the bytes at the target's path so that the path holds either the old file or the new one
// whole, never a part: they are written to a new file beside the target (a hidden name in the
// same folder, so the rename stays on one file system), every write, the fsync and the close
// are checked, then the new file's size, and only then is it renamed over the target. On any
// failure the new file is removed and the target is left as it was.
FileReplaced replaceFileWith (const juce::File& target, const void* data, size_t numBytes,
                              const FileWriteCalls& calls = systemFileWriteCalls());

} // namespace tolvanet
