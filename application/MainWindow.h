#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace tolvanet
{

// The framework's standalone window, whose close takes the application's quit path. The
// framework's own window quits at once, with whatever dialog is open still open: the window
// manager's close reaches it even while a dialog is up (its modality holds back only the
// window's own close button), and a dialog that outlives the window refers to the device
// manager that the window's plug-in holder owned.
class MainWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    void closeButtonPressed() override;
};

} // namespace tolvanet
