/*
 * Checks how state files are loaded and saved. Each kind of file handed to loadStateFile gets its
 * own StateLoadProblem and a message naming the file, and every refusal leaves the processor's
 * state byte-for-byte as it was. A good saved file still loads afterwards. A second test checks
 * that the four refusal reasons are worded differently. A third injects a write call that fails,
 * and checks that saveStateFile reports the path and the error text and leaves the earlier file
 * alone with nothing beside it. Every load runs through loadWithin, so a read that blocks fails
 * the test instead of hanging the suite.
 */
#include "application/StateFiles.h"
#include "application/SettingsFileCheck.h"
#include "processor/ProcessorTestSupport.h"
#include "support/StateEnvelope.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvanet;
using namespace tolvanet::testing;

namespace
{
// The load on another thread: a load that blocks fails the test instead of stalling the suite.
StateLoad loadWithin (PluginProcessor& processor, const juce::File& file)
{
    // The future returned by std::async waits in its destructor for the task to finish. Returning
    // or throwing while the load is stuck would therefore hang as well.
    auto pending = std::async (std::launch::async, [&] { return loadStateFile (processor, file); });

    if (pending.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the load of " << file.getFullPathName() << " blocked";
        std::terminate(); // the blocked thread cannot be joined
    }

    return pending.get();
}

// The processor's serialised state. Tests compare it byte-for-byte to show that a refused load
// changed nothing.
juce::MemoryBlock stateOf (PluginProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// A fixed seed gives the same bytes on every run, so a failure can be reproduced. Each byte is the
// low 8 bits of one mt19937 output.
juce::MemoryBlock randomBytes (size_t numBytes, unsigned seed)
{
    std::mt19937 random (seed);
    juce::MemoryBlock bytes (numBytes);

    for (size_t i = 0; i < numBytes; ++i)
        bytes[i] = static_cast<char> (random());

    return bytes;
}
} // namespace

TEST (StateFiles, EachKindOfFileIsLoadedOrRefusedWithItsOwnReasonAndARefusalChangesNothing)
{
    tolvanet::testing::TempFolder folder ("state-files");
    const auto file = [&] (const char* name) { return folder.dir.getChildFile (name); };
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes)
    { ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize())) << name; };

    // A state saved with a threshold other than the default, to be told apart from a fresh one.
    auto saving = makeProcessor();
    setParam (*saving, "thr", -6.0f);
    write ("saved", stateOf (*saving));

    ASSERT_TRUE (file ("empty").create().wasOk());
    // "A few lines of notes.\n" is exactly 22 bytes, so no terminating null is written.
    write ("text", juce::MemoryBlock ("A few lines of notes.\n", 22));
    // This file is expected to be notTaken rather than tooLarge, so one mebibyte of random bytes
    // must be read whole and then refused by its content.
    write ("random", randomBytes (1 << 20, 26));
    // The file itself is small, but the text it wraps is one byte past maxTextBytes. That is
    // refused as tooLarge, the same reason an oversized file gets.
    write ("text-past-its-bound", stateEnvelope (std::string (stateTextBounds.maxTextBytes + 1, ' ')));
    // The nesting puts maxDepth <a> levels under the FullState root. That is refused as notTaken,
    // with no separate reason for depth.
    write ("nested-past-its-bound",
           stateEnvelope ("<FullState>" + juce::String::repeatedString ("<a>", stateTextBounds.maxDepth)
                          + juce::String::repeatedString ("</a>", stateTextBounds.maxDepth)
                          + "</FullState>"));
    // These two files sit exactly at maxStoredStateBytes and one byte past it, to pin which side
    // of the bound is refused as too large.
    write ("at-the-size-bound", randomBytes (maxStoredStateBytes, 27));
    write ("past-the-size-bound", randomBytes (maxStoredStateBytes + 1, 28));
    ASSERT_TRUE (file ("folder").createDirectory());
    // A FIFO has no end and no size. A blocking open or read of it would hang, and loadWithin
    // would turn that into a failure.
    ASSERT_EQ (mkfifo (file ("fifo").getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File path;
        StateLoadProblem problem;
    };

    const std::vector<Case> cases {
        { file ("empty"), StateLoadProblem::notTaken },
        { file ("text"), StateLoadProblem::notTaken },
        { file ("random"), StateLoadProblem::notTaken },
        { file ("text-past-its-bound"), StateLoadProblem::tooLarge },
        { file ("nested-past-its-bound"), StateLoadProblem::notTaken },
        { file ("at-the-size-bound"), StateLoadProblem::notTaken }, // read whole, then refused
        { file ("past-the-size-bound"), StateLoadProblem::tooLarge },
        { file ("missing"), StateLoadProblem::missing },
        { file ("folder"), StateLoadProblem::notRegular },
        { file ("fifo"), StateLoadProblem::notRegular },
        { juce::File ("/dev/zero"), StateLoadProblem::notRegular },
        // A regular file by its look whose first byte, the address 0 of this process, cannot be read.
        { juce::File ("/proc/self/mem"), StateLoadProblem::unreadable },
    };

    // The threshold is -30, which differs from both the default and the saved -6. A partial load
    // of any file would therefore change stateOf.
    auto processor = makeProcessor();
    setParam (*processor, "thr", -30.0f);
    const auto before = stateOf (*processor);

    for (const auto& c : cases)
    {
        const auto name = c.path.getFullPathName();
        const auto loaded = loadWithin (*processor, c.path);
        EXPECT_EQ (loaded.problem, c.problem) << name;
        // Every refusal, whatever its reason, must name the full path of the file.
        EXPECT_TRUE (loaded.message.contains (name)) << loaded.message;
        EXPECT_EQ (stateOf (*processor), before) << name;
    }

    // The good file goes last, after all the refusals on the same processor. The refusals must not
    // have left the processor unable to take a valid state.
    const auto loaded = loadWithin (*processor, file ("saved"));
    EXPECT_EQ (loaded.problem, StateLoadProblem::none);
    EXPECT_TRUE (loaded.message.isEmpty());
    EXPECT_FLOAT_EQ (paramValue (*processor, "thr"), -6.0f);
    EXPECT_EQ (stateOf (*processor), stateOf (*saving));
}

// Four refusal reasons are compared: notTaken for text, tooLarge for large, notRegular for the
// folder, and missing. Each message has its path replaced by "FILE", and addIfNotAlreadyThere
// drops repeats, so two reasons sharing a wording make the count fall below 4.
TEST (StateFiles, EveryReasonIsToldInWordsOfItsOwn)
{
    tolvanet::testing::TempFolder folder ("state-files");
    const auto text = folder.dir.getChildFile ("text");
    const auto large = folder.dir.getChildFile ("large");
    ASSERT_TRUE (text.replaceWithText ("notes"));
    ASSERT_TRUE (
        large.replaceWithData (randomBytes (maxStoredStateBytes + 1, 1).getData(), maxStoredStateBytes + 1));

    auto processor = makeProcessor();
    juce::StringArray reasons;

    for (const auto& path : { text, large, folder.dir, folder.dir.getChildFile ("missing") })
        reasons.addIfNotAlreadyThere (
            loadWithin (*processor, path).message.replace (path.getFullPathName(), "FILE"));

    EXPECT_EQ (reasons.size(), 4) << reasons.joinIntoString ("\n").toStdString();
}

TEST (StateFiles, ASavedStateLoadsAndAFailedSaveIsToldAndLeavesTheOldFile)
{
    tolvanet::testing::TempFolder folder ("state-files");
    const auto target = folder.dir.getChildFile ("state");
    auto processor = makeProcessor();
    setParam (*processor, "thr", -6.0f);

    const auto saved = saveStateFile (*processor, target);
    ASSERT_TRUE (saved.saved) << saved.message;
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, stateOf (*processor));

    // Every later write fails as on a full disk, after half of what it is given.
    FileWriteCalls full = systemFileWriteCalls();
    full.write = [] (int fd, const void* data, size_t numBytes) -> ssize_t
    {
        if (numBytes > 1)
            return ::write (fd, data, numBytes / 2);

        errno = ENOSPC;
        return -1;
    };

    setParam (*processor, "thr", -30.0f);
    // The threshold changed to -30 first, so a save that got through would show as different
    // content in the target.
    const auto failed = saveStateFile (*processor, target, full);
    EXPECT_FALSE (failed.saved);
    EXPECT_TRUE (failed.message.contains (target.getFullPathName())) << failed.message;
    // The message must carry both the path and the system's own text for ENOSPC.
    EXPECT_TRUE (failed.message.contains (std::strerror (ENOSPC))) << failed.message;

    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, written);
    EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // hidden ones too
}
