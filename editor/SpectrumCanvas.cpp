#include "editor/SpectrumCanvas.h"

#include <algorithm>
#include <cmath>

namespace tolvanet
{

namespace
{
const juce::Colour backgroundColour { 0xff0d0f12 };
const juce::Colour gridColour { 0xff23262d };
const juce::Colour gridTextColour { 0x73aab6c2 };
const juce::Colour reducedCurveColour { 0xd9f04c5c };
const juce::Colour spectrumFillColour { 0x2e2fd98d };
const juce::Colour spectrumLineColour { 0xe62fd98d };
const juce::Colour baselineColour { 0xff5c6773 };
const juce::Colour resonanceMarkerColour { 0xffffa02e };
const juce::Colour harmonicMarkerColour { 0xffe056ff };
const juce::Colour titleColour { 0x99aab6c2 };
const juce::Colour meterBackgroundColour { 0xff161a20 };
const juce::Colour meterOutlineColour { 0xff2a2f38 };
const juce::Colour meterFillColour { 0xe62fd98d };
const juce::Colour peakMarkerColour { 0xffffa02e };
// The readout over the empty bar, and over the fill or the peak marker: the bar's own colour.
const juce::Colour readoutOverBarColour { 0xffaab6c2 };
const juce::Colour readoutOverFillColour = meterBackgroundColour;

constexpr float minLevelDb = -72.0f;
constexpr float levelRangeDb = 72.0f;
constexpr float meterFullScaleDb = 24.0f;
constexpr float meterOffsetPx = 18.0f; // from the plot's bottom edge to the meter bar's top
constexpr float meterHeightPx = 20.0f;
constexpr float bottomMarginPx = meterOffsetPx + meterHeightPx;
constexpr float dashLengthPx = 5.0f;
constexpr double peakHoldSeconds = 1.5;
constexpr float peakDecayPerPaint = 0.995f;

float limit01 (float v)
{
    if (v < 0.0f)
        return 0.0f;

    if (v > 1.0f)
        return 1.0f;

    return v;
}

int nearest (float v)
{
    return static_cast<int> (std::lround (v));
}

// Toward zero, as the text rectangles are placed.
int truncated (float v)
{
    return static_cast<int> (v);
}

juce::PathStrokeType curveStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

// Frequency and level axes of the plot rectangle, in single precision.
struct PlotMapping
{
    explicit PlotMapping (juce::Rectangle<float> area)
        : left (area.getX()),
          top (area.getY()),
          width (area.getWidth()),
          height (area.getHeight())
    {
    }

    float x (float freqHz) const
    {
        static const float log10Of20 = static_cast<float> (std::log10 (20.0));
        return left + width * limit01 ((std::log10 (freqHz) - log10Of20) / 3.0f);
    }

    float y (float levelDb) const
    {
        return top + height - height * limit01 ((levelDb - minLevelDb) / levelRangeDb);
    }

    float left, top, width, height;
};

juce::String frequencyLabel (float freqHz)
{
    if (freqHz < 1000.0f)
        return juce::String (static_cast<int> (freqHz));

    return juce::String (freqHz / 1000.0f, 1) + "k";
}

// The dash phase runs on across segment boundaries, so the pattern along the whole baseline is
// regular however the points are spaced.
void drawDashedPolyline (juce::Graphics& g, const juce::Point<float>* points, int numPoints)
{
    bool drawing = true;
    float remaining = dashLengthPx;

    for (int i = 1; i < numPoints; ++i)
    {
        const auto start = points[i - 1];
        const auto segment = points[i] - start;
        const auto length = std::hypot (segment.x, segment.y);

        // Also skips a non-finite length, which would otherwise never let the walk finish.
        if (! (length > 0.0f) || ! std::isfinite (length))
            continue;

        float pos = 0.0f;

        while (pos < length)
        {
            const auto step = std::min (length - pos, remaining);
            const auto end = pos + step;

            if (drawing)
            {
                const auto from = start + segment * (pos / length);
                const auto to = start + segment * (end / length);
                g.drawLine (from.x, from.y, to.x, to.y, 1.0f);
            }

            remaining -= step;

            if (remaining <= 0.0f)
            {
                drawing = ! drawing;
                remaining = dashLengthPx;
            }

            pos = end;
        }
    }
}

void drawMarker (juce::Graphics& g, const SpectrumMarker& marker, const PlotMapping& map)
{
    const auto mx = map.x (marker.freqHz);
    const auto my = map.y (marker.levelDb);
    juce::Path shape;

    if (marker.kind == 1)
    {
        shape.startNewSubPath (mx, my - 8.0f);
        shape.lineTo (mx + 8.0f, my);
        shape.lineTo (mx, my + 8.0f);
        shape.lineTo (mx - 8.0f, my);
        g.setColour (resonanceMarkerColour);
    }
    else
    {
        shape.startNewSubPath (mx - 9.0f, my + 7.0f);
        shape.lineTo (mx, my - 7.0f);
        shape.lineTo (mx + 9.0f, my + 7.0f);
        g.setColour (harmonicMarkerColour);
    }

    shape.closeSubPath();
    g.fillPath (shape);
}
} // namespace

SpectrumCanvas::SpectrumCanvas()
{
    setOpaque (true);
}

void SpectrumCanvas::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    // Below the plot lie the frequency labels (B + 2 to B + 16) and under them the meter bar
    // (B + 18 to B + 38), which ends on the component's bottom edge.
    const auto bounds = getLocalBounds().toFloat();
    plotArea = { 24.0f, 18.0f, juce::jmax (0.0f, bounds.getWidth() - 48.0f),
                 juce::jmax (0.0f, bounds.getHeight() - 18.0f - bottomMarginPx) };

    const PlotMapping map { plotArea };
    const auto L = plotArea.getX();
    const auto T = plotArea.getY();
    const auto W = plotArea.getWidth();
    const auto H = plotArea.getHeight();
    const auto B = T + H;

    const juce::Font gridFont { 11.0f };

    g.setColour (gridColour);

    for (float d = minLevelDb; d <= 0.1f; d += 12.0f)
    {
        const auto rowY = map.y (d);

        if (W > 0.0f)
            g.fillRect (L, static_cast<float> (nearest (rowY)), W, 1.0f);

        if (std::abs (d) >= 0.01f)
        {
            g.setColour (gridTextColour);
            g.setFont (gridFont);
            g.drawFittedText (juce::String (static_cast<int> (d)),
                              juce::Rectangle<int> { truncated (L), truncated (rowY) - 8, 44, 14 },
                              juce::Justification::centredRight, 1);
            g.setColour (gridColour);
        }
    }

    for (const float f : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        const auto columnX = map.x (f);

        g.setColour (gridColour);

        if (H > 0.0f)
            g.fillRect (static_cast<float> (nearest (columnX)), T, 1.0f, H);

        g.setColour (gridTextColour);
        g.setFont (gridFont);
        g.drawFittedText (frequencyLabel (f),
                          juce::Rectangle<int> { truncated (columnX) - 24, truncated (B) + 2, 48, 14 },
                          juce::Justification::centred, 1);
        g.setColour (gridColour);
    }

    g.drawRect (plotArea, 1.0f);

    if (snapshot.numPoints <= 0)
        return;

    // The engine never publishes more than the record holds; the clamp only keeps a damaged
    // record from reading past the arrays.
    const auto n = std::min (snapshot.numPoints, SpectrumSnapshot::maxPoints);
    const auto* F = snapshot.freqHz;
    const auto* M = snapshot.magnitudeDb;
    const auto* D = snapshot.reductionDb;
    const auto* Z = snapshot.baselineDb;

    {
        juce::Path reduced;
        reduced.startNewSubPath (map.x (F[0]), map.y (M[0] + D[0]));

        for (int i = 1; i < n; ++i)
            reduced.lineTo (map.x (F[i]), map.y (M[i] + D[i]));

        g.setColour (reducedCurveColour);
        g.strokePath (reduced, curveStroke (1.4f));
    }

    {
        juce::Path spectrum;
        spectrum.startNewSubPath (map.x (F[0]), B);
        spectrum.lineTo (map.x (F[0]), map.y (M[0]));

        for (int i = 1; i < n; ++i)
            spectrum.lineTo (map.x (F[i]), map.y (M[i]));

        spectrum.lineTo (map.x (F[n - 1]), B);
        spectrum.closeSubPath();

        g.setColour (spectrumFillColour);
        g.fillPath (spectrum);
        g.setColour (spectrumLineColour);
        g.strokePath (spectrum, curveStroke (1.2f));
    }

    if (n >= 2)
    {
        juce::Point<float> baseline[SpectrumSnapshot::maxPoints];

        for (int i = 0; i < n; ++i)
            baseline[i] = { map.x (F[i]), map.y (Z[i]) };

        g.setColour (baselineColour);
        drawDashedPolyline (g, baseline, n);
    }

    const auto numMarkers = std::min (snapshot.numMarkers, SpectrumSnapshot::maxMarkers);

    for (int i = 0; i < numMarkers; ++i)
        drawMarker (g, snapshot.markers[i], map);

    g.setColour (titleColour);
    g.setFont (juce::Font (13.0f));
    g.drawText ("TOLVANET", juce::Rectangle<int> { truncated (L), truncated (T - 16.0f), truncated (W), 14 },
                juce::Justification::centred, true);

    const auto G = B + meterOffsetPx;

    g.setColour (meterBackgroundColour);
    g.fillRect (L, G, W, meterHeightPx);
    g.setColour (meterOutlineColour);
    g.drawRect (L, G, W, meterHeightPx, 1.0f);

    // One read each, so the bar and its text, and the marker and its decay, agree.
    const auto v = averageReductionDb.load();
    const auto fillWidth = W * limit01 (v / meterFullScaleDb);

    if (fillWidth > 1.0f)
    {
        g.setColour (meterFillColour);
        g.fillRect (L, G + 1.0f, fillWidth, 18.0f);
    }

    const auto p = peakHoldDb.load();
    const auto nowSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;

    if (nowSeconds - peakTimeSeconds > peakHoldSeconds)
        peakHoldDb.store (p * peakDecayPerPaint);

    const auto peakFraction = limit01 (p / meterFullScaleDb);

    if (peakFraction > 0.0f)
    {
        g.setColour (peakMarkerColour);
        g.fillRect (L + W * peakFraction - 1.5f, G, 3.0f, meterHeightPx);
    }

    // No one colour reads on both the fill and the empty bar: they stand some 8:1 apart, so a
    // colour between them stands less than 3:1 from one or the other. The readout is light where
    // the bar is empty and dark where the fill or the peak marker lies under it, each part
    // clipped to its own columns; a column covered by more than half counts as covered.
    const auto meterTop = truncated (G);
    const auto meterBottom = meterTop + static_cast<int> (meterHeightPx);
    juce::RectangleList<int> overFill;

    if (fillWidth > 1.0f)
        overFill.add (juce::Rectangle<int>::leftTopRightBottom (nearest (L), meterTop,
                                                                nearest (L + fillWidth), meterBottom));

    if (peakFraction > 0.0f)
    {
        const auto peakLeft = L + W * peakFraction - 1.5f;
        overFill.add (juce::Rectangle<int>::leftTopRightBottom (nearest (peakLeft), meterTop,
                                                                nearest (peakLeft + 3.0f), meterBottom));
    }

    const juce::Rectangle<int> labelArea { truncated (L) + 4, meterTop + 1, 28, 18 };
    const juce::Rectangle<int> valueArea { truncated (L) + 32, meterTop + 1, 56, 18 };
    const auto valueText = juce::String (v, 1) + " dB";

    const auto drawReadout = [&] (const juce::RectangleList<int>& area, juce::Colour colour)
    {
        if (area.isEmpty())
            return;

        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area);
        g.setColour (colour);
        g.setFont (juce::Font (10.0f));
        g.drawText ("GR", labelArea, juce::Justification::centredLeft, true);
        g.drawText (valueText, valueArea, juce::Justification::centredLeft, true);
    };

    juce::RectangleList<int> overBar { labelArea.getUnion (valueArea) };
    overBar.subtract (overFill);
    drawReadout (overBar, readoutOverBarColour);
    drawReadout (overFill, readoutOverFillColour);
}

} // namespace tolvanet
