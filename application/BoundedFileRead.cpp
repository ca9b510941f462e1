/*
 * Reads a file from outside into memory only when it is a regular file within a byte bound, and
 * otherwise reports which problem stopped it, with errno's text where the system gave one. The
 * path is checked with stat, then opened and checked again through its descriptor with fstat, and
 * the bytes go into a block that grows as reads fill it.
 */
#include "application/BoundedFileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvanet
{

namespace
{
// Nothing at the path: no such name, or a folder on the way that is a file instead.
bool isMissing (int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// The bytes stay empty, and so does error when no errno is given, as for notRegular and tooLarge.
BoundedRead failure (FileReadProblem problem, int error = 0)
{
    BoundedRead result;
    result.problem = problem;

    if (error != 0)
        result.error = std::strerror (error);

    return result;
}

// The descriptor is closed however the read ends.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close (fd);
    }
};
} // namespace

BoundedRead readRegularFile (const juce::File& file, size_t maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat info = {};

    if (stat (path.toRawUTF8(), &info) != 0)
        return failure (isMissing (errno) ? FileReadProblem::missing : FileReadProblem::unreadable, errno);

    if (! S_ISREG (info.st_mode))
        return failure (FileReadProblem::notRegular);

    // This size only refuses early; the read loop below holds the bound again, since the file may
    // grow after this look.
    if (static_cast<unsigned long long> (info.st_size) > maxBytes)
        return failure (FileReadProblem::tooLarge);

    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const Descriptor input { open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

    if (input.fd < 0)
        return failure (isMissing (errno) ? FileReadProblem::missing : FileReadProblem::unreadable, errno);

    if (fstat (input.fd, &info) != 0)
        return failure (FileReadProblem::unreadable, errno);

    if (! S_ISREG (info.st_mode))
        return failure (FileReadProblem::notRegular);

    BoundedRead result;
    // One byte past the bound is enough to tell that the file outgrew it.
    const auto limit = maxBytes + 1;
    // One more than the stated size lets the end of file arrive without a resize: a 1000-byte file
    // with maxBytes 4096 gets 1001 bytes.
    result.bytes.setSize (juce::jmin (limit, static_cast<size_t> (info.st_size) + 1));
    size_t numRead = 0;

    while (numRead < limit)
    {
        // A full block doubles plus 4096, never past limit: from 1001 it would be 6098, capped at
        // 4097.
        if (numRead == result.bytes.getSize())
            result.bytes.setSize (juce::jmin (limit, numRead * 2 + 4096));

        const auto got = read (input.fd, static_cast<char*> (result.bytes.getData()) + numRead,
                               result.bytes.getSize() - numRead);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return failure (FileReadProblem::unreadable, errno);

        if (got == 0)
            break;

        numRead += static_cast<size_t> (got);
    }

    // numRead exceeds maxBytes only when the file held more bytes than its stat said.
    if (numRead > maxBytes)
        return failure (FileReadProblem::tooLarge);

    result.bytes.setSize (numRead);
    return result;
}

} // namespace tolvanet
