/*
 * Draws the editor's knobs and toggles in fixed colours. The constructor fills this
 * look-and-feel's colour table, and drawRotarySlider reads the knob's outline and fill colours
 * back from that table through ownColour. Body, ring, pointer and light colours and the stroke
 * widths are file constants that both draw methods share. A toggle is a ringed disc with an inner
 * dot that lights with the toggle state; a knob is a background arc, a darker value arc over it, a
 * ringed body disc and a pointer line.
 */
#include "editor/ControlLNF.h"

#include <cmath>

namespace tolvanet
{

namespace
{
const juce::Colour bodyColour { 0xff1b2028 };
const juce::Colour ringColour { 0xff323a46 };
const juce::Colour pointerColour { 0xffd0d8e0 };
const juce::Colour lightOnColour { 0xff2fd98d };
const juce::Colour lightOffColour { 0xff4a5260 };

constexpr float arcThickness = 3.5f;
constexpr float ringThickness = 1.5f;
constexpr float pointerThickness = 2.6f;

// The knob colours come from this look-and-feel's own table, never from the slider, so that a
// colour set on one slider cannot change how the knobs are drawn.
juce::Colour ownColour (const juce::LookAndFeel& lookAndFeel, int colourId)
{
    // An id this look-and-feel never set draws black, with no fallback to any other colour.
    return lookAndFeel.isColourSpecified (colourId) ? lookAndFeel.findColour (colourId)
                                                    : juce::Colours::black;
}

// Each of red, green and blue scaled by 0.8 and truncated; alpha kept.
juce::Colour darkened (juce::Colour c)
{
    // Truncation, not rounding: 255 becomes 204, and 47 (0x2f) gives 37.6, stored as 37.
    const auto scale = [] (juce::uint8 component)
    { return static_cast<juce::uint8> (static_cast<float> (component) * 0.8f); };

    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

juce::Path arcPath (float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path path;
    // The angles are in radians, clockwise from twelve o'clock, which is the convention the
    // pointer in drawRotarySlider also follows.
    path.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return path;
}
} // namespace

ControlLNF::ControlLNF()
{
    // drawRotarySlider reads only these two rotary ids, and it draws the fill darkened, so the
    // value arc shows at 0.8 of this green.
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff2fd98d));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff2a2f38));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffaab6c2));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff161a20));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff2a2f38));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff161a20));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2a2f38));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffd0d8e0));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff8a94a0));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff161a20));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd0d8e0));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2fd98d));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff0b0e11));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff20242c));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd0d8e0));
    setColour (juce::ToggleButton::textColourId, juce::Colour (0xffaab6c2));
    setColour (juce::Label::textColourId, juce::Colour (0xff8a94a0));
}

void ControlLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // Only the size and the toggle state count: text, focus, hover and press are not shown.
    const auto width = static_cast<float> (button.getWidth());
    const auto height = static_cast<float> (button.getHeight());
    // The rectangle is inset 1 px at each side and 3 px at top and bottom, and clamped at zero so
    // a very small button gets an empty light. A 56×22 button gives 54×16, a radius of 8 and a dot
    // radius of 3.6.
    const juce::Rectangle<float> r { 1.0f, 3.0f, juce::jmax (width - 2.0f, 0.0f),
                                     juce::jmax (height - 6.0f, 0.0f) };

    const auto radius = 0.5f * juce::jmin (r.getWidth(), r.getHeight());
    const auto centre = r.getCentre();
    const auto light = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);

    g.setColour (bodyColour);
    g.fillEllipse (light);
    g.setColour (ringColour);
    g.drawEllipse (light, ringThickness);

    const auto dotRadius = 0.45f * radius;
    g.setColour (button.getToggleState() ? lightOnColour : lightOffColour);
    g.fillEllipse (juce::Rectangle<float> (2.0f * dotRadius, 2.0f * dotRadius).withCentre (centre));
}

void ControlLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                   float startAngle, float endAngle, juce::Slider&)
{
    const auto cx = static_cast<float> (x) + 0.5f * static_cast<float> (width);
    const auto cy = static_cast<float> (y) + 0.52f * static_cast<float> (height);
    // For a 100×80 area the radius is 33.6, and the centre sits just below the area's middle.
    const auto radius = 0.42f * static_cast<float> (juce::jmin (width, height));
    const juce::PathStrokeType arcStroke { arcThickness, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded };

    g.setColour (ownColour (*this, juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (arcPath (cx, cy, radius, startAngle, endAngle), arcStroke);

    // position runs from 0 at startAngle to 1 at endAngle. With angles of -2.5 and 2.5, a position
    // of 0.5 gives 0, which points straight up.
    const auto angle = startAngle + position * (endAngle - startAngle);
    g.setColour (darkened (ownColour (*this, juce::Slider::rotarySliderFillColourId)));
    g.strokePath (arcPath (cx, cy, radius, startAngle, angle), arcStroke);

    const auto bodySide = 1.1f * radius;
    // The offset is half the side, so the body is centred on (cx, cy) with a radius of 0.55 ×
    // radius.
    const juce::Rectangle<float> body { cx - 0.55f * radius, cy - 0.55f * radius, bodySide, bodySide };
    g.setColour (bodyColour);
    g.fillEllipse (body);
    g.setColour (ringColour);
    g.drawEllipse (body, ringThickness);

    const auto tipLength = 0.72f * radius;
    g.setColour (pointerColour);
    // The y term is subtracted because screen y grows downward, so angle 0 points up. At 0.72 ×
    // radius the tip reaches past the body's edge at 0.55 × radius.
    g.drawLine (cx, cy, cx + tipLength * std::sin (angle), cy - tipLength * std::cos (angle),
                pointerThickness);
}

} // namespace tolvanet
