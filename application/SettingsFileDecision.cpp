/*
 * Decides what happens to the settings file before the framework reads it. problemWith reads at
 * most the settings text bound from a regular file and runs checkSettingsText on those bytes,
 * giving a reason for refusing them or nothing. checkSettingsFile moves a refused file aside with
 * setFileAside and picks one of three notices: moved, already gone, or could not be moved. Only
 * the last keeps the settings in memory, so the framework never reads or writes the file left in
 * place.
 */
#include "application/SettingsFileDecision.h"

#include "application/BoundedFileRead.h"
#include "application/FileSetAside.h"
#include "application/SettingsFileCheck.h"

#include <sys/stat.h>

namespace tolvanet
{

namespace
{
// What is at the path, for a path that holds no regular file.
juce::String notRegularReason (const juce::File& file)
{
    struct stat info = {};

    // stat follows a symbolic link, so the reason names what the link points at.
    if (stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return "it is a directory, not a regular file";

        if (S_ISFIFO (info.st_mode))
            return "it is a FIFO, not a regular file";

        if (S_ISSOCK (info.st_mode))
            return "it is a socket, not a regular file";

        if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
            return "it is a device, not a regular file";
    }

    // Reached when stat fails or the mode is none of those tested.
    return "it is not a regular file";
}

// Why the bytes at the path are not given to the framework, or nothing when they may be.
std::optional<juce::String> problemWith (const juce::File& file)
{
    // The read is capped at the same text bound the check enforces, so tooLarge refuses exactly
    // the files the check would refuse for their length.
    const auto read = readRegularFile (file, settingsTextBounds.maxTextBytes);

    switch (read.problem)
    {
    case FileReadProblem::none:
    {
        const auto verdict =
            checkSettingsText (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize());

        if (verdict.usable)
            return std::nullopt;

        return juce::String (verdict.problem);
    }
    case FileReadProblem::missing:
        // Nothing is there to set aside, and the framework starts from its defaults.
        return std::nullopt;
    case FileReadProblem::notRegular:
        return notRegularReason (file);
    case FileReadProblem::tooLarge:
        return juce::String ("it is larger than a settings file may be");
    case FileReadProblem::unreadable:
        return "it could not be read: " + read.error;
    }

    // Reached only for a problem value that none of the cases returns on.
    return juce::String ("it could not be read");
}
} // namespace

std::optional<SettingsNotice> checkSettingsFile (const juce::File& file)
{
    const auto problem = problemWith (file);

    if (! problem.has_value())
        return std::nullopt;

    const auto aside = setFileAside (file);
    const auto path = file.getFullPathName();
    SettingsNotice notice;

    // A default File means the move did not happen, so the other two cases decide.
    if (aside.movedTo != juce::File())
    {
        notice.text = "The settings file " + path + " was damaged (" + *problem + "). It was moved to "
                      + aside.movedTo.getFullPathName() + ", and Tolvanet starts with default settings.";
    }
    else if (aside.wasGone)
    {
        // Another instance, started at the same time, found it damaged too and moved it.
        notice.text = "The settings file " + path + " was damaged (" + *problem
                      + "). It has already been moved aside, and Tolvanet starts with default settings.";
    }
    else
    {
        notice.text = "The settings file " + path + " is damaged (" + *problem
                      + ") and could not be moved aside (" + aside.error
                      + "). Tolvanet starts with default settings and saves none.";
        // The damaged file is still at the path, so it must never be read or saved over.
        notice.keepSettingsInMemory = true;
    }

    return notice;
}

} // namespace tolvanet
