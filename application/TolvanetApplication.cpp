// The standalone application: the framework's standalone window, set up as the framework's own
// application sets it up (the same settings file, the same window, menu and device handling),
// with what that application lacks done before the window opens: a display that answers, a
// settings file the framework's reader can be given, and one quit path for the window's close,
// the window manager's and the signals that end a program (SIGTERM, SIGINT, SIGHUP).

#include "application/DisplayCheck.h"
#include "application/MainWindow.h"
#include "application/OptionsMenu.h"
#include "application/QuitSignals.h"
#include "application/SettingsFileDecision.h"
#include "application/SettingsSave.h"

#include <iostream>

namespace tolvanet
{

class TolvanetApplication final : public juce::JUCEApplication
{
public:
    TolvanetApplication()
    {
        settingsOptions.applicationName = getApplicationName();
        settingsOptions.filenameSuffix = ".settings";
        settingsOptions.osxLibrarySubFolder = "Application Support";
        settingsOptions.folderName = "~/.config";
        // Saved at quit only, through a writer that keeps the earlier file when the new one
        // cannot be written whole; the framework's timer would save with its own writer.
        settingsOptions.millisecondsBeforeSaving = -1;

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

        const auto notice = checkSettingsFile (settingsOptions.getDefaultFile());

        if (notice.has_value())
            std::cerr << "Tolvanet: " << notice->text << std::endl;

        // The framework reads the file as soon as it is asked for the settings, so a file that
        // could not be moved is never named to it.
        juce::PropertySet* settings = &unsavedSettings;

        if (! (notice.has_value() && notice->keepSettingsInMemory))
            settings = settingsFile = appProperties.getUserSettings();

        mainWindow = std::make_unique<MainWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);
        optionsMenu = std::make_unique<OptionsMenu> (*mainWindow);
        mainWindow->setVisible (true);
        quitSignals.deliverTo ([this] { systemRequestedQuit(); });

        if (notice.has_value())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    "Tolvanet: damaged settings file", notice->text);
    }

    void shutdown() override
    {
        // The window writes its position and its audio device into the settings as it goes.
        mainWindow = nullptr;

        if (settingsFile != nullptr && settingsFile->needsToBeSaved()
            && ! saveSettingsBesideAndRename (*settingsFile, settingsOptions))
            std::cerr << "Tolvanet: the settings could not be saved to "
                      << settingsFile->getFile().getFullPathName() << "; this session's changes are lost."
                      << std::endl;
    }

    // The one way out: the window's close button, the window manager's close and the quit
    // signals all come here. Dialogs, menus and file choosers are closed first, and the quit
    // waits until the framework has deleted them, since they refer to the window and to the
    // device manager its plug-in holder owns; then the state is stored and the loop ends.
    void systemRequestedQuit() override
    {
        if (waitingForDialogsToClose)
            return;

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // The framework deletes a closed dialog in a message posted as it closes, so it is
            // gone by the time a later message finds no dialog open.
            waitingForDialogsToClose = true;
            juce::Timer::callAfterDelay (dialogCloseCheckMs,
                                         []
                                         {
                                             if (auto* app =
                                                     dynamic_cast<TolvanetApplication*> (getInstance()))
                                             {
                                                 app->waitingForDialogsToClose = false;
                                                 app->systemRequestedQuit();
                                             }
                                         });
            return;
        }

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        quit();
    }

private:
    static constexpr int dialogCloseCheckMs = 20;

    // First, so that the quit signals are handled before anything else is made.
    QuitSignals quitSignals;
    juce::PropertiesFile::Options settingsOptions;
    juce::ApplicationProperties appProperties;
    juce::PropertySet unsavedSettings;
    // The settings file, once the framework has read it; never when the file could not be moved.
    juce::PropertiesFile* settingsFile = nullptr;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<OptionsMenu> optionsMenu;
    bool waitingForDialogsToClose = false;
};

} // namespace tolvanet

START_JUCE_APPLICATION (tolvanet::TolvanetApplication)
