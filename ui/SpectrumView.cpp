/*
 * Maps frequencies logarithmically over 20 Hz to 20 kHz and levels linearly in dB onto a plot
 * rectangle, and uses those mappings to draw a labelled grid and spectrum curves.
 * makeSpectrumCurvePath walks the plot in 2 px steps, turns each step's frequency span into a bin
 * range and takes that range's loudest bin, so narrow peaks survive where many bins share a step.
 * SpectrumView paints its analyser's spectra this way on a −90 to 0 dB scale, the unprocessed one
 * only while showRaw is set.
 */
#include "ui/SpectrumView.h"

#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace tvp::ui
{

namespace
{
const double logSpan = std::log (1000.0);   // 20 Hz .. 20 kHz
}

float frequencyToX (double hz, juce::Rectangle<float> plot) noexcept
{
    const double f = std::clamp (hz, 20.0, 20000.0);
    // E.g. 632 Hz on a 300 px plot: ln(31.6) / ln(1000) ≈ 0.5, so about 150 px in.
    return plot.getX() + (float) (plot.getWidth() * std::log (f / 20.0) / logSpan);
}

double xToFrequency (float x, juce::Rectangle<float> plot) noexcept
{
    // A zero, negative or NaN width maps everything to 20 Hz rather than dividing by it.
    if (! (plot.getWidth() > 0.0f))
        return 20.0;
    const double t = std::clamp ((double) (x - plot.getX()) / plot.getWidth(), 0.0, 1.0);
    // The inverse of frequencyToX; the clamped t keeps the result within 20 Hz to 20 kHz.
    return 20.0 * std::pow (1000.0, t);
}

float levelToY (float db, juce::Rectangle<float> plot, float minDb, float maxDb) noexcept
{
    if (! (maxDb > minDb))
        return plot.getBottom();
    const float v = std::clamp (db, minDb, maxDb);
    // E.g. −45 dB on a −90 to 0 scale lands halfway up the plot.
    return plot.getBottom() - plot.getHeight() * (v - minDb) / (maxDb - minDb);
}

void drawSpectrumGrid (juce::Graphics& g, juce::Rectangle<float> plot, float minDb, float maxDb, float stepDb)
{
    g.setFont (makeFont (10.0f, false));
    const auto x = plot.getX(), y = plot.getY(), w = plot.getWidth(), h = plot.getHeight();

    for (int hz : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        // Cut to a whole pixel, so the 1 px line stays sharp.
        const int px = (int) frequencyToX (hz, plot);
        g.setColour (juce::Colour (Palette::outline).withAlpha ((juce::uint8) 0x99));
        g.fillRect (juce::Rectangle<float> ((float) px, y, 1.0f, h));
        g.setColour (juce::Colour (Palette::muted));
        // 10000 becomes "10k", while 500 stays "500".
        const auto label = hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
        g.drawText (label, px - 20, (int) (y + h) + 1, 40, 12, juce::Justification::centred, false);
    }

    // A step that is not positive would never reach maxDb and loop forever.
    if (! (stepDb > 0.0f) || ! (maxDb > minDb))
        return;
    for (int k = 0;; ++k)
    {
        const float v = minDb + (float) k * stepDb;
        // The 0.01 margin keeps the top line despite float rounding: −90 to 0 in 15 dB steps draws
        // seven lines.
        if (v > maxDb + 0.01f)
            break;
        const int py = (int) levelToY (v, plot, minDb, maxDb);
        g.setColour (v == 0.0f ? juce::Colour (Palette::outline).brighter (0.2f)
                               : juce::Colour (Palette::outline).withAlpha ((juce::uint8) 0x73));
        g.fillRect (juce::Rectangle<float> (x, (float) py, w, 1.0f));
        g.setColour (juce::Colour (Palette::muted));
        // The labels sit in the margin left of the plot.
        g.drawText (juce::String ((int) v), (int) x - 34, py - 6, 30, 12, juce::Justification::centredRight, false);
    }
}

juce::Path makeSpectrumCurvePath (const std::vector<float>& spectrumDb, double binHz,
                                  juce::Rectangle<float> plot, float minDb, float maxDb)
{
    juce::Path path;
    const int last = (int) spectrumDb.size() - 1;
    // a plot without area has no frequency axis to walk along
    if (last < 1 || ! (binHz > 0.0) || ! (plot.getWidth() > 0.0f) || ! (plot.getHeight() > 0.0f))
        return path;

    // Reserves room for the points the loop adds, so the path does not grow while it is built.
    path.preallocateSpace (3 * ((int) plot.getWidth() / 2 + 2));
    const int width = (int) plot.getWidth();
    for (int i = 0; i <= width; i += 2)
    {
        const float px = plot.getX() + (float) i;
        // Bin 0 is never read. At 48 kHz a bin is about 11.7 Hz, so 20 Hz starts at bin 1.
        const int lo = std::clamp ((int) (xToFrequency (px, plot) / binHz), 1, last);
        // hi is never below lo, so each step reads at least one bin; high up, a 2 px step spans
        // many bins.
        const int hi = std::clamp ((int) (xToFrequency (px + 2.0f, plot) / binHz), lo, last);
        // Below any level a spectrum holds, so the max always takes a real bin.
        float level = -200.0f;
        for (int b = lo; b <= hi; ++b)
            level = std::max (level, spectrumDb[(size_t) b]);

        const float py = levelToY (level, plot, minDb, maxDb);
        if (i == 0)
            path.startNewSubPath (px, py);
        else
            path.lineTo (px, py);
    }
    return path;
}

void drawSpectrumCurve (juce::Graphics& g, const std::vector<float>& spectrumDb, double binHz,
                        juce::Rectangle<float> plot, float minDb, float maxDb,
                        juce::Colour colour, bool fill)
{
    const auto path = makeSpectrumCurvePath (spectrumDb, binHz, plot, minDb, maxDb);
    if (path.isEmpty())
        return;

    if (fill)
    {
        auto area = path;
        // Closes the area along the plot's bottom edge, so the fill covers everything under the
        // curve.
        area.lineTo (plot.getRight(), plot.getBottom());
        area.lineTo (plot.getX(), plot.getBottom());
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0x59), plot.getX(), plot.getY(),
                                                 colour.withAlpha ((juce::uint8) 0x05), plot.getX(), plot.getBottom(),
                                                 false));
        g.fillPath (area);
    }

    g.setColour (colour);
    // Butt ends keep the stroke from reaching past its first and last points.
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void SpectrumView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 8.0f);

    // 36 px each side and 10 px at the top; below the plot stays room for the frequency labels.
    const juce::Rectangle<float> plot (36.0f, 10.0f, (float) std::max (W - 72, 0),
                                       (float) std::max (std::max (H - 20, 0) - 14, 0));
    drawSpectrumGrid (g, plot, -90.0f, 0.0f, 15.0f);

    if (analyser != nullptr)
    {
        // E.g. 48000 / 4096 ≈ 11.7 Hz per bin.
        const double binHz = analyser->sampleRate / SpectrumAnalyser::size;
        if (showRaw)
            drawSpectrumCurve (g, analyser->raw, binHz, plot, -90.0f, 0.0f, juce::Colour (Palette::muted), false);
        // Drawn last, so the processed curve lies over the original one.
        drawSpectrumCurve (g, analyser->processed, binHz, plot, -90.0f, 0.0f, juce::Colour (Palette::accent), true);
    }

    g.setFont (makeFont (11.0f, false));
    // The right edge of the plot; the legends are placed leftwards from it.
    const int r = (int) (plot.getWidth() + 36.0f);
    g.setColour (juce::Colour (Palette::accent));
    g.drawText ("bearbeitet", r - 150, 12, 70, 14, juce::Justification::centredRight, false);
    if (showRaw)
    {
        g.setColour (juce::Colour (Palette::muted));
        g.drawText ("original", r - 70, 12, 66, 14, juce::Justification::centredRight, false);
    }
}

} // namespace tvp::ui
