#pragma once

#include "application/FileReplace.h"
#include "processor/PluginProcessor.h"

namespace tolvanet
{

// Why a state file was not loaded.
enum class StateLoadProblem
{
    none,
    missing,
    notRegular, // a folder, a FIFO, a device or a socket: never opened
    tooLarge,   // larger than the largest state the processor takes
    unreadable,
    notTaken, // read, but refused by the processor: not a state, or past a bound of its text
};

struct StateLoad
{
    StateLoadProblem problem = StateLoadProblem::none;
    juce::String message; // for the user, naming the file, when there is a problem
};

struct StateSave
{
    bool saved = false;
    juce::String message; // for the user, naming the file, when not saved
};

// Hands the file to the processor as its state. Only a regular file of at most the largest
// state the processor takes is read, and only that many bytes and one more; a file that is
// anything else, or that the processor refuses, changes nothing. On the message thread, as the
// host loads a state.
StateLoad loadStateFile (PluginProcessor& processor, const juce::File& file);

// Writes the processor's state to the file, replacing what was there only once the whole state
// is on the disk.
StateSave saveStateFile (PluginProcessor& processor, const juce::File& file,
                         const FileWriteCalls& calls = systemFileWriteCalls());

} // namespace tolvanet
