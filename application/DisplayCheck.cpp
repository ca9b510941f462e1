#include "application/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace tolvanet
{

namespace
{
// How often the framework's XWindowSystem::initialiseXDisplay calls XOpenDisplay before it gives
// up on the display.
constexpr int frameworkDisplayOpenAttempts = 2;
} // namespace

juce::String windowDisplayName()
{
    const juce::String named (std::getenv ("DISPLAY"));
    return named.isNotEmpty() ? named : ":0.0";
}

bool displayAnswers (const juce::String& displayName)
{
    // Tried as often as the framework tries when it opens its own connection, which it does
    // because a first attempt occasionally fails on a display that answers: a display refused
    // here is one that the framework could not open either.
    for (int attempt = 0; attempt < frameworkDisplayOpenAttempts; ++attempt)
    {
        if (auto* display = XOpenDisplay (displayName.toRawUTF8()))
        {
            XCloseDisplay (display);
            return true;
        }
    }

    return false;
}

} // namespace tolvanet
