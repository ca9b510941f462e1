#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace tolvanet
{

// The standalone window's Options menu with its saving and loading of a state done by the
// application, which tells the user what failed, while the audio settings and the reset stay
// the window's own. The window's button, which would open the framework's menu, is hidden, and
// a button with the same text takes its place and its bounds; the window's layout still decides
// where that is. Either the window or this may go first.
class OptionsMenu final : private juce::ComponentListener
{
public:
    explicit OptionsMenu (juce::StandaloneFilterWindow& window);
    ~OptionsMenu() override;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void showMenu();
    void chooseFile (const juce::String& title, int flags, std::function<void (const juce::File&)> use);
    PluginProcessor* processor() const;
    void saveState (const juce::File& file);
    void loadState (const juce::File& file);

    juce::Component::SafePointer<juce::StandaloneFilterWindow> window;
    juce::Component::SafePointer<juce::Component> windowsButton;
    juce::TextButton button;
};

} // namespace tolvanet
