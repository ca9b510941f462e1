/*
 * Tests readRegularFile on one path of each kind, with a limit of 1000 bytes: regular files of
 * zero, exactly 1000 and 1001 bytes, a missing name, a name below a regular file, a directory, a
 * FIFO, a symbolic link to that FIFO and /dev/zero. Each read runs through readWithin, so a read
 * that waits forever on a FIFO or a device ends the run with a failure instead of hanging it. Each
 * case checks both the problem and the number of bytes returned.
 */
#include "application/BoundedFileRead.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvanet;

namespace
{
// The limit handed to every read. 'at-bound' holds exactly this many bytes and 'past-bound' one
// more.
constexpr size_t bound = 1000;

// The read on another thread: a read that blocks fails the test instead of stalling the suite.
BoundedRead readWithin (const juce::File& file, std::chrono::seconds limit = std::chrono::seconds (10))
{
    auto pending = std::async (std::launch::async, [file] { return readRegularFile (file, bound); });

    if (pending.wait_for (limit) != std::future_status::ready)
    {
        ADD_FAILURE() << "the read of " << file.getFullPathName() << " blocked";
        std::terminate(); // the blocked thread cannot be joined
    }

    return pending.get();
}
} // namespace

TEST (BoundedFileRead, EachKindOfPathIsReadOrRefusedWithItsOwnReason)
{
    tolvanet::testing::TempFolder folder ("bounded-read");
    const auto file = [&] (const char* name) { return folder.dir.getChildFile (name); };

    ASSERT_TRUE (file ("empty").create().wasOk());
    ASSERT_TRUE (file ("at-bound").replaceWithData (std::string (bound, 'a').data(), bound));
    ASSERT_TRUE (file ("past-bound").replaceWithData (std::string (bound + 1, 'a').data(), bound + 1));
    ASSERT_TRUE (file ("folder").createDirectory());
    ASSERT_EQ (mkfifo (file ("fifo").getFullPathName().toRawUTF8(), 0600), 0);
    // createSymbolicLink makes the link at its argument and points it at 'fifo'. The link case
    // therefore checks that the link's target is judged, not the link itself.
    ASSERT_TRUE (file ("fifo").createSymbolicLink (file ("link-to-fifo"), true));

    struct Case
    {
        juce::File path;
        FileReadProblem problem;
        size_t numBytes;
    };

    // A refused path is expected to come back with no bytes at all. The 1001-byte file gives
    // tooLarge with a size of 0, not 1000 cut-off bytes. A name below a regular file counts as
    // missing, and /dev/zero, which never ends, counts as not regular.
    const std::vector<Case> cases {
        { file ("empty"), FileReadProblem::none, 0 },
        { file ("at-bound"), FileReadProblem::none, bound },
        { file ("past-bound"), FileReadProblem::tooLarge, 0 },
        { file ("missing"), FileReadProblem::missing, 0 },
        { file ("at-bound").getChildFile ("below-a-file"), FileReadProblem::missing, 0 },
        { file ("folder"), FileReadProblem::notRegular, 0 },
        { file ("fifo"), FileReadProblem::notRegular, 0 },
        { file ("link-to-fifo"), FileReadProblem::notRegular, 0 },
        { juce::File ("/dev/zero"), FileReadProblem::notRegular, 0 },
    };

    for (const auto& c : cases)
    {
        const auto read = readWithin (c.path);
        EXPECT_EQ (read.problem, c.problem) << c.path.getFullPathName();
        EXPECT_EQ (read.bytes.getSize(), c.numBytes) << c.path.getFullPathName();
    }
}
