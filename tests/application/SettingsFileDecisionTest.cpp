/*
 * Tests checkSettingsFile, which looks at what is at the settings path. It either returns nothing
 * or returns a SettingsNotice after moving the thing aside under a '.damaged-1' name. The first
 * test sets up each kind of thing at the path and uses kindAt to see what is left there and beside
 * it. The second test races two threads on one damaged file. Each single call runs through
 * decideWithin, so a path that would block, such as a FIFO, fails the test instead of hanging it.
 */
#include "application/SettingsFileDecision.h"
#include "application/SettingsFileCheck.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace tolvanet;

namespace
{
// Passes the check: one plain setting and no stored state.
const std::string goodText = "<PROPERTIES><VALUE name=\"windowX\" val=\"12\"/></PROPERTIES>";
// Refused only for its state's length of -1; the lower-case value tag is still judged as a
// setting.
const std::string damagedText = "<PROPERTIES><value name=\"filterState\" val=\"-1.ABCD\"/></PROPERTIES>";

// The decision on another thread: one that blocks fails the test instead of stalling the suite.
std::optional<SettingsNotice> decideWithin (const juce::File& file)
{
    auto pending = std::async (std::launch::async, [file] { return checkSettingsFile (file); });

    if (pending.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the check of " << file.getFullPathName() << " blocked";
        std::terminate(); // the blocked thread cannot be joined
    }

    return pending.get();
}

enum class Kind
{
    nothing,
    file,
    directory,
    fifo,
};

// lstat does not follow a symbolic link. Anything that is neither a directory nor a FIFO, a link
// included, counts as a file.
Kind kindAt (const juce::File& path)
{
    struct stat info = {};

    if (lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return Kind::nothing;

    if (S_ISDIR (info.st_mode))
        return Kind::directory;

    return S_ISFIFO (info.st_mode) ? Kind::fifo : Kind::file;
}
} // namespace

// What is left at the settings path and beside it, and what the user is told, for each kind of
// thing the path may hold.
TEST (SettingsFileDecision, WhatIsAtThePathIsLeftOrSetAsideWithItsReason)
{
    // The reason is the check's problem sentence in parentheses. The over-bound file is made of
    // maxTextBytes + 1 spaces, so its size alone is what is wrong.
    const struct
    {
        const char* what;
        Kind kind;
        std::string text;
        const char* reason; // nullptr: no notice, and what was there stays
    } cases[] = {
        { "nothing", Kind::nothing, {}, nullptr },
        { "a good file", Kind::file, goodText, nullptr },
        { "a damaged file", Kind::file, damagedText, "(its stored state's length is negative)" },
        { "a file beyond the bound", Kind::file, {}, "(it is larger than a settings file may be)" },
        { "a directory", Kind::directory, {}, "(it is a directory, not a regular file)" },
        { "a FIFO", Kind::fifo, {}, "(it is a FIFO, not a regular file)" },
    };

    for (const auto& c : cases)
    {
        tolvanet::testing::TempFolder folder ("settings-decision");
        const auto path = folder.dir.getChildFile ("Tolvanet.settings");
        const auto aside = folder.dir.getChildFile ("Tolvanet.settings.damaged-1");

        switch (c.kind)
        {
        case Kind::nothing:
            break;
        case Kind::file:
            if (c.text.empty())
            {
                juce::FileOutputStream out (path);
                ASSERT_TRUE (out.openedOk());
                // One byte past the bound; spaces are enough, since the size is refused whatever
                // the text is.
                ASSERT_TRUE (out.writeRepeatedByte (' ', settingsTextBounds.maxTextBytes + 1));
            }
            else
            {
                ASSERT_TRUE (path.replaceWithData (c.text.data(), c.text.size()));
            }
            break;
        case Kind::directory:
            // The file inside shows, after the move, that the directory went aside whole with its
            // contents.
            ASSERT_TRUE (path.getChildFile ("inside").create().wasOk());
            break;
        case Kind::fifo:
            ASSERT_EQ (mkfifo (path.getFullPathName().toRawUTF8(), 0600), 0);
            break;
        }

        const auto notice = decideWithin (path);

        if (c.reason == nullptr)
        {
            // notice->text is streamed only when the expectation fails, and that happens only when
            // the notice has a value.
            EXPECT_FALSE (notice.has_value()) << c.what << ": " << notice->text;
            EXPECT_EQ (kindAt (path), c.kind) << c.what;
            EXPECT_EQ (kindAt (aside), Kind::nothing) << c.what;

            if (! c.text.empty())
            {
                EXPECT_EQ (path.loadFileAsString().toStdString(), c.text) << c.what;
            }

            continue;
        }

        ASSERT_TRUE (notice.has_value()) << c.what;
        // Every notice here is expected to leave the settings free to be saved.
        EXPECT_FALSE (notice->keepSettingsInMemory) << c.what;
        EXPECT_TRUE (notice->text.contains (c.reason)) << c.what << ": " << notice->text;
        EXPECT_TRUE (notice->text.contains (aside.getFullPathName())) << c.what << ": " << notice->text;
        // The path is left empty, and the aside name holds the same kind of thing that was there
        // before.
        EXPECT_EQ (kindAt (path), Kind::nothing) << c.what;
        EXPECT_EQ (kindAt (aside), c.kind) << c.what;

        if (c.kind == Kind::directory)
        {
            EXPECT_TRUE (aside.getChildFile ("inside").existsAsFile()) << c.what;
        }

        if (! c.text.empty())
        {
            EXPECT_EQ (aside.loadFileAsString().toStdString(), c.text) << c.what;
        }
    }
}

// Two instances started at once on one damaged file: one moves it, the other finds it gone
// meanwhile or already, and neither keeps its settings from being saved.
TEST (SettingsFileDecision, TwoInstancesAtOnceMoveTheFileOnce)
{
    // Fifty rounds give the two threads different interleavings, since a single round may miss the
    // race.
    for (int round = 0; round < 50; ++round)
    {
        tolvanet::testing::TempFolder folder ("settings-decision");
        const auto path = folder.dir.getChildFile ("Tolvanet.settings");
        ASSERT_TRUE (path.replaceWithData (damagedText.data(), damagedText.size()));

        // A countdown: each thread decrements it and spins until both have arrived, so both calls
        // start at nearly the same moment.
        std::atomic<int> waiting { 2 };
        auto decide = [&]
        {
            --waiting;

            while (waiting.load() > 0)
                std::this_thread::yield();

            return checkSettingsFile (path);
        };

        auto first = std::async (std::launch::async, decide);
        auto second = std::async (std::launch::async, decide);
        // Both futures are waited on before any check, so neither thread outlives the round's
        // folder.
        const std::optional<SettingsNotice> notices[] = { first.get(), second.get() };

        int moved = 0;

        for (const auto& notice : notices)
        {
            if (! notice.has_value())
                continue;

            EXPECT_FALSE (notice->keepSettingsInMemory) << notice->text;

            // A notice is either the mover's or one saying the file was already moved aside. A
            // thread that finds nothing may give no notice at all.
            if (notice->text.contains ("It was moved to"))
            {
                ++moved;
            }
            else
            {
                EXPECT_TRUE (notice->text.contains ("already been moved aside")) << notice->text;
            }
        }

        EXPECT_EQ (moved, 1);
        EXPECT_EQ (kindAt (path), Kind::nothing);
        // Exactly one aside name exists, so the second thread never moves anything under
        // '.damaged-2'.
        EXPECT_EQ (kindAt (folder.dir.getChildFile ("Tolvanet.settings.damaged-1")), Kind::file);
        EXPECT_EQ (kindAt (folder.dir.getChildFile ("Tolvanet.settings.damaged-2")), Kind::nothing);
    }
}
