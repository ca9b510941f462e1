#include "application/FileReplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvanet
{

namespace
{
constexpr int maxNameAttempts = 100;

juce::String reason (const char* what, int error)
{
    return juce::String (what) + " (" + juce::String (std::strerror (error)) + ")";
}

// A new file that no other program has open: created exclusively under a name that nothing
// holds, with the permissions any new file of the user's gets. -1 and errno when none could be.
int createBeside (const juce::File& target, juce::File& created)
{
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        created = target.getSiblingFile ("." + target.getFileName() + ".saving-"
                                         + juce::String::toHexString (random.nextInt64()));
        const auto fd = open (created.getFullPathName().toRawUTF8(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    errno = EEXIST;
    return -1;
}

// Every byte, through writes that may each take only a part.
juce::String writeAll (int fd, const char* data, size_t numBytes, const FileWriteCalls& calls)
{
    size_t written = 0;

    while (written < numBytes)
    {
        const auto got = calls.write (fd, data + written, numBytes - written);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return reason ("writing it failed", errno);

        // A write that takes nothing would be tried for ever; the disk is as good as full.
        if (got == 0)
            return reason ("writing it failed", ENOSPC);

        written += static_cast<size_t> (got);
    }

    return {};
}
} // namespace

FileWriteCalls systemFileWriteCalls()
{
    return { [] (int fd, const void* data, size_t numBytes) { return ::write (fd, data, numBytes); },
             [] (int fd) { return ::fsync (fd); }, [] (int fd) { return ::close (fd); } };
}

FileReplaced replaceFileWith (const juce::File& target, const void* data, size_t numBytes,
                              const FileWriteCalls& calls)
{
    juce::File part;
    auto fd = createBeside (target, part);

    if (fd < 0)
        return { false, reason ("no new file could be made in its folder", errno) };

    const auto path = part.getFullPathName();
    auto problem = writeAll (fd, static_cast<const char*> (data), numBytes, calls);

    if (problem.isEmpty() && calls.sync (fd) != 0)
        problem = reason ("the bytes could not be put on the disk", errno);

    // The descriptor is gone after close, whatever close says, so it is never closed twice.
    const auto closed = calls.close (fd);
    const auto closeError = errno;

    if (problem.isEmpty() && closed != 0)
        problem = reason ("closing it failed", closeError);

    struct stat info = {};

    if (problem.isEmpty() && stat (path.toRawUTF8(), &info) != 0)
        problem = reason ("the new file could not be looked at", errno);

    if (problem.isEmpty() && static_cast<unsigned long long> (info.st_size) != numBytes)
        problem = "only " + juce::String (static_cast<juce::int64> (info.st_size)) + " of "
                  + juce::String (static_cast<juce::int64> (numBytes)) + " bytes reached the disk";

    if (problem.isEmpty() && rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        problem = reason ("it could not take the file's place", errno);

    if (problem.isEmpty())
        return { true, {} };

    unlink (path.toRawUTF8());
    return { false, problem };
}

} // namespace tolvanet
