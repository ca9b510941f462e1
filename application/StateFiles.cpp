/*
 * Loads a file into the processor as its state and saves the processor's state to a file.
 * loadStateFile reads the file through readRegularFile within maxStoredStateBytes and turns each
 * read problem into a user message, without touching the processor. Bytes that read well go to
 * setStateInformation, and wasLastStateTaken then tells whether the processor accepted them.
 * saveStateFile takes the processor's state and hands it to replaceFileWith.
 */
#include "application/StateFiles.h"

#include "application/BoundedFileRead.h"
#include "application/SettingsFileCheck.h"

namespace tolvanet
{

namespace
{
juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

StateLoad notLoaded (StateLoadProblem problem, const juce::File& file, const juce::String& why)
{
    return { problem, "The state in " + quoted (file) + " was not loaded: " + why
                          + ". Everything is as it was before." };
}
} // namespace

StateLoad loadStateFile (PluginProcessor& processor, const juce::File& file)
{
    // The same bound as a state stored in the settings file: the text's limit plus its nine-byte
    // envelope.
    const auto read = readRegularFile (file, maxStoredStateBytes);

    switch (read.problem)
    {
    case FileReadProblem::none:
        break;
    case FileReadProblem::missing:
        return notLoaded (StateLoadProblem::missing, file, "there is no file of that name");
    case FileReadProblem::notRegular:
        return notLoaded (StateLoadProblem::notRegular, file,
                          "it is not a regular file (a folder, a device or a pipe), and was not opened");
    case FileReadProblem::tooLarge:
        return notLoaded (StateLoadProblem::tooLarge, file,
                          "it is larger than any state Tolvanet reads ("
                              + juce::String (static_cast<juce::int64> (maxStoredStateBytes))
                              + " bytes at most)");
    case FileReadProblem::unreadable:
        return notLoaded (StateLoadProblem::unreadable, file, "it could not be read (" + read.error + ")");
    }

    processor.setStateInformation (read.bytes.getData(), static_cast<int> (read.bytes.getSize()));

    // setStateInformation reports nothing itself; the processor records whether it took the state,
    // asked straight after.
    if (! processor.wasLastStateTaken())
        return notLoaded (StateLoadProblem::notTaken, file,
                          "it is not a Tolvanet state, or holds one past the bounds Tolvanet reads");

    return {};
}

StateSave saveStateFile (PluginProcessor& processor, const juce::File& file, const FileWriteCalls& calls)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto replaced = replaceFileWith (file, state.getData(), state.getSize(), calls);

    if (replaced.ok)
        return { true, {} };

    // replaceFileWith leaves an earlier file in place when it fails, as the message says.
    return { false, "The state was not saved to " + quoted (file) + ": " + replaced.error
                        + ". Any file there before is as it was." };
}

} // namespace tolvanet
