/*
 * Paints each preset as a row with its name, its description and a "Werk" or "Eigenes" tag; the
 * name is bold and in the accent colour when it matches currentName. Selection changes and
 * double-clicks are passed on to the page's callbacks when those are set.
 */
#include "ui/pages/PresetsPage.h"

#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

int PresetsPage::Model::getNumRows()
{
    return presets.size();
}

void PresetsPage::Model::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Calls for rows past the end of presets paint nothing.
    if (! juce::isPositiveAndBelow (row, presets.size()))
        return;
    const auto& preset = presets.getReference (row);

    if (selected)
    {
        g.setColour (juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0x40));
        g.fillRect (0, 0, width, height);
    }

    const bool current = preset.name == currentName;
    g.setColour (juce::Colour (current ? Palette::accent : Palette::text));
    g.setFont (makeFont (15.0f, current));
    // The name's width stops 120 px short of the right edge, leaving room for the 88 px tag drawn
    // at width - 100.
    g.drawText (preset.name, 14, 4, std::max (0, width - 120), 20, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::textDim));
    g.setFont (makeFont (12.0f, false));
    g.drawText (preset.description, 14, 24, std::max (0, width - 28), 16, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (preset.isFactory ? Palette::muted : Palette::info));
    g.drawText (preset.isFactory ? "Werk" : "Eigenes", width - 100, 4, 88, 20, juce::Justification::centredRight, true);
}

void PresetsPage::Model::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick (row);
}

void PresetsPage::Model::selectedRowsChanged (int lastRowSelected)
{
    if (onSelect)
        onSelect (lastRowSelected);
}

} // namespace tvp::ui
