/*
 * An interactive EQ graph that draws a grid, an optional analyser spectrum, the summed response of
 * all bands, and one numbered handle per band at its frequency and gain. Mouse input edits
 * AppState::params through edit, which calls updateParams with editOrigin and repaints. A press
 * selects the nearest handle within 14 px and starts a drag; the right button opens the band menu
 * instead. A drag sets frequency and gain, and the release reports through onChange. A
 * double-click toggles a band, and the wheel scales the selected band's Q. selectedBand links
 * drawing, dragging and the wheel.
 */
#include "ui/EqCurveEditor.h"

#include "engine/dsp/Biquad.h"
#include "ui/SpectrumView.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/WheelGuard.h"

#include <algorithm>
#include <cmath>

namespace tvp::ui
{

namespace
{
constexpr float minGainDb = -18.0f, maxGainDb = 18.0f;
constexpr float hitRadius = 14.0f;

// Types 0 to 2 have a gain. For the other types the handle sits on the 0 dB line and drags leave
// gainDb alone.
bool hasGain (int type) noexcept { return type >= 0 && type <= 2; }   // bell and shelves

bool isBand (int band) noexcept { return band >= 0 && band < EqParams::numBands; }

bool hasArea (juce::Rectangle<float> plot) noexcept
{
    return plot.getWidth() > 0.0f && plot.getHeight() > 0.0f;
}
} // namespace

juce::StringArray eqFilterTypeNames()
{
    return { "Glocke (Bell)", "Low-Shelf", "High-Shelf", "Hochpass", "Tiefpass", "Bandpass", "Kerbfilter (Notch)" };
}

EqCurveEditor::EqCurveEditor (AppState& state, SpectrumAnalyser* spectrum)
    : appState (&state), analyser (spectrum)
{
}

EqCurveEditor::~EqCurveEditor() = default;

juce::Rectangle<float> EqCurveEditor::plotArea() const noexcept
{
    // Margins are 36 px left and right, 12 px at the top and 26 px at the bottom: a 600 x 300
    // editor gets a 528 x 262 plot.
    const int pw = std::max (getWidth() - 72, 0);
    const int ph = std::max (std::max (getHeight() - 24, 0) - 14, 0);
    return { 36.0f, 12.0f, (float) pw, (float) ph };
}

juce::Point<float> EqCurveEditor::handlePosition (int band) const
{
    const auto plot = plotArea();
    const auto& b = appState->params.eq.bands[(size_t) band];
    return { frequencyToX (b.freq, plot), levelToY (hasGain (b.type) ? b.gainDb : 0.0f, plot, minGainDb, maxGainDb) };
}

int EqCurveEditor::bandAtPoint (juce::Point<float> point) const
{
    if (! hasArea (plotArea()))
        return -1;

    int best = -1;
    // Only handles closer than 14 px qualify. Of those the nearest wins, and on a tie the lower
    // band number, because the comparison is strict.
    float bestDistance = hitRadius;
    for (int b = 0; b < (int) appState->params.eq.bands.size(); ++b)
    {
        const float distance = handlePosition (b).getDistanceFrom (point);
        if (distance < bestDistance)
        {
            best = b;
            bestDistance = distance;
        }
    }
    return best;
}

juce::PopupMenu EqCurveEditor::makeBandMenu (int band) const
{
    const auto& b = appState->params.eq.bands[(size_t) band];
    juce::PopupMenu menu;
    const auto types = eqFilterTypeNames();
    // Menu ids are type + 1, so id 0 stays free for a dismissed menu; 100 and 101 are the two
    // extra actions.
    for (int t = 0; t < types.size(); ++t)
        menu.addItem (t + 1, types[t], true, b.type == t);
    menu.addSeparator();
    menu.addItem (100, b.enabled ? "Band ausschalten" : "Band einschalten");
    menu.addItem (101, juce::String::fromUTF8 ("Band auf 0 dB zurücksetzen"));
    return menu;
}

void EqCurveEditor::applyMenuResult (int band, int result)
{
    if (result <= 0)
        return;   // dismissed

    edit ([band, result] (ChainParams& p)
    {
        auto& b = p.eq.bands[(size_t) band];
        // Choosing a filter type also switches the band on.
        if (result >= 1 && result <= 7)
        {
            b.enabled = true;
            b.type = result - 1;
        }
        else if (result == 100)
            b.enabled = ! b.enabled;
        else if (result == 101)
            b.gainDb = 0.0f;
    });
    if (onChange)
        onChange();
}

void EqCurveEditor::showBandMenu (int band)
{
    // The SafePointer drops the result if the editor was deleted while the menu was open.
    makeBandMenu (band).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                       [safe = juce::Component::SafePointer<EqCurveEditor> (this), band] (int result)
                                       {
                                           if (safe != nullptr)
                                               safe->applyMenuResult (band, result);
                                       });
}

juce::Path EqCurveEditor::makeResponsePath() const
{
    juce::Path path;
    const auto plot = plotArea();
    if (! hasArea (plot))
        return path;

    const auto& eq = appState->params.eq;
    const int width = (int) plot.getWidth();
    // Room for one point every 2 px across the plot.
    path.preallocateSpace (3 * (width / 2 + 2));
    for (int i = 0; i <= width; i += 2)
    {
        const float x = plot.getX() + (float) i;
        // The response is always evaluated at 48 kHz, whatever rate the audio runs at.
        const double db = eqMagnitudeDb (eq, xToFrequency (x, plot), 48000.0);
        const float y = levelToY ((float) db, plot, minGainDb, maxGainDb);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

void EqCurveEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);

    const auto plot = plotArea();
    drawSpectrumGrid (g, plot, minGainDb, maxGainDb, 6.0f);

    // Bins are sampleRate / size apart, and the spectrum uses its own -90..0 dB scale, independent
    // of the ±18 dB gain scale.
    if (showSpectrum && analyser != nullptr)
        drawSpectrumCurve (g, analyser->processed, analyser->sampleRate / SpectrumAnalyser::size, plot, -90.0f, 0.0f,
                           juce::Colour (Palette::info).withAlpha ((juce::uint8) 0x59), true);

    const auto response = makeResponsePath();
    if (! response.isEmpty())
    {
        g.setColour (juce::Colour (appState->params.eq.enabled ? Palette::accent : Palette::muted));
        g.strokePath (response, juce::PathStrokeType (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Handles are skipped on a collapsed plot, where their positions would be meaningless.
    if (hasArea (plot))
        drawHandles (g);
}

void EqCurveEditor::drawHandles (juce::Graphics& g) const
{
    g.setFont (makeFont (10.0f, true));
    const auto& bands = appState->params.eq.bands;
    for (int b = 0; b < (int) bands.size(); ++b)
    {
        const bool selected = b == selectedBand, on = bands[(size_t) b].enabled;
        const float r = selected ? 10.0f : 8.0f;
        const auto centre = handlePosition (b);
        const juce::Rectangle<float> circle (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);

        g.setColour (on ? juce::Colour (selected ? Palette::accent : Palette::info).withAlpha ((juce::uint8) 0xd9)
                        : juce::Colour (Palette::card));
        g.fillEllipse (circle);

        if (selected)
            g.setColour (juce::Colours::white);
        else
            g.setColour (juce::Colour (on ? Palette::info : Palette::muted));
        g.drawEllipse (circle, selected ? 2.0f : 1.2f);

        g.setColour (on ? juce::Colours::white : juce::Colour (Palette::textDim));
        g.drawText (juce::String (b + 1), circle, juce::Justification::centred, false);
    }
}

void EqCurveEditor::edit (const std::function<void (ChainParams&)>& mutator)
{
    appState->updateParams (mutator, editOrigin);
    repaint();
}

void EqCurveEditor::mouseDown (const juce::MouseEvent& event)
{
    const int b = bandAtPoint (event.position);
    // A press away from every handle starts no drag and leaves selectedBand as it was.
    dragging = b >= 0;
    if (b >= 0)
    {
        selectedBand = b;
        if (onBandSelected)
            onBandSelected (b);
        if (event.mods.isRightButtonDown())
        {
            // A right press only opens the menu; no drag follows it.
            dragging = false;
            showBandMenu (b);
        }
    }
    repaint();
}

void EqCurveEditor::mouseDrag (const juce::MouseEvent& event)
{
    const auto plot = plotArea();
    // Nothing is edited for a drag that did not start on a handle, for a collapsed plot or without
    // a valid selected band.
    if (! dragging || ! hasArea (plot) || ! isBand (selectedBand))
        return;

    const float f = (float) std::round (xToFrequency (event.position.x, plot));
    // This maps y linearly, with the plot's bottom edge at -18 dB and its top at +18 dB, so a
    // point halfway down gives 0 dB.
    const float gain = (event.position.y - plot.getBottom()) * (maxGainDb - minGainDb) / (plot.getY() - plot.getBottom())
                       + minGainDb;
    // The gain is rounded to 0.1 dB after clamping, so 3.46 becomes 3.5; the frequency above is
    // rounded to whole hertz.
    const float gainDb = std::round (std::clamp (gain, minGainDb, maxGainDb) * 10.0f) / 10.0f;
    const int band = selectedBand;
    edit ([band, f, gainDb] (ChainParams& p)
    {
        auto& b = p.eq.bands[(size_t) band];
        // Dragging a switched-off band switches it back on.
        b.enabled = true;
        b.freq = f;
        if (hasGain (b.type))
            b.gainDb = gainDb;
    });
}

void EqCurveEditor::mouseUp (const juce::MouseEvent&)
{
    // onChange fires once per drag, on release, not on every move.
    if (dragging && onChange)
        onChange();
    dragging = false;
}

void EqCurveEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    const int b = bandAtPoint (event.position);
    if (b < 0)
        return;
    // The toggle applies to the band under the mouse, not to selectedBand, and the double-click
    // does not change the selection.
    edit ([b] (ChainParams& p) { p.eq.bands[(size_t) b].enabled = ! p.eq.bands[(size_t) b].enabled; });
    if (onChange)
        onChange();
}

// The wheel shapes the selected band wherever the mouse is, once the page lets it have
// the wheel; until then it scrolls the page.
void EqCurveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! wheelMayTurn (*this))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    const int band = selectedBand;
    if (! isBand (band))
        return;
    // A deltaY of 0.25 gives a factor of 1.15, so Q 1.0 becomes 1.15; a negative delta shrinks Q,
    // and the result always stays within 0.1..18.
    const float factor = 1.0f + 0.6f * wheel.deltaY;
    edit ([band, factor] (ChainParams& p)
    {
        auto& q = p.eq.bands[(size_t) band].q;
        q = std::clamp (q * factor, 0.1f, 18.0f);
    });
    if (onChange)
        onChange();
}

} // namespace tvp::ui
