#include "editor/SpectrumCanvas.h"
#include "editor/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvanet
{
namespace
{

using test::blankImage;
using test::colourNear;
using test::pixelIs;

const juce::Colour background { 0xff0d0f12 };
const juce::Colour grid { 0xff23262d };
const juce::Colour reducedCurve { 0xd9f04c5c };
const juce::Colour spectrumFill { 0x2e2fd98d };
const juce::Colour baseline { 0xff5c6773 };
const juce::Colour resonance { 0xffffa02e };
const juce::Colour harmonic { 0xffe056ff };
const juce::Colour meterBackground { 0xff161a20 };
const juce::Colour meterOutline { 0xff2a2f38 };
const juce::Colour meterFill { 0xe62fd98d };
const juce::Colour peakMarker { 0xffffa02e };

// The canvas at the editor's size: plot (24, 18, 1100, 442), bottom edge 460, frequency labels
// on rows 462 to 475, meter bar on rows 478 to 497.
constexpr int canvasWidth = 1148;
constexpr int canvasHeight = 498;
constexpr int meterRow = 487; // a middle row of the bar, clear of its readout at the left

// Inverse of the frequency axis at the editor's size, so a test can put a point on a chosen column.
float freqAtX (double x)
{
    return static_cast<float> (std::pow (10.0, std::log10 (20.0) + 3.0 * (x - 24.0) / 1100.0));
}

// Inverse of the level axis at the editor's size.
float levelAtY (double y)
{
    return static_cast<float> (72.0 * (460.0 - y) / 442.0 - 72.0);
}

struct Point
{
    float freqHz, magnitudeDb, reductionDb, baselineDb;
};

SpectrumSnapshot makeSnapshot (const std::vector<Point>& points)
{
    SpectrumSnapshot s;
    s.numPoints = static_cast<int> (points.size());

    for (size_t i = 0; i < points.size(); ++i)
    {
        s.freqHz[i] = points[i].freqHz;
        s.magnitudeDb[i] = points[i].magnitudeDb;
        s.reductionDb[i] = points[i].reductionDb;
        s.baselineDb[i] = points[i].baselineDb;
    }

    return s;
}

// A snapshot whose one point sits in the bottom-left corner, out of the way of every probe.
SpectrumSnapshot cornerSnapshot()
{
    return makeSnapshot ({ { 20.0f, -100.0f, 0.0f, -100.0f } });
}

juce::Image paintCanvas (SpectrumCanvas& canvas, int width = canvasWidth, int height = canvasHeight)
{
    canvas.setSize (width, height);
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    canvas.paint (g);
    return image;
}

double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

TEST (SpectrumCanvas, PlotAreaIsTheBoundsInsetAndNeverNegative)
{
    const struct
    {
        int width, height;
        juce::Rectangle<float> expected;
    } cases[] {
        { 1148, 498, { 24.0f, 18.0f, 1100.0f, 442.0f } }, { 48, 56, { 24.0f, 18.0f, 0.0f, 0.0f } },
        { 40, 30, { 24.0f, 18.0f, 0.0f, 0.0f } },         { 40, 100, { 24.0f, 18.0f, 0.0f, 44.0f } },
        { 100, 20, { 24.0f, 18.0f, 52.0f, 0.0f } },       { 0, 0, { 24.0f, 18.0f, 0.0f, 0.0f } },
        { 49, 57, { 24.0f, 18.0f, 1.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        SpectrumCanvas canvas;
        canvas.snapshot = cornerSnapshot();
        canvas.averageReductionDb = 6.0f;
        canvas.peakHoldDb = 12.0f;

        if (c.width > 0 && c.height > 0)
            paintCanvas (canvas, c.width, c.height);
        else
        {
            auto image = blankImage (1, 1);
            juce::Graphics g (image);
            canvas.paint (g);
        }

        EXPECT_EQ (canvas.plotArea, c.expected) << c.width << " x " << c.height;
    }
}

TEST (SpectrumCanvas, IsOpaque)
{
    SpectrumCanvas canvas;
    EXPECT_TRUE (canvas.isOpaque());
}

TEST (SpectrumCanvas, GridLinesLieOnTheLevelRowsAndFrequencyColumns)
{
    SpectrumCanvas canvas;
    const auto image = paintCanvas (canvas);

    // Column 600 and row 300 cross no other grid line and no label.
    for (const int row : { 460, 386, 313, 239, 165, 92, 18 })
    {
        EXPECT_TRUE (pixelIs (image, 600, row, grid));
        EXPECT_TRUE (pixelIs (image, 600, row + 2, background));
    }

    for (const int column : { 170, 280, 391, 537, 647, 757, 903, 1014, 1124 })
    {
        EXPECT_TRUE (pixelIs (image, column, 300, grid));
        EXPECT_TRUE (pixelIs (image, column, 20, grid));
        EXPECT_TRUE (pixelIs (image, column, 459, grid));
        EXPECT_TRUE (pixelIs (image, column - 2, 300, background));
    }

    // The frame: left and right columns of the plot rectangle.
    EXPECT_TRUE (pixelIs (image, 24, 300, grid));
    EXPECT_TRUE (pixelIs (image, 1123, 300, grid));
    EXPECT_TRUE (pixelIs (image, 23, 300, background));
    EXPECT_TRUE (pixelIs (image, 600, 461, background));
}

bool rowIsAll (const juce::Image& image, int row, int fromX, int toX, juce::Colour colour)
{
    for (int x = fromX; x < toX; ++x)
        if (image.getPixelAt (x, row) != colour)
            return false;

    return true;
}

bool bandIsAll (const juce::Image& image, int fromRow, int toRow, juce::Colour colour)
{
    for (int y = fromRow; y < toRow; ++y)
        if (! rowIsAll (image, y, 0, image.getWidth(), colour))
            return false;

    return true;
}

TEST (SpectrumCanvas, EmptySnapshotShowsNoTitleMeterOrCurves)
{
    SpectrumCanvas canvas;
    canvas.averageReductionDb = 6.0f;
    canvas.peakHoldDb = 12.0f;
    canvas.snapshot.numMarkers = 1; // markers count only with points
    canvas.snapshot.markers[0] = { 1000.0f, -6.0f, -30.0f, 1 };

    const auto empty = paintCanvas (canvas);
    EXPECT_TRUE (bandIsAll (empty, 0, 18, background)) << "title drawn";
    EXPECT_TRUE (rowIsAll (empty, meterRow, 0, canvasWidth, background)) << "meter drawn";
    EXPECT_TRUE (pixelIs (empty, 640, 202, background)) << "marker drawn";

    canvas.snapshot = cornerSnapshot();
    const auto shown = paintCanvas (canvas);
    EXPECT_FALSE (bandIsAll (shown, 0, 18, background)) << "no title";
    EXPECT_TRUE (pixelIs (shown, 1000, meterRow, meterBackground));
}

// The red curve about 12 dB down, centred on row 202 (about -30.05 dB), the green area from -18 dB
// (y 128.5) down.
TEST (SpectrumCanvas, CurvesFollowTheLevelsAndEndAtTheLastPoint)
{
    const auto cut = levelAtY (202.5) + 18.0f;
    SpectrumCanvas canvas;
    canvas.snapshot = makeSnapshot ({ { 100.0f, -18.0f, cut, -100.0f },
                                      { 500.0f, -18.0f, cut, -100.0f },
                                      { 2000.0f, -18.0f, cut, -100.0f } });
    const auto image = paintCanvas (canvas);

    const auto underFill = background.overlaidWith (spectrumFill);
    EXPECT_TRUE (pixelIs (image, 500, 300, underFill, 2));
    const auto curveUnderFill = background.overlaidWith (reducedCurve).overlaidWith (spectrumFill);
    EXPECT_TRUE (pixelIs (image, 500, 202, curveUnderFill, 3));
    EXPECT_TRUE (pixelIs (image, 500, 120, background));

    // x(100 Hz) = 280.3 and x(2000 Hz) = 757.3: nothing beyond either end.
    EXPECT_TRUE (pixelIs (image, 260, 300, background));
    EXPECT_TRUE (pixelIs (image, 800, 300, background));
    EXPECT_TRUE (pixelIs (image, 800, 202, background));
    EXPECT_TRUE (pixelIs (image, 740, 300, underFill, 2));
}

TEST (SpectrumCanvas, LevelsAndFrequenciesBeyondTheScalesSitOnTheEdges)
{
    // +10 dB clips to the top edge, 0 Hz to the left edge and 30 kHz to the right edge, so the
    // green area fills the plot exactly and nothing spills outside it.
    SpectrumCanvas canvas;
    canvas.snapshot = makeSnapshot ({ { 0.0f, 10.0f, 0.0f, -100.0f },
                                      { 1000.0f, 10.0f, 0.0f, -100.0f },
                                      { 30000.0f, 10.0f, 0.0f, -100.0f } });
    const auto image = paintCanvas (canvas);
    const auto underFill = background.overlaidWith (spectrumFill);

    EXPECT_TRUE (pixelIs (image, 26, 300, underFill, 2));
    EXPECT_TRUE (pixelIs (image, 500, 20, underFill, 2));
    EXPECT_TRUE (pixelIs (image, 1121, 300, underFill, 2));
    EXPECT_TRUE (pixelIs (image, 500, 16, background));
    EXPECT_TRUE (pixelIs (image, 500, 5, background));
    EXPECT_TRUE (pixelIs (image, 20, 300, background));
    EXPECT_TRUE (pixelIs (image, 1130, 300, background));
}

bool isReddish (juce::Colour c)
{
    return c.getRed() > c.getGreen() + 30;
}

TEST (SpectrumCanvas, ReducedLevelAtItsFloorSitsOnTheBottomEdge)
{
    // The red curve dips from -18 dB (y 128.5) at 100 Hz to -178 dB at 500 Hz, which clips to the
    // bottom edge; halfway, at x 408.4, it passes y 294.3 (unclipped it would pass y 619).
    SpectrumCanvas canvas;
    canvas.snapshot = makeSnapshot ({ { 100.0f, -18.0f, 0.0f, -100.0f },
                                      { 500.0f, -18.0f, -160.0f, -100.0f },
                                      { 2000.0f, -18.0f, 0.0f, -100.0f } });
    const auto image = paintCanvas (canvas);

    bool foundRed = false;

    for (int y = 289; y < 299; ++y)
        foundRed = foundRed || isReddish (image.getPixelAt (408, y));

    EXPECT_TRUE (foundRed);
    EXPECT_FALSE (isReddish (image.getPixelAt (408, 279)));
    EXPECT_FALSE (isReddish (image.getPixelAt (408, 309)));
}

TEST (SpectrumCanvas, SinglePointGivesAVerticalLineAndNoCurve)
{
    // x(700 Hz) = 590.2; the line rises from the bottom edge to -18 dB (y 128.5).
    SpectrumCanvas canvas;
    canvas.snapshot = makeSnapshot ({ { 700.0f, -18.0f, 0.0f, -30.0f } });
    const auto image = paintCanvas (canvas);

    const auto line = image.getPixelAt (590, 300);
    EXPECT_GT (line.getGreen(), background.getGreen() + 60) << test::argbText (line);

    for (const int x : { 585, 595 })
        for (const int y : { 140, 210, 300, 400 })
            EXPECT_TRUE (pixelIs (image, x, y, background));

    EXPECT_TRUE (pixelIs (image, 590, 120, background));
}

TEST (SpectrumCanvas, BaselineDashesFivePixelsOnAndOffAcrossSegments)
{
    // A flat baseline on row 300 (pixel centres at y 300.5) from x 400 through 412 (twice, a
    // zero-length segment) to 437, and on to 470; the spectrum lies on the bottom edge.
    const auto z = levelAtY (300.5);
    SpectrumCanvas canvas;
    canvas.snapshot = makeSnapshot ({ { freqAtX (400.0), -100.0f, 0.0f, z },
                                      { freqAtX (412.0), -100.0f, 0.0f, z },
                                      { freqAtX (412.0), -100.0f, 0.0f, z },
                                      { freqAtX (437.0), -100.0f, 0.0f, z },
                                      { freqAtX (470.0), -100.0f, 0.0f, z } });
    const auto image = paintCanvas (canvas);

    // Along the line, s = x - 400: dashes over s in [0, 5), [10, 15), [20, 25) ... Pixels within
    // one pixel of a dash end are partly covered and skipped.
    for (int x = 400; x < 470; ++x)
    {
        const auto phase = std::fmod (static_cast<double> (x) + 0.5 - 400.0, 10.0);

        if (phase > 1.0 && phase < 4.0)
        {
            EXPECT_TRUE (pixelIs (image, x, 300, baseline, 1)) << "s = " << x - 400;
        }
        else if (phase > 6.0 && phase < 9.0)
        {
            EXPECT_TRUE (pixelIs (image, x, 300, background)) << "s = " << x - 400;
        }
    }

    EXPECT_TRUE (pixelIs (image, 480, 300, background)) << "baseline past the last point";
}

// Markers centred on pixel centres, (600.5, 300.5), so each probe pixel is wholly inside, wholly
// outside, or (near a corner or edge) skipped.
TEST (SpectrumCanvas, MarkersAreOrangeDiamondsAndMagentaTriangles)
{
    enum Expect
    {
        in,
        out,
        skip
    };

    const auto mx = 600;
    const auto my = 300;

    const struct
    {
        int dx, dy;
        Expect diamond, triangle;
    } probes[] {
        { 0, 0, in, in },   { 0, -5, in, in },   { 0, -7, in, skip },  { 0, -9, out, out },
        { 0, 7, in, skip }, { 0, 8, skip, out }, { 0, 9, out, out },   { 7, 0, in, out },
        { -7, 0, in, out }, { 9, 0, out, out },  { -9, 0, out, out },  { 6, 6, out, in },
        { -7, 6, out, in }, { 10, 6, out, out }, { -10, 6, out, out }, { 5, -5, out, out },
    };

    for (const int kind : { 1, 2 })
    {
        SpectrumCanvas canvas;
        canvas.snapshot = cornerSnapshot();
        canvas.snapshot.numMarkers = 1;
        canvas.snapshot.markers[0] = { freqAtX (600.5), -6.0f, levelAtY (300.5), kind };
        const auto image = paintCanvas (canvas);
        const auto colour = kind == 1 ? resonance : harmonic;

        for (const auto& p : probes)
        {
            const auto expect = kind == 1 ? p.diamond : p.triangle;

            if (expect != skip)
            {
                EXPECT_TRUE (pixelIs (image, mx + p.dx, my + p.dy, expect == in ? colour : background))
                    << "kind " << kind << ", offset (" << p.dx << ", " << p.dy << ")";
            }
        }
    }
}

TEST (SpectrumCanvas, MarkersPastTheCountAreNotDrawn)
{
    SpectrumCanvas canvas;
    canvas.snapshot = cornerSnapshot();
    canvas.snapshot.numMarkers = 1;
    canvas.snapshot.markers[0] = { freqAtX (600.5), -6.0f, levelAtY (300.5), 1 };
    canvas.snapshot.markers[1] = { freqAtX (700.5), -6.0f, levelAtY (300.5), 2 };
    const auto image = paintCanvas (canvas);

    EXPECT_TRUE (pixelIs (image, 600, 300, resonance));
    EXPECT_TRUE (pixelIs (image, 700, 300, background));
}

// What a user sees below the plot, found on the painted pixels: the frequency labels from a paint
// without a snapshot (no meter), the bar's outline and its readout from one with a snapshot.
TEST (SpectrumCanvas, MeterBarAndReadoutLieWhollyInsideTheComponentBelowTheFrequencyLabels)
{
    SpectrumCanvas canvas;
    const auto labelsOnly = paintCanvas (canvas);

    canvas.snapshot = cornerSnapshot();
    const auto withMeter = paintCanvas (canvas);

    // The plot's bottom: the lowest grid-coloured row (the -72 dB line) at a column clear of the
    // frequency lines.
    int plotBottom = -1;
    for (int y = 0; y < canvasHeight; ++y)
        if (labelsOnly.getPixelAt (600, y) == grid)
            plotBottom = y;
    EXPECT_EQ (plotBottom, 460);

    // The outline: a closed rectangle whose four sides are all painted.
    std::vector<int> outlineRows;
    for (int y = plotBottom + 1; y < canvasHeight; ++y)
        if (withMeter.getPixelAt (600, y) == meterOutline)
            outlineRows.push_back (y);
    ASSERT_EQ (outlineRows.size(), 2u) << "the bar's outline is not closed at the bottom";
    const auto top = outlineRows.front();
    const auto bottom = outlineRows.back();

    std::vector<int> outlineColumns;
    for (int x = 0; x < canvasWidth; ++x)
        if (withMeter.getPixelAt (x, (top + bottom) / 2) == meterOutline)
            outlineColumns.push_back (x);
    ASSERT_EQ (outlineColumns.size(), 2u);
    const auto left = outlineColumns.front();
    const auto right = outlineColumns.back();

    EXPECT_EQ (juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom), //
               juce::Rectangle<int>::leftTopRightBottom (24, 478, 1123, 497));
    EXPECT_TRUE (rowIsAll (withMeter, top, left, right + 1, meterOutline));
    EXPECT_TRUE (rowIsAll (withMeter, bottom, left, right + 1, meterOutline));
    for (int y = top; y <= bottom; ++y)
    {
        EXPECT_TRUE (pixelIs (withMeter, left, y, meterOutline));
        EXPECT_TRUE (pixelIs (withMeter, right, y, meterOutline));
    }

    const auto insideBar = [&] (int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; };

    // Every label pixel lies outside the bar and is still there, unchanged, with the meter drawn.
    int labelPixels = 0;
    for (int y = plotBottom + 1; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x)
            if (labelsOnly.getPixelAt (x, y) != background)
            {
                ++labelPixels;
                EXPECT_FALSE (insideBar (x, y)) << "label pixel (" << x << ", " << y << ") inside the bar";
                EXPECT_EQ (withMeter.getPixelAt (x, y), labelsOnly.getPixelAt (x, y)) << x << ", " << y;
            }
    EXPECT_GT (labelPixels, 100);

    // The readout ("GR 0.0 dB"): every pixel the meter adds that is not its background or outline
    // lies within the outline, and the text stands whole, as tall as its font.
    juce::Rectangle<int> text;
    int textPixels = 0;
    for (int y = plotBottom + 1; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x)
        {
            const auto c = withMeter.getPixelAt (x, y);
            if (c == labelsOnly.getPixelAt (x, y) || c == meterBackground || c == meterOutline)
                continue;

            ++textPixels;
            EXPECT_TRUE (x > left && x < right && y > top && y < bottom)
                << "text pixel (" << x << ", " << y << ")";
            text = textPixels == 1 ? juce::Rectangle<int> (x, y, 1, 1)
                                   : text.getUnion (juce::Rectangle<int> (x, y, 1, 1));
        }
    EXPECT_GT (textPixels, 30);
    EXPECT_GE (text.getHeight(), 7) << text.toString();
    EXPECT_GE (text.getWidth(), 35) << text.toString();
}

TEST (SpectrumCanvas, MeterFillIsTheReductionOverTwentyFourDecibelsOfTheWidth)
{
    const auto fill = meterBackground.overlaidWith (meterFill);

    const struct
    {
        float reductionDb;
        int probeX;
        bool filled;
    } cases[] {
        { -3.0f, 200, false },
        { 0.0f, 200, false },
        { 0.9f * 24.0f / 1100.0f, 25, false }, // a fill of 0.9 px is not drawn at all
        { 6.0f, 298, true },                   // 24 + 1100 / 4 = 299
        { 6.0f, 300, false },
        { 23.0f, 1070, true },
        { 23.0f, 1080, false },
        { 30.0f, 1122, true },
    };

    for (const auto& c : cases)
    {
        SpectrumCanvas canvas;
        canvas.snapshot = cornerSnapshot();
        canvas.averageReductionDb = c.reductionDb;
        const auto image = paintCanvas (canvas);

        EXPECT_TRUE (pixelIs (image, c.probeX, meterRow, c.filled ? fill : meterBackground, 2))
            << c.reductionDb << " dB";

        // The fill starts on the outline's column whenever it is drawn at all.
        const auto anyFill = c.reductionDb > 1.0f;
        const auto outline = anyFill ? meterOutline.overlaidWith (meterFill) : meterOutline;
        EXPECT_TRUE (pixelIs (image, 24, meterRow, outline, 2)) << c.reductionDb << " dB";
    }
}

TEST (SpectrumCanvas, PeakMarkerSitsAtTheHeldPeakAndStopsAtTheRightEdge)
{
    const struct
    {
        float peakDb;
        std::vector<int> markerColumns;
        std::vector<int> clearColumns;
    } cases[] {
        { 0.0f, {}, { 22, 23, 24, 25, 26 } },
        { -5.0f, {}, { 22, 23, 24, 25, 26 } },
        { 12.0f, { 573, 574 }, { 571, 576 } }, // centre 24 + 550
        { 30.0f, { 1123, 1124 }, { 1121, 1126 } },
    };

    for (const auto& c : cases)
    {
        SpectrumCanvas canvas;
        canvas.snapshot = cornerSnapshot();
        canvas.peakHoldDb = c.peakDb;
        canvas.peakTimeSeconds = nowSeconds() + 60.0; // no decay during this paint
        const auto image = paintCanvas (canvas);

        for (const int x : c.markerColumns)
            EXPECT_TRUE (pixelIs (image, x, meterRow, peakMarker)) << c.peakDb << " dB";

        for (const int x : c.clearColumns)
            EXPECT_NE (image.getPixelAt (x, meterRow), peakMarker) << c.peakDb << " dB, column " << x;
    }
}

TEST (SpectrumCanvas, HeldPeakDecaysPerPaintOnlyAfterOneAndAHalfSeconds)
{
    SpectrumCanvas canvas;
    canvas.snapshot = cornerSnapshot();
    canvas.peakHoldDb = 12.0f;

    // A first paint loads the fonts, which can take a while in an instrumented build; the peak
    // time lies in the future for it, so it cannot decay.
    canvas.peakTimeSeconds = nowSeconds() + 60.0;
    paintCanvas (canvas);

    // Raised half a second ago: a full second from the 1.5 s at which the decay starts.
    canvas.peakTimeSeconds = nowSeconds() - 0.5;
    paintCanvas (canvas);
    EXPECT_EQ (canvas.peakHoldDb.load(), 12.0f);

    canvas.peakTimeSeconds = nowSeconds() - 2.0;
    const auto firstDecay = paintCanvas (canvas);
    EXPECT_EQ (canvas.peakHoldDb.load(), 12.0f * 0.995f);

    // The marker shows the peak as read before the decay: centred on 574, not 571.3.
    EXPECT_TRUE (pixelIs (firstDecay, 574, meterRow, peakMarker));

    paintCanvas (canvas);
    EXPECT_EQ (canvas.peakHoldDb.load(), 12.0f * 0.995f * 0.995f);
}

// Relative luminance of an opaque colour, from its sRGB channels.
double relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };

    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TEST (SpectrumCanvas, ReadoutStandsFourAndAHalfToOneFromWhatLiesBehindIt)
{
    const auto fill = meterBackground.overlaidWith (meterFill);

    enum Behind
    {
        emptyBar,
        meterFillBehind,
        peakMarkerBehind,
        numKinds
    };
    const char* const kindNames[] { "the empty bar", "the fill", "the peak marker" };

    const struct
    {
        const char* label;
        float reductionDb, peakDb;
        std::vector<Behind> kinds;
    } cases[] {
        { "no reduction", 0.0f, 0.0f, { emptyBar } },
        { "fill under the whole readout", 12.0f, 0.0f, { meterFillBehind } },
        { "full scale", 30.0f, 0.0f, { meterFillBehind } },
        { "fill ending inside the readout", 0.8f, 0.0f, { emptyBar, meterFillBehind } }, // edge at x 60.7
        { "peak marker under the G", 0.0f, 0.15f, { emptyBar, peakMarkerBehind } },      // x 29.4 to 32.4
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SpectrumCanvas canvas;
        canvas.snapshot = cornerSnapshot();
        canvas.averageReductionDb = c.reductionDb;
        canvas.peakHoldDb = c.peakDb;
        canvas.peakTimeSeconds = nowSeconds() + 60.0;
        const auto image = paintCanvas (canvas);

        // What lies behind a column of the readout: the bar's second row, above the glyphs.
        // Columns that the fill's or the marker's edge covers in part are neither, and skipped.
        int textPixels[numKinds] {};
        double strongest[numKinds] {};

        for (int x = 28; x < 116; ++x)
        {
            const auto behind = image.getPixelAt (x, 480);
            Behind kind;

            if (behind == meterBackground)
                kind = emptyBar;
            else if (colourNear (behind, fill, 2))
                kind = meterFillBehind;
            else if (behind == peakMarker)
                kind = peakMarkerBehind;
            else
                continue;

            for (int y = 481; y < 497; ++y)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (colourNear (pixel, behind, 2))
                    continue;

                const auto ratio = contrastRatio (pixel, behind);
                ++textPixels[kind];
                strongest[kind] = std::max (strongest[kind], ratio);
            }
        }

        // The text's colour as painted is that of its most covered pixels, the ones that stand
        // furthest from what lies behind; the anti-aliased edges are fainter by nature.
        for (const auto kind : c.kinds)
        {
            SCOPED_TRACE (kindNames[kind]);
            EXPECT_GT (textPixels[kind], 0) << "no text over it";
            EXPECT_GE (strongest[kind], 4.5) << "of " << textPixels[kind] << " text pixels";
        }
    }
}

TEST (SpectrumCanvas, TinyComponentCollapsesOntoTheEdges)
{
    // 40 × 100: zero width, so no level line; the frequency lines all fall on column 24, down to
    // the bottom edge at 62, above the labels.
    SpectrumCanvas canvas;
    const auto image = paintCanvas (canvas, 40, 100);

    for (int y = 18; y < 62; ++y)
        EXPECT_TRUE (pixelIs (image, 24, y, grid)) << "row " << y;

    for (int y = 0; y < 62; ++y)
        for (const int x : { 10, 30 })
            EXPECT_TRUE (pixelIs (image, x, y, background)) << x << ", " << y;

    // 40 × 50 with a snapshot, a meter value and a peak: nothing fails, and the peak marker
    // still straddles the collapsed left edge, on the bar from row 36.
    canvas.snapshot = cornerSnapshot();
    canvas.averageReductionDb = 10.0f;
    canvas.peakHoldDb = 10.0f;
    canvas.peakTimeSeconds = nowSeconds() + 60.0;
    const auto collapsed = paintCanvas (canvas, 40, 50);
    EXPECT_TRUE (pixelIs (collapsed, 23, 40, peakMarker));
    EXPECT_TRUE (pixelIs (collapsed, 24, 40, peakMarker));
}

} // namespace
} // namespace tolvanet
