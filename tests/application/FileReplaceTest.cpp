/*
 * Tests replaceFileWith, which puts a block of bytes in a file's place. Each case works in its own
 * temporary Folder. After every call it compares both the target's bytes and the folder's full
 * listing, so a half-written target or a leftover extra file fails it. Failures are made by
 * handing replaceFileWith a FileWriteCalls of write, sync and close callables, one of which
 * breaks. Where the process may mount, a real tmpfs filled to the brim is used as well.
 */
#include "application/FileReplace.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

using namespace tolvanet;

namespace
{
struct Folder : tolvanet::testing::TempFolder
{
    Folder()
        : TempFolder ("file-replace")
    {
    }

    // Every name in the folder, hidden ones too.
    juce::StringArray names() const
    {
        juce::StringArray result;

        // Hidden names are listed too. A leftover file whose name starts with a dot still shows up
        // against the single expected name.
        for (const auto& child : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            result.add (child.getFileName());

        // Sorted case-sensitively, so the comparison does not depend on the order in which the
        // directory lists its entries.
        result.sort (false);
        return result;
    }
};

const juce::MemoryBlock oldBytes ("the old file's bytes", 20);

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock newBytes (size_t numBytes)
{
    juce::MemoryBlock bytes (numBytes);

    // Cycles through the 26 lower-case letters, so byte 27 is 'b'. Bytes written out of place or
    // cut short then differ from the expected block.
    for (size_t i = 0; i < numBytes; ++i)
        bytes[i] = static_cast<char> ('a' + i % 26);

    return bytes;
}
} // namespace

TEST (FileReplace, TheNewBytesTakeTheTargetsPlaceWholeAndNothingElseIsLeft)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("target");
    const auto bytes = newBytes (100000);

    // Where there was no file, and over one.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The first pass creates the target and the second replaces the one the first pass left.
        const auto replaced = replaceFileWith (target, bytes.getData(), bytes.getSize());
        EXPECT_TRUE (replaced.ok) << replaced.error;
        EXPECT_EQ (bytesOf (target), bytes);
        EXPECT_EQ (folder.names(), juce::StringArray ("target"));
    }

    // The parent directory does not exist, so the call must fail and name ENOENT in its error.
    const auto nowhere = replaceFileWith (folder.dir.getChildFile ("no-folder").getChildFile ("target"),
                                          bytes.getData(), bytes.getSize());
    EXPECT_FALSE (nowhere.ok);
    EXPECT_TRUE (nowhere.error.contains (std::strerror (ENOENT))) << nowhere.error;
}

TEST (FileReplace, AWriteThatFailsAnywhereLeavesTheOldFileByteForByteAndNoPartialFile)
{
    using Calls = FileWriteCalls;
    const auto system = systemFileWriteCalls();

    // Gives a call that takes a descriptor and fails with the given errno; it is used in the sync
    // slot.
    const auto failing = [] (int error)
    {
        return [error] (int)
        {
            errno = error;
            return -1;
        };
    };
    // Really closes the descriptor before reporting EIO, so the failed-close case leaves no
    // descriptor open.
    const auto closingButFailing = [] (int fd)
    {
        ::close (fd);
        errno = EIO;
        return -1;
    };

    struct Case
    {
        const char* label;
        Calls calls;
        const char* said; // in the reason given
    };

    const std::vector<Case> cases {
        { "a full disk part-way",
          { [] (int fd, const void* data, size_t numBytes) -> ssize_t
            {
                // A request above 1000 bytes takes half, so the first request of 100000 takes
                // 50000. If the rest is asked for again, the requests halve until one of 1000 or
                // fewer fails with ENOSPC.
                if (numBytes > 1000)
                    return ::write (fd, data, numBytes / 2);

                errno = ENOSPC;
                return -1;
            },
            system.sync, system.close },
          std::strerror (ENOSPC) },
        { "writes that take nothing",
          { [] (int, const void*, size_t) -> ssize_t { return 0; }, system.sync, system.close },
          std::strerror (ENOSPC) },
        { "a failed fsync", { system.write, failing (EIO), system.close }, std::strerror (EIO) },
        { "a failed close", { system.write, system.sync, closingButFailing }, std::strerror (EIO) },
        // A file system that says it took every byte, and kept half.
        { "a short file",
          { [] (int fd, const void* data, size_t numBytes) -> ssize_t
            {
                ::write (fd, data, numBytes / 2);
                // Reports the full count though only half was written. The expected reason, 'bytes
                // reached the disk', is what replaceFileWith is expected to give when the file on
                // disk falls short of what write claimed.
                return static_cast<ssize_t> (numBytes);
            },
            system.sync, system.close },
          "bytes reached the disk" },
    };

    const auto bytes = newBytes (100000);

    for (const auto& c : cases)
    {
        // A fresh folder per case, so a leftover from one case cannot pass or fail the next.
        Folder folder;
        const auto target = folder.dir.getChildFile ("target");
        // The 20 old bytes that must survive every failure unchanged.
        ASSERT_TRUE (target.replaceWithData (oldBytes.getData(), oldBytes.getSize()));

        const auto replaced = replaceFileWith (target, bytes.getData(), bytes.getSize(), c.calls);
        EXPECT_FALSE (replaced.ok) << c.label;
        EXPECT_TRUE (replaced.error.contains (c.said)) << c.label << ": " << replaced.error;
        EXPECT_EQ (bytesOf (target), oldBytes) << c.label;
        EXPECT_EQ (folder.names(), juce::StringArray ("target")) << c.label;
    }
}

// The real thing where the suite may mount a file system (as root): a small one, filled up.
TEST (FileReplace, OnAFullDiskTheOldFileStaysByteForByte)
{
    Folder folder;
    const auto mountPoint = folder.dir.getChildFile ("small");
    ASSERT_TRUE (mountPoint.createDirectory());
    const auto where = mountPoint.getFullPathName();

    // mount needs privilege, so without it the test is skipped rather than failed.
    if (mount ("tmpfs", where.toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no file system could be mounted here: " << std::strerror (errno);

    // Unmounted however the test ends, before the folder is removed.
    struct Unmount
    {
        juce::String path;
        // Declared after folder, so it is destroyed first and the tmpfs is detached before the
        // folder is deleted. MNT_DETACH detaches even while something on it is still open.
        ~Unmount() { umount2 (path.toRawUTF8(), MNT_DETACH); }
    } unmount { where };

    const auto target = mountPoint.getChildFile ("target");
    const auto filler = mountPoint.getChildFile ("filler");
    EXPECT_TRUE (target.replaceWithData (oldBytes.getData(), oldBytes.getSize()));

    {
        juce::FileOutputStream fill (filler);
        const auto block = newBytes (4096);

        // 64 blocks of 4096 bytes come to 262144 bytes, four times the 64k size. The writes stop
        // short once the tmpfs is full, which leaves no room for the 32768 new bytes.
        for (int i = 0; i < 64; ++i)
            fill.write (block.getData(), block.getSize());
    }

    const auto bytes = newBytes (32768);
    const auto replaced = replaceFileWith (target, bytes.getData(), bytes.getSize());
    EXPECT_FALSE (replaced.ok);
    EXPECT_TRUE (replaced.error.contains (std::strerror (ENOSPC))) << replaced.error;
    EXPECT_EQ (bytesOf (target), oldBytes);
    // Two entries, target and filler: no partial or temporary file is left on the full disk.
    EXPECT_EQ (mountPoint.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2);
}
