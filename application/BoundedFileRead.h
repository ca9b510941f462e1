#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tolvanet
{

// Why a file from outside was not read.
enum class FileReadProblem
{
    none,
    missing,    // nothing at the path
    notRegular, // a directory, a FIFO, a device or a socket: never opened for reading
    tooLarge,   // more bytes than the reader takes
    unreadable, // it could not be opened or read (errno's text says why)
};

struct BoundedRead
{
    FileReadProblem problem = FileReadProblem::none;
    juce::MemoryBlock bytes; // the whole file, when problem is none
    juce::String error;      // the system's reason, for unreadable
};

// Reads a regular file of at most maxBytes bytes whole. Nothing else at the path is opened: the
// path is looked at first, and the file is then opened without blocking and looked at again
// through its descriptor, so a FIFO or a device that takes the path meanwhile is still refused.
// At most maxBytes + 1 bytes are read, so a file that grows while it is read costs no more.
BoundedRead readRegularFile (const juce::File& file, size_t maxBytes);

} // namespace tolvanet
