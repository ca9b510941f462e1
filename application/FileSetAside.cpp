#include "application/FileSetAside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvanet
{

namespace
{
constexpr int maxAsideNames = 1000;

// Moves the file without replacing what is at the new name: the kernel's no-replace rename, or
// where the file system has none, a second link under the new name and then the old name's
// removal. Either fails with EEXIST when the new name is taken.
int renameWithoutReplacing (const char* from, const char* to)
{
    if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;

    if (errno != EINVAL && errno != ENOSYS)
        return -1;

    if (link (from, to) != 0)
        return -1;

    return unlink (from);
}
} // namespace

SetAside setFileAside (const juce::File& file)
{
    for (int n = 1; n <= maxAsideNames; ++n)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".damaged-" + juce::String (n));

        if (renameWithoutReplacing (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8())
            == 0)
            return { aside, {} };

        if (errno != EEXIST)
            return { {}, juce::String (std::strerror (errno)), errno == ENOENT };
    }

    return {
        {}, "the names for damaged files up to \".damaged-" + juce::String (maxAsideNames) + "\" are taken"
    };
}

} // namespace tolvanet
