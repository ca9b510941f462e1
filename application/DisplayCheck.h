#pragma once

#include <juce_core/juce_core.h>

namespace tolvanet
{

// The X display the framework's windows open on: the one DISPLAY names, or the framework's own
// choice when it names none.
juce::String windowDisplayName();

// True when an X server answers at that display. The framework's window asks the display for its
// work area before it checks that it has one at all, so this is asked before any window.
bool displayAnswers (const juce::String& displayName);

} // namespace tolvanet
