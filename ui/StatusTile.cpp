/*
 * Draws a status card (a coloured dot, a dim title and a bold value of up to two lines) and keeps
 * the value and dot colour that setValue last stored, repainting only when either changes.
 */
#include "ui/StatusTile.h"

#include "ui/Section.h"
#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

StatusTile::StatusTile (const juce::String& titleText)
    : title (titleText), colour (Palette::muted)
{
}

void StatusTile::setValue (const juce::String& text, juce::Colour newColour)
{
    // An unchanged text and colour return here without a repaint, so calling this on every tick
    // costs almost nothing.
    if (text == value && newColour == colour)
        return;
    value = text;
    colour = newColour;
    repaint();
}

void StatusTile::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    paintCard (g, w, h, 8.0f);

    g.setColour (colour);
    g.fillEllipse (12.0f, 14.0f, 8.0f, 8.0f);

    g.setColour (juce::Colour (Palette::textDim));
    g.setFont (makeFont (12.0f, false));
    g.drawText (title, 28, 8, std::max (0, w - 36), 18, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (makeFont (14.5f, true));
    // The value may wrap onto two lines and is squeezed sideways to at most 0.8 of its width
    // before being cut.
    g.drawFittedText (value, 12, 28, std::max (0, w - 20), std::max (0, h - 32), juce::Justification::topLeft, 2, 0.8f);
}

} // namespace tvp::ui
