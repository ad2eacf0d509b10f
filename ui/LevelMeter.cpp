#include "ui/LevelMeter.h"

#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
constexpr float scaleWidth = 24.0f;   // the dB labels right of a level bar

float proportionOf (float db, float range) { return juce::jlimit (0.0f, 1.0f, (db + range) / range); }
} // namespace

LevelMeter::LevelMeter (const juce::String& captionText, int meterKind)
    : caption (captionText), kind (meterKind)
{
}

void LevelMeter::setLevels (float newLevelDb, float maxDb)
{
    if (newLevelDb > levelDb)
        levelDb = newLevelDb;
    else
        levelDb += (newLevelDb - levelDb) * 0.3f;

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (maxDb >= heldDb || now - holdTimeMs > 1500.0)
    {
        heldDb = maxDb;
        holdTimeMs = now;
    }

    if (maxDb >= -0.1f)
        clipped = true;

    repaintIfMoved();
}

void LevelMeter::setReduction (float db)
{
    if (db < reductionDb)
        reductionDb = db;
    else
        reductionDb += (db - reductionDb) * 0.35f;
    repaintIfMoved();
}

void LevelMeter::repaintIfMoved()
{
    // Pages feed the meter on every tick. A change far below one pixel (a twentieth of
    // a dB) is not redrawn; it is measured against what was last drawn, so small steps
    // still add up to a redraw.
    // The reduction is also written with one decimal, which must never lag.
    constexpr float unseen = 0.05f;
    if (std::abs (levelDb - drawnLevelDb) < unseen && std::abs (heldDb - drawnHeldDb) < unseen
        && std::abs (reductionDb - drawnReductionDb) < unseen
        && std::round (reductionDb * 10.0f) == std::round (drawnReductionDb * 10.0f) && clipped == drawnClipped)
        return;
    drawnLevelDb = levelDb;
    drawnHeldDb = heldDb;
    drawnReductionDb = reductionDb;
    drawnClipped = clipped;
    repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    clipped = false;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    // A meter this narrow has no room for a bar; drawing it would only produce slivers
    // and gradients of zero length.
    if (W <= 4 || H <= 0)
        return;

    int barHeight = H;
    if (caption.isNotEmpty())
    {
        const int k = std::min (H, 16);
        g.setColour (juce::Colour (Palette::textDim));
        g.setFont (makeFont (11.0f, false));
        // narrowed rather than cut: "Absenkung" under a 44 px meter
        g.drawFittedText (caption, 0, H - k, W, k, juce::Justification::centred, 1, 0.75f);
        barHeight = H - k;
    }

    const bool levelKind = kind == 0;
    const bool withScale = levelKind && W >= 44;

    float pad = W > 30 ? (float) (W - 18) / 2.0f : 2.0f;
    float x = pad;
    const float w = std::max ((float) W - 2.0f * pad, 0.0f);
    // The scale needs its labels' width right of the bar: on a narrow meter the bar
    // moves left (never closer than 2 px to the edge) so the labels stay inside.
    if (withScale)
        x = std::max (2.0f, std::min (x, (float) W - 2.0f - scaleWidth - w));

    float y = 2.0f;
    float h = std::max ((float) barHeight - 4.0f, 0.0f);
    if (levelKind)
    {
        const float t = std::min (h, 8.0f);
        y += t;
        h -= t;
    }
    if (h <= 0.0f || w <= 0.0f)
        return;

    if (! levelKind)
    {
        // The value has a row of its own under the bar: over a full bar it could not be read.
        const float valueRow = h > 28.0f ? 14.0f : 0.0f;
        h -= valueRow;
        g.setColour (juce::Colour (Palette::background));
        g.fillRoundedRectangle (x, y, w, h, 3.0f);
        const float r = juce::jlimit (0.0f, 1.0f, reductionDb / -24.0f);
        g.setColour (juce::Colour (Palette::orange));
        g.fillRoundedRectangle (x, y, w, h * r, 3.0f);

        g.setColour (juce::Colour (Palette::textDim));
        g.setFont (makeFont (10.0f, false));
        // a reduction too small to show reads 0.0, not -0.0
        const float shown = reductionDb > -0.05f ? 0.0f : reductionDb;
        g.drawText (juce::String (shown, 1), juce::Rectangle<float> (0.0f, y + h, (float) W, valueRow),
                    juce::Justification::centred, true);
        return;
    }

    const float bottom = y + h;
    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (x, y, w, h, 3.0f);

    const float p = proportionOf (levelDb, 60.0f);
    juce::ColourGradient gradient (juce::Colour (Palette::error), x, y, juce::Colour (Palette::good), x, bottom, false);
    gradient.addColour (0.12, juce::Colour (Palette::warning));
    gradient.addColour (0.30, juce::Colour (Palette::good));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (x, bottom - h * p, w, h * p, 3.0f);

    const float q = proportionOf (heldDb, 60.0f);
    g.setColour (juce::Colour (Palette::text).withAlpha ((juce::uint8) 0xcc));
    g.fillRect (x, bottom - h * q - 1.0f, w, 2.0f);

    g.setColour (juce::Colour (clipped ? Palette::error : Palette::outline));
    g.fillRoundedRectangle (x, 0.0f, w, 6.0f, 2.0f);

    if (withScale)
    {
        g.setColour (juce::Colour (Palette::muted));
        g.setFont (makeFont (9.0f, false));
        const int labelX = (int) (x + w) + 2;
        const int labelWidth = std::min ((int) scaleWidth, W - labelX);
        for (int db : { 0, -6, -12, -24, -36, -48 })
        {
            const int labelY = (int) (bottom - h * proportionOf ((float) db, 60.0f)) - 6;
            g.drawText (juce::String (db), labelX, labelY, labelWidth, 12, juce::Justification::centredLeft, true);
        }
    }
}

} // namespace tvp::ui
