/*
 * Puts a button of its own over the standalone window's Options button. Its menu passes audio
 * settings and the reset to the window's handleMenuResult, and saves and loads states through
 * StateFiles, warning the user when either fails. Listening to the hidden button keeps the new one
 * on its bounds and the old one hidden. Each asynchronous callback checks that the button and the
 * window still exist before it acts.
 */
#include "application/OptionsMenu.h"

#include "application/StateFiles.h"

namespace tolvanet
{

namespace
{
// The menu's items as the window numbers them in handleMenuResult.
enum MenuItem
{
    // No item is 0: a dismissed menu reports 0, which the callback ignores.
    audioSettings = 1,
    saveCurrentState = 2,
    loadSavedState = 3,
    resetToDefault = 4,
};

// The window's button is known by its text, which the window gives it untranslated.
constexpr auto optionsText = "Options";

juce::Component* findOptionsButton (juce::Component& window)
{
    // Only the window's direct children are searched, so a button further down is not found and
    // the window keeps its own.
    for (auto* child : window.getChildren())
        if (auto* textButton = dynamic_cast<juce::TextButton*> (child))
            if (textButton->getButtonText() == optionsText)
                return textButton;

    return nullptr;
}

void warn (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

OptionsMenu::OptionsMenu (juce::StandaloneFilterWindow& windowToServe)
    : window (&windowToServe),
      windowsButton (findOptionsButton (windowToServe)),
      button (optionsText)
{
    // A window without the button (a build for a phone) keeps its own ways.
    if (windowsButton == nullptr)
        return;

    button.setTriggeredOnMouseDown (true);
    button.onClick = [this] { showMenu(); };
    // Only the first placement; componentMovedOrResized follows the window's button from then on.
    button.setBounds (windowsButton->getBounds());

    // The window's own addAndMakeVisible would put the button into its content.
    windowToServe.Component::addAndMakeVisible (button);
    windowsButton->setVisible (false);
    windowsButton->addComponentListener (this);
}

OptionsMenu::~OptionsMenu()
{
    // The window's button may already be deleted, its pointer null; one that still exists is shown
    // again so the window works as before.
    if (windowsButton != nullptr)
    {
        windowsButton->removeComponentListener (this);
        windowsButton->setVisible (true);
    }
}

void OptionsMenu::componentMovedOrResized (juce::Component& moved, bool, bool)
{
    button.setBounds (moved.getBounds());
}

void OptionsMenu::componentVisibilityChanged (juce::Component& shown)
{
    // Whatever shows the window's button again is undone at once; the call this hiding triggers
    // finds it invisible and does nothing.
    if (shown.isVisible())
        shown.setVisible (false);
}

void OptionsMenu::componentBeingDeleted (juce::Component& deleted)
{
    deleted.removeComponentListener (this);
}

void OptionsMenu::showMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveCurrentState, TRANS ("Save current state..."));
    menu.addItem (loadSavedState, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetToDefault, TRANS ("Reset to default state"));

    menu.showMenuAsync (
        juce::PopupMenu::Options(),
        [this, alive = juce::Component::SafePointer<juce::Component> (&button)] (int result)
        {
            // The menu answers later, possibly after this object is destroyed; button is a member,
            // so its pointer going null means this object is gone too.
            if (alive == nullptr || window == nullptr)
                return;

            // Result 0, a dismissed menu, falls through every branch.
            if (result == saveCurrentState)
                chooseFile (TRANS ("Save current state"),
                            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting,
                            [this] (const juce::File& file) { saveState (file); });
            else if (result == loadSavedState)
                chooseFile (TRANS ("Load a saved state"),
                            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [this] (const juce::File& file) { loadState (file); });
            else if (result != 0)
                window->handleMenuResult (result);
        });
}

// The host's own chooser, starting where the last state file was, which it remembers.
void OptionsMenu::chooseFile (const juce::String& title, int flags,
                              std::function<void (const juce::File&)> use)
{
    auto* holder = window->getPluginHolder();
    // Held by the plug-in holder so the chooser outlives this call while its dialog is open;
    // assigning destroys any earlier chooser.
    holder->stateFileChooser = std::make_unique<juce::FileChooser> (title, holder->getLastFile());
    holder->stateFileChooser->launchAsync (
        flags,
        [this, use = std::move (use),
         alive = juce::Component::SafePointer<juce::Component> (&button)] (const juce::FileChooser& chooser)
        {
            // An empty File is what a cancelled chooser gives.
            if (alive == nullptr || window == nullptr || chooser.getResult() == juce::File())
                return;

            // Remembered so the next chooser starts in that folder.
            window->getPluginHolder()->setLastFile (chooser);
            use (chooser.getResult());
        });
}

// The window's processor is made anew by a reset, so it is looked up each time.
PluginProcessor* OptionsMenu::processor() const
{
    // Null only when the window holds some other processor; a debug build stops on the assertion,
    // otherwise saving and loading do nothing.
    auto* ours = dynamic_cast<PluginProcessor*> (window->getAudioProcessor());
    jassert (ours != nullptr);
    return ours;
}

void OptionsMenu::saveState (const juce::File& file)
{
    if (auto* p = processor())
    {
        const auto saved = saveStateFile (*p, file);

        // The warning is asynchronous, with the reason StateFiles gave.
        if (! saved.saved)
            warn (TRANS ("Tolvanet: state not saved"), saved.message);
    }
}

void OptionsMenu::loadState (const juce::File& file)
{
    if (auto* p = processor())
    {
        const auto loaded = loadStateFile (*p, file);

        // Any problem other than none is shown with its message; the processor's state is whatever
        // loadStateFile left.
        if (loaded.problem != StateLoadProblem::none)
            warn (TRANS ("Tolvanet: state not loaded"), loaded.message);
    }
}

} // namespace tolvanet
