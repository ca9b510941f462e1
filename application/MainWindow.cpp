/*
 * The window's close asks the running application to quit; without one, nothing happens.
 */
#include "application/MainWindow.h"

namespace tolvanet
{

void MainWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace tolvanet
