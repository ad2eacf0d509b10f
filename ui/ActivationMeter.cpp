#include "ui/ActivationMeter.h"

#include "ui/StudioLookAndFeel.h"

#include <cmath>
#include <tuple>

namespace tvp::ui
{

void ActivationMeter::setState (float levelDb, float newThresholdDb, bool isOpen, bool withVoiceActivation)
{
    if (levelDb > smoothedDb)
        smoothedDb = levelDb;
    else
        smoothedDb += (levelDb - smoothedDb) * 0.35f;
    thresholdDb = newThresholdDb;
    open = isOpen;
    voiceActivation = withVoiceActivation;
    // Fed on every tick: a level change far below one pixel (measured against what was
    // last drawn) is not redrawn.
    if (std::abs (smoothedDb - drawnDb) < 0.05f
        && std::make_tuple (thresholdDb, open, voiceActivation) == std::make_tuple (drawnThresholdDb, drawnOpen, drawnVoiceActivation))
        return;
    drawnDb = smoothedDb;
    std::tie (drawnThresholdDb, drawnOpen, drawnVoiceActivation) = std::make_tuple (thresholdDb, open, voiceActivation);
    repaint();
}

void ActivationMeter::setThresholdFromX (float x)
{
    const float right = (float) std::max (getWidth() - 4, 0) + 2.0f;
    if (right <= 2.0f)
        return;   // no scale to point at

    const float xc = juce::jlimit (2.0f, right, x);
    const float t = (xc - 2.0f) * 80.0f / (right - 2.0f) - 80.0f;
    thresholdDb = std::round (2.0f * t) / 2.0f;   // std::round: halves away from zero

    if (onThresholdChange)
        onThresholdChange (thresholdDb);
    repaint();
}

void ActivationMeter::mouseDown (const juce::MouseEvent& event)
{
    setThresholdFromX (event.position.x);
}

void ActivationMeter::mouseDrag (const juce::MouseEvent& event)
{
    setThresholdFromX (event.position.x);
}

void ActivationMeter::mouseUp (const juce::MouseEvent&)
{
    if (onThresholdCommit)
        onThresholdCommit();
}

void ActivationMeter::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float L = (float) std::max (W - 4, 0);
    if (L <= 0.0f)
        return;   // nothing to scale against

    auto xOf = [L] (float v) { return (juce::jlimit (-80.0f, 0.0f, v) + 80.0f) * L / 80.0f + 2.0f; };
    const float B = (float) std::max (std::max (H - 16, 0) - 14, 0);

    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (2.0f, 8.0f, L, B, 6.0f);

    const float xt = xOf (thresholdDb);
    g.setColour (juce::Colour (Palette::error).withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle (2.0f, 8.0f, std::max (xt - 2.0f, 0.0f), B, 6.0f);

    const float xl = std::max (xOf (smoothedDb), 4.0f);
    if (! voiceActivation)
        g.setColour (juce::Colour (Palette::muted));
    else if (open)
        g.setColour (juce::Colour (Palette::good));
    else
        g.setColour (juce::Colour (Palette::warning).withAlpha ((juce::uint8) 0xa6));
    g.fillRoundedRectangle (2.0f, 11.0f, xl - 2.0f, std::max (B - 6.0f, 0.0f), 4.0f);

    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (xt - 2.0f, 3.0f, 4.0f, B + 10.0f, 2.0f);
    // The handle stays whole inside the meter: at the top edge and at both ends of the
    // scale it would otherwise be cut off.
    const float handleX = juce::jlimit (0.0f, std::max ((float) W - 14.0f, 0.0f), xt - 7.0f);
    g.setColour (juce::Colour (Palette::accent));
    g.fillEllipse (handleX, 0.0f, 14.0f, 14.0f);

    g.setColour (juce::Colour (Palette::muted));
    g.setFont (makeFont (11.0f, false));
    for (int v = -80; v <= 0; v += 10)
    {
        // an end label that would stick out is moved inside and set against that edge
        const int wanted = (int) xOf ((float) v) - 16;
        const int labelX = juce::jlimit (0, std::max (W - 32, 0), wanted);
        const auto justification = labelX > wanted ? juce::Justification::centredLeft
                                 : labelX < wanted ? juce::Justification::centredRight
                                                   : juce::Justification::centred;
        g.drawText (juce::String (v), labelX, (int) (B + 8.0f) + 2, std::min (32, W), 12, justification, true);
    }

    juce::String state;
    if (! voiceActivation)
        state = juce::String::fromUTF8 ("Sprachaktivierung aus – Mikro immer offen");
    else if (open)
        state = "MIKRO OFFEN";
    else
        state = "stumm (unter Schwelle)";

    // The text sits on a plate of the background colour: the level bar runs under it
    // and would swallow it (white on green).
    const auto font = makeFont (12.0f, true);
    const auto text = state + juce::String::fromUTF8 ("   ·   Schwelle ") + juce::String (thresholdDb, 1) + " dB";
    const auto area = juce::Rectangle<float> (12.0f, 8.0f, std::max (L - 20.0f, 0.0f), B);
    const float plateWidth = std::min (area.getWidth() + 8.0f, juce::GlyphArrangement::getStringWidth (font, text) + 16.0f);
    const auto plate = juce::Rectangle<float> (area.getRight() + 8.0f - plateWidth, 13.0f, plateWidth, std::max (B - 10.0f, 0.0f));
    g.setColour (juce::Colour (Palette::background).withAlpha (0.88f));
    g.fillRoundedRectangle (plate, 4.0f);
    g.setColour (juce::Colour (Palette::text));
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centredRight, true);
}

} // namespace tvp::ui
