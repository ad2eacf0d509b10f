/*
 * Draws the compressor's input/output curve on a square -60..0 dB plot. It shows a grid every 12
 * dB, the unity diagonal, the curve sampled every 0.5 dB with make-up added, a 1 px threshold line
 * and a dot for the current level. The plot is the largest square left after reserving 48 px of
 * width and 32 px of height.
 */
#include "ui/CompCurveView.h"

#include "engine/dsp/Compressor.h"
#include "ui/StudioLookAndFeel.h"

#include <algorithm>

namespace tvp::ui
{

juce::Rectangle<float> CompCurveView::plotArea() const noexcept
{
    // For a 300 x 200 component, ch is 168 and cw is 252, giving a 168 px square at x 66, y 10.
    const float ch = (float) std::max (std::max (getHeight() - 20, 0) - 12, 0);
    const float cw = (float) std::max (getWidth() - 48, 0);
    const float s = std::min (ch, cw);
    return { 24.0f + (cw - s) / 2.0f, 10.0f + (ch - s) / 2.0f, s, s };
}

void CompCurveView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);

    const auto plot = plotArea();
    const float s = plot.getWidth(), x0 = plot.getX(), y0 = plot.getY();
    const float right = plot.getRight(), bottom = plot.getBottom();
    if (s <= 0.0f)
        return;   // no room for a plot: the background alone

    auto X = [&] (float v) { return x0 + s * (v + 60.0f) / 60.0f; };
    // Output is clamped to -60..0 dB, so a curve lifted above 0 dB by make-up runs along the
    // plot's top edge instead of leaving it.
    auto Y = [&] (float v) { return bottom - s * (std::clamp (v, -60.0f, 0.0f) + 60.0f) / 60.0f; };

    g.setColour (juce::Colour (Palette::outline).withAlpha ((juce::uint8) 0x99));
    for (float v = -60.0f; v <= 0.0f; v += 12.0f)
    {
        g.drawLine (X (v), y0, X (v), bottom, 0.6f);
        g.drawLine (x0, Y (v), right, Y (v), 0.6f);
    }

    g.setColour (juce::Colour (Palette::muted));
    g.drawLine (x0, bottom, right, y0, 1.0f);

    // With autoMakeup set, the gain comes from autoMakeupDb for the same parameters; otherwise
    // makeupDb is used. In both cases it is added to every point of the curve.
    const float makeup = params.autoMakeup ? autoMakeupDb (params) : params.makeupDb;
    auto curve = [&] (float v) { return compressorCurveDb (v, params.thresholdDb, params.ratio, params.kneeDb) + makeup; };

    juce::Path path;
    // 121 points: -60 dB to 0 dB in 0.5 dB steps.
    for (int i = 0; i <= 120; ++i)
    {
        const float v = -60.0f + 0.5f * (float) i;
        if (i == 0)
            path.startNewSubPath (X (v), Y (curve (v)));
        else
            path.lineTo (X (v), Y (curve (v)));
    }
    g.setColour (juce::Colour (params.enabled ? Palette::accent : Palette::muted));
    g.strokePath (path, juce::PathStrokeType (2.0f));

    g.setColour (juce::Colour (Palette::warning).withAlpha ((juce::uint8) 0x99));
    // X is truncated to a whole pixel, so the 1 px wide line covers a single pixel column.
    g.fillRect (juce::Rectangle<float> ((float) (int) X (params.thresholdDb), y0, 1.0f, s));

    if (levelDb > -60.0f)
    {
        // a level above 0 dB stays on the plot's right edge
        const float x = std::clamp (X (levelDb), x0, right);
        g.setColour (juce::Colours::white);
        // The dot sits on the curve at the input level, so its height already includes the make-up
        // gain.
        g.fillEllipse (x - 4.0f, Y (curve (levelDb)) - 4.0f, 8.0f, 8.0f);
    }

    g.setColour (juce::Colour (Palette::muted));
    g.setFont (makeFont (10.0f, false));
    g.drawText ("Eingang (dB)", juce::Rectangle<float> (x0, bottom + 1.0f, s, 12.0f), juce::Justification::centred, false);
}

} // namespace tvp::ui
