/*
 * Tests ControlLNF in two ways: by its colour table, and by rendering a rotary knob and a toggle
 * into transparent software images and probing single pixels. The knob constants repeat the
 * drawing's geometry, so probe points can be computed from an angle on the arc. Expected colours
 * are compared exactly on fully covered opaque pixels, and with a small tolerance where
 * translucent paint is blended. The toggle tests also check that highlight, press and the button's
 * text do not change the image, while the on state does.
 */
#include "editor/ControlLNF.h"
#include "editor/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tolvanet
{
namespace
{

using test::blankImage;
using test::pixelIs;

// The colours the drawing is expected to put on fully covered pixels of each part.
const juce::Colour trackColour { 0xff2a2f38 };
const juce::Colour valueArcColour { 0xff25ad70 }; // 0xff2fd98d with each of r, g, b × 0.8, truncated
const juce::Colour bodyColour { 0xff1b2028 };
const juce::Colour ringColour { 0xff323a46 };
const juce::Colour pointerColour { 0xffd0d8e0 };
const juce::Colour lightOn { 0xff2fd98d };
const juce::Colour lightOff { 0xff4a5260 };
// The value of a pixel that was never painted, since blankImage starts fully transparent.
const juce::Colour transparent { 0x00000000 };

TEST (ControlLNF, ReplacesTheSeventeenColoursOfTheDesign)
{
    const struct
    {
        int id;
        juce::uint32 argb;
    } expected[] {
        { juce::Slider::rotarySliderFillColourId, 0xff2fd98d },
        { juce::Slider::rotarySliderOutlineColourId, 0xff2a2f38 },
        { juce::Slider::textBoxTextColourId, 0xffaab6c2 },
        { juce::Slider::textBoxBackgroundColourId, 0xff161a20 },
        { juce::Slider::textBoxOutlineColourId, 0xff2a2f38 },
        { juce::ComboBox::backgroundColourId, 0xff161a20 },
        { juce::ComboBox::outlineColourId, 0xff2a2f38 },
        { juce::ComboBox::textColourId, 0xffd0d8e0 },
        { juce::ComboBox::arrowColourId, 0xff8a94a0 },
        { juce::PopupMenu::backgroundColourId, 0xff161a20 },
        { juce::PopupMenu::textColourId, 0xffd0d8e0 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff2fd98d },
        { juce::PopupMenu::highlightedTextColourId, 0xff0b0e11 },
        { juce::TextButton::buttonColourId, 0xff20242c },
        { juce::TextButton::textColourOffId, 0xffd0d8e0 },
        { juce::ToggleButton::textColourId, 0xffaab6c2 },
        { juce::Label::textColourId, 0xff8a94a0 },
    };

    ControlLNF lnf;

    // findColour is asked of the look-and-feel itself, with no component involved. The id is
    // printed in hex so a failing entry can be found.
    for (const auto& e : expected)
        EXPECT_EQ (lnf.findColour (e.id).getARGB(), e.argb)
            << "colour id 0x" << juce::String::toHexString (e.id);
}

// A 101 × 100 knob area at the origin: centre (50.5, 52), R = 42, so the arcs run at radius 42
// and the body is 23.1 in radius. Probe pixels lie wholly inside the strokes they test.
constexpr int knobWidth = 101;
constexpr int knobHeight = 100;
constexpr float knobCx = 50.5f;
constexpr float knobCy = 52.0f;
constexpr float knobR = 42.0f;
// Angles run clockwise from straight up. The track spans 1.2π to 2.8π, which is 288°, and its
// midpoint 2π is the top. Position 0.5 therefore points straight up.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// x = cx + R·sin and y = cy − R·cos put angle 0 at the top and turn clockwise in screen
// coordinates, where y grows downward. floor picks the pixel that contains the point. Example: 2π
// gives (50.5, 10), which is pixel (50, 10).
juce::Point<int> arcPixel (float angle)
{
    return { static_cast<int> (std::floor (knobCx + knobR * std::sin (angle))),
             static_cast<int> (std::floor (knobCy - knobR * std::cos (angle))) };
}

// The slider given to the drawing carries red and blue knob colours of its own. Any arc pixel of
// those colours shows the slider's colours were used instead of the look-and-feel's.
juce::Image paintKnob (ControlLNF& lnf, float position)
{
    // The slider's own knob colours are garish: the drawing must not use them.
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);

    auto image = blankImage (knobWidth, knobHeight);
    juce::Graphics g (image);
    lnf.drawRotarySlider (g, 0, 0, knobWidth, knobHeight, position, startAngle, endAngle, slider);
    return image;
}

TEST (ControlLNF, ValueArcRunsFromTheStartToThePositionInTheDarkenedTableColour)
{
    // With position 0.5 the value reaches 1.2π + 0.5·1.6π = 2π. The lower-left probe is then under
    // the value arc, and the upper-right probe only under the track.
    const float lowerLeft = juce::MathConstants<float>::pi * 1.6f;  // between start and top
    const float upperRight = juce::MathConstants<float>::pi * 2.4f; // between top and end

    const struct
    {
        float position;
        float probeAngle;
        juce::Colour expected;
    } cases[] {
        { 0.0f, lowerLeft, trackColour }, // no value arc at all past the start
        { 0.5f, lowerLeft, valueArcColour },
        { 0.5f, upperRight, trackColour },
        { 1.0f, upperRight, valueArcColour }, // the value arc covers the whole track
    };

    ControlLNF lnf;

    for (const auto& c : cases)
    {
        const auto image = paintKnob (lnf, c.position);
        const auto probe = arcPixel (c.probeAngle);
        EXPECT_TRUE (pixelIs (image, probe.x, probe.y, c.expected)) << "position " << c.position;
    }
}

TEST (ControlLNF, ArcColoursComeFromTheLookAndFeelTableWithAlphaKept)
{
    ControlLNF lnf;
    lnf.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x80c8641e));
    lnf.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff405060));

    // Position 0.5 again: 1.6π is on the value arc and 2.4π is on the bare track.
    const auto image = paintKnob (lnf, 0.5f);
    const auto onValue = arcPixel (juce::MathConstants<float>::pi * 1.6f);
    const auto onTrack = arcPixel (juce::MathConstants<float>::pi * 2.4f);

    // (200, 100, 30) × 0.8 = (160, 80, 24), half alpha, over the track colour drawn before it.
    const auto darkenedFill = juce::Colour (0x80a05018);
    const auto overTrack = juce::Colour (0xff405060).overlaidWith (darkenedFill);
    // This pixel blends a half-transparent fill over the opaque track, so a tolerance of 2 absorbs
    // the rounding of premultiplied arithmetic.
    EXPECT_TRUE (pixelIs (image, onValue.x, onValue.y, overTrack, 2));
    EXPECT_TRUE (pixelIs (image, onTrack.x, onTrack.y, juce::Colour (0xff405060)));
}

TEST (ControlLNF, KnobBodyRingAndPointerSitAroundTheCentre)
{
    ControlLNF lnf;
    const auto image = paintKnob (lnf, 0.5f); // the pointer points straight up

    // The pixel centre (35.5, 60.5) lies about 17.5 from the knob centre (50.5, 52), well inside
    // the body radius of 23.1.
    EXPECT_TRUE (pixelIs (image, 35, 60, bodyColour));
    // The pixel centre (27.5, 52.5) lies about 23.0 from the centre, on the ring's stroke.
    EXPECT_TRUE (pixelIs (image, 27, 52, ringColour, 2));       // ring at radius 23.1 ± 0.75
    EXPECT_TRUE (pixelIs (image, 50, 25, pointerColour));       // 27 px up, outside the body
    // The pointer's tip is at 0.72 × 42 ≈ 30.2 above the centre, which is y ≈ 21.8. Row 18 is
    // above the tip, and still inside the arc's radius.
    EXPECT_TRUE (pixelIs (image, 50, 18, transparent));         // past the tip at 0.72 R
    EXPECT_TRUE (pixelIs (image, 50, 52 - 42, valueArcColour)); // the value arc reaches the top
}

// Builds a toggle button of the given size and state, then draws it straight through the
// look-and-feel with the highlight and press flags given.
juce::Image paintToggle (ControlLNF& lnf, int width, int height, bool on, bool highlighted, bool down,
                         const juce::String& text)
{
    juce::ToggleButton button (text);
    button.setSize (width, height);
    button.setToggleState (on, juce::dontSendNotification);

    auto image = blankImage (width, height);
    juce::Graphics g (image);
    lnf.drawToggleButton (g, button, highlighted, down);
    return image;
}

// The toggle is 56 × 22, so the centre is (28, 11). Pixel centres: (27.5, 10.5) is 0.7 away and
// (30.5, 11.5) is 2.5 away, both inside the dot's 3.6. (32.5, 11.5) is 4.5 away, between the dot
// and the ring, so it shows the body colour.
TEST (ControlLNF, ToggleLightIsCentredWithRadiusEightAndASevenPointTwoPixelDot)
{
    ControlLNF lnf;

    for (const bool on : { false, true })
    {
        const auto image = paintToggle (lnf, 56, 22, on, false, false, "ON");
        const auto dot = on ? lightOn : lightOff;

        // Centre (28, 11): the dot reaches 3.6 px, the ring 8 ± 0.75 px.
        EXPECT_TRUE (pixelIs (image, 27, 10, dot));
        EXPECT_TRUE (pixelIs (image, 30, 11, dot));
        EXPECT_TRUE (pixelIs (image, 25, 10, dot));
        EXPECT_TRUE (pixelIs (image, 32, 11, bodyColour));
        EXPECT_TRUE (pixelIs (image, 23, 11, bodyColour));

        using Points = std::vector<juce::Point<int>>;

        // The ring's outer edge is at 8 + 0.75 = 8.75 from the centre: x 36.75 and 19.25, y 2.25
        // and 19.75. Pixels 36, 19, row 2 and row 19 are therefore partly covered.
        for (const auto& edge : Points { { 36, 11 }, { 19, 11 }, { 28, 2 }, { 28, 19 } })
            EXPECT_GT (image.getPixelAt (edge.x, edge.y).getAlpha(), 0) << edge.toString();

        // One pixel further out, each pixel starts beyond 8.75 (x 37 and 18, y 1 and 20) and must
        // stay untouched.
        for (const auto& outside : Points { { 37, 11 }, { 18, 11 }, { 28, 1 }, { 28, 20 } })
            EXPECT_TRUE (pixelIs (image, outside.x, outside.y, transparent)) << outside.toString();
    }
}

// Compares over a's width and height; the callers pass images of the same size.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

TEST (ControlLNF, ToggleIgnoresHighlightPressAndText)
{
    ControlLNF lnf;

    for (const bool on : { false, true })
    {
        const auto plain = paintToggle (lnf, 56, 22, on, false, false, {});

        EXPECT_TRUE (sameImage (plain, paintToggle (lnf, 56, 22, on, true, false, "ON")));
        EXPECT_TRUE (sameImage (plain, paintToggle (lnf, 56, 22, on, false, true, "ON")));
        EXPECT_TRUE (sameImage (plain, paintToggle (lnf, 56, 22, on, true, true, "A much longer text")));
    }

    // The on state must change the image, or the equalities above would pass with a toggle that
    // draws nothing of its state.
    EXPECT_FALSE (sameImage (paintToggle (lnf, 56, 22, false, false, false, {}),
                             paintToggle (lnf, 56, 22, true, false, false, {})));
}

} // namespace
} // namespace tolvanet
