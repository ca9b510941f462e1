#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// The framework's message manager and font machinery must exist for components, images and
// parameter attachments; one initialiser for the whole run keeps every test on a single
// message thread, the one that runs main.
int main (int argc, char** argv)
{
    // The tests paint into images and never put a window on a screen. Without a display name
    // the framework would fall back to display :0 and attach to whatever X server answers there
    // (a desktop session, another suite's server), and a test would die when that server went
    // away. A name that no server can answer keeps every run as headless as a CI machine.
    setenv ("DISPLAY", TOLVANET_TEST_DISPLAY, 1);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
