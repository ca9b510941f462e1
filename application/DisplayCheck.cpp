#include "application/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace tolvanet
{

juce::String windowDisplayName()
{
    const juce::String named (std::getenv ("DISPLAY"));
    return named.isNotEmpty() ? named : ":0.0";
}

bool displayAnswers (const juce::String& displayName)
{
    auto* display = XOpenDisplay (displayName.toRawUTF8());

    if (display == nullptr)
        return false;

    XCloseDisplay (display);
    return true;
}

} // namespace tolvanet
