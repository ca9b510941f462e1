// The standalone application: the framework's standalone window, set up as the framework's own
// application sets it up (the same settings file, the same window, menu and device handling),
// with what that application lacks done before the window opens: a display that answers, a
// settings file the framework's reader can be given, and SIGTERM and SIGINT quitting as closing
// the window does.

#include "application/DisplayCheck.h"
#include "application/FileSetAside.h"
#include "application/OptionsMenu.h"
#include "application/QuitSignals.h"
#include "application/SettingsFileCheck.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace tolvanet
{

namespace
{
// What became of a settings file that failed its check, told once on stderr and in a dialog.
struct SettingsNotice
{
    juce::String text;
    bool keepSettingsInMemory = false; // the file could not be moved, so it is neither read nor written
};

// Reads at most one byte more than a settings file may hold, so a huge file costs nothing.
bool readBounded (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream input (file);

    if (! input.openedOk())
        return false;

    input.readIntoMemoryBlock (bytes, static_cast<ssize_t> (settingsTextBounds.maxTextBytes + 1));
    return true;
}

// Checks the settings file before the framework reads it. A file that fails is set aside in
// the same folder, so the framework starts from defaults and the user keeps the file.
std::optional<SettingsNotice> checkSettingsFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    juce::MemoryBlock bytes;
    const char* problem = "it could not be read";

    if (readBounded (file, bytes))
    {
        const auto verdict = checkSettingsText (static_cast<const char*> (bytes.getData()), bytes.getSize());

        if (verdict.usable)
            return std::nullopt;

        problem = verdict.problem;
    }

    const auto aside = setFileAside (file);
    SettingsNotice notice;

    if (aside.movedTo != juce::File())
    {
        notice.text = "The settings file " + file.getFullPathName() + " was damaged (" + problem
                      + "). It was moved to " + aside.movedTo.getFullPathName()
                      + ", and Tolvanet starts with default settings.";
    }
    else
    {
        notice.text = "The settings file " + file.getFullPathName() + " is damaged (" + problem
                      + ") and could not be moved aside (" + aside.error
                      + "). Tolvanet starts with default settings and saves none.";
        notice.keepSettingsInMemory = true;
    }

    return notice;
}
} // namespace

class TolvanetApplication final : public juce::JUCEApplication
{
public:
    TolvanetApplication()
    {
        settingsOptions.applicationName = getApplicationName();
        settingsOptions.filenameSuffix = ".settings";
        settingsOptions.osxLibrarySubFolder = "Application Support";
        settingsOptions.folderName = "~/.config";

        appProperties.setStorageParameters (settingsOptions);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto display = windowDisplayName();

        if (! displayAnswers (display))
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
            std::cerr << "Tolvanet: no X display answers at \"" << display << "\" ("
                      << (named ? "named by DISPLAY" : "DISPLAY is not set")
                      << "); Tolvanet needs one to open its window." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        quitSignals = std::make_unique<QuitSignals> ([this] { quitAsTheWindowCloses(); });

        const auto notice = checkSettingsFile (settingsOptions.getDefaultFile());

        if (notice.has_value())
            std::cerr << "Tolvanet: " << notice->text << std::endl;

        // The framework reads the file as soon as it is asked for the settings, so a file that
        // could not be moved is never named to it.
        juce::PropertySet* settings = &unsavedSettings;

        if (! (notice.has_value() && notice->keepSettingsInMemory))
            settings = appProperties.getUserSettings();

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);
        optionsMenu = std::make_unique<OptionsMenu> (*mainWindow);
        mainWindow->setVisible (true);

        if (notice.has_value())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    "Tolvanet: damaged settings file", notice->text);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        quitSignals = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    void quitAsTheWindowCloses()
    {
        if (mainWindow != nullptr)
            mainWindow->closeButtonPressed();
        else
            quit();
    }

    juce::PropertiesFile::Options settingsOptions;
    juce::ApplicationProperties appProperties;
    juce::PropertySet unsavedSettings;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<OptionsMenu> optionsMenu;
};

} // namespace tolvanet

START_JUCE_APPLICATION (tolvanet::TolvanetApplication)
