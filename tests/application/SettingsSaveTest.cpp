#include "application/SettingsSave.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tolvanet;

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// What the standalone host keeps: an audio device as XML, a long encoded state, a path.
void fillSettings (juce::PropertySet& settings)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioDeviceRate", "48000.0");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("filterState", "4000." + juce::String::repeatedString ("AbCd", 1000));
    settings.setValue ("lastStateFile", "/home/someone/a \"quoted\" <name> & more.state");
}

// Every write past the limit fails for as long as this lives, as on a disk with that much room
// left; the signal the kernel sends for it is ignored, so the write returns a short count.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &before);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit before {};
    void (*previousHandler) (int) = nullptr;
};

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (SettingsSave, SavedSettingsReadBackWholeAndReplaceTheEarlierFile)
{
    tolvanet::testing::TempFolder folder ("settings-save");
    const auto file = folder.dir.getChildFile ("App.settings");
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"old\" val=\"1\"/></PROPERTIES>"));

    {
        juce::PropertiesFile settings (file, settingsOptions());
        settings.removeValue ("old");
        fillSettings (settings);
        ASSERT_TRUE (saveSettingsBesideAndRename (settings, settingsOptions()));
        EXPECT_FALSE (settings.needsToBeSaved());
    }

    juce::PropertiesFile read (file, settingsOptions());
    juce::PropertySet expected;
    fillSettings (expected);
    EXPECT_TRUE (read.isValidFile());
    EXPECT_EQ (read.getAllProperties(), expected.getAllProperties());
    EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "a file was left beside";
}

TEST (SettingsSave, SettingsThatCannotBeSavedLeaveWhatWasThereAsItWas)
{
    tolvanet::testing::TempFolder folder ("settings-save");
    const auto earlier = folder.dir.getChildFile ("App.settings");
    const juce::String earlierText ("<PROPERTIES><VALUE name=\"kept\" val=\"1\"/></PROPERTIES>");

    // The framework's own save, under the same limit, puts a shortened file in the earlier one's place.
    {
        ASSERT_TRUE (earlier.replaceWithText (earlierText));
        juce::PropertiesFile settings (earlier, settingsOptions());
        fillSettings (settings);
        bool saved = false;
        {
            const FileSizeLimit limit (512);
            saved = settings.save();
        }
        EXPECT_TRUE (saved);
        EXPECT_EQ (earlier.getSize(), 512);
        EXPECT_FALSE (juce::PropertiesFile (earlier, settingsOptions()).isValidFile());
    }

    const auto folderAsFile = folder.dir.getChildFile ("config");
    ASSERT_TRUE (folderAsFile.replaceWithText ("not a folder"));

    struct Case
    {
        const char* label;
        juce::File settingsFile;
        juce::File inTheWay;
        rlim_t fileSizeLimit;
    };

    const Case cases[] {
        { "a write cut short", earlier, earlier, 512 },
        { "a write that fails at once", earlier, earlier, 0 },
        { "a file where the folder should be", folderAsFile.getChildFile ("App.settings"), folderAsFile,
          RLIM_INFINITY },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (earlier.replaceWithText (earlierText));
        const auto before = contentOf (c.inTheWay);
        bool saved = true;

        {
            juce::PropertiesFile settings (c.settingsFile, settingsOptions());
            fillSettings (settings);
            const FileSizeLimit limit (c.fileSizeLimit);
            saved = saveSettingsBesideAndRename (settings, settingsOptions());
            // The settings are marked saved, so the framework does not try again on its own as
            // they are deleted here.
        }

        EXPECT_FALSE (saved);
        EXPECT_EQ (contentOf (c.inTheWay), before);
        EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2)
            << "a file was left beside";
    }
}
