#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace tolvanet::test
{

// A software-rendered, initially transparent image of the given size.
inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

inline juce::String argbText (juce::Colour c)
{
    return "0x" + juce::String::toHexString (static_cast<int> (c.getARGB())).paddedLeft ('0', 8);
}

// Colours compared channel by channel. A tolerance is only for pixels where a translucent colour
// is blended (8-bit premultiplied arithmetic rounds differently from Colour::overlaidWith);
// opaque colours on fully covered pixels are compared exactly.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << argbText (actual) << ", expected "
                                         << argbText (expected) << " (tolerance " << tolerance << ")";
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                           int tolerance = 0)
{
    auto result = colourNear (image.getPixelAt (x, y), expected, tolerance);

    if (! result)
        result << " at (" << x << ", " << y << ")";

    return result;
}

} // namespace tolvanet::test
