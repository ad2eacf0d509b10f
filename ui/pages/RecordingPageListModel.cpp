/*
 * Draws one row per take file: the name on the left, the modification time and size on the right,
 * and an accent tint when the row is selected. Selection changes go to the onSelect callback. The
 * RecordingPage helpers order take files newest first, either by file modification time or by a
 * time function the caller passes in.
 */
#include "ui/pages/RecordingPage.h"

#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tvp::ui
{

int RecordingPage::ListModel::getNumRows()
{
    return takes.size();
}

void RecordingPage::ListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows outside 0..size-1 draw nothing, so a row index left over from a longer list never reads
    // past the array.
    if (! juce::isPositiveAndBelow (row, takes.size()))
        return;
    const auto& file = takes.getReference (row);

    if (selected)
    {
        // An alpha of 0x40 gives about a quarter-opacity accent over the row.
        g.setColour (juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0x40));
        g.fillRect (0, 0, width, height);
    }

    g.setFont (makeFont (14.0f, false));
    g.setColour (juce::Colour (Palette::text));
    // The name column runs from x = 12 and is width - 200 wide, clamped at 0; at width 700 that is
    // 500 px.
    g.drawText (file.getFileNameWithoutExtension().replace ("_bearbeitet", ""), 12, 0, std::max (0, width - 200), height,
                juce::Justification::centredLeft, true);

    // The date and time are shown without seconds and not in 24-hour form, followed by JUCE's
    // readable size text.
    const auto details = file.getLastModificationTime().toString (true, true, false, false)
                         + juce::String::fromUTF8 ("  ·  ") + juce::File::descriptionOfSizeInBytes (file.getSize());
    g.setColour (juce::Colour (Palette::textDim));
    g.drawText (details, width - 260, 0, 250, height, juce::Justification::centredRight, true);
}

void RecordingPage::ListModel::selectedRowsChanged (int lastRowSelected)
{
    // onSelect may be empty, so it is checked first; the row index is passed on exactly as the
    // list box reports it.
    if (onSelect)
        onSelect (lastRowSelected);
}

juce::int64 RecordingPage::modificationTime (const juce::File& file)
{
    return file.getLastModificationTime().toMilliseconds();
}

bool RecordingPage::newerTakeFirst (const juce::File& a, const juce::File& b)
{
    // Equal times compare false both ways, so this stays a strict weak ordering.
    return modificationTime (a) > modificationTime (b);
}

void RecordingPage::sortNewestFirst (juce::Array<juce::File>& takes, const TimeOfFile& timeOf)
{
    // Each file is paired with its time, so timeOf runs once per file rather than on every
    // comparison. std::sort is not stable, so takes with equal times may come out in any order.
    std::vector<std::pair<juce::int64, juce::File>> timed;
    timed.reserve ((size_t) takes.size());
    for (const auto& file : takes)
        timed.emplace_back (timeOf (file), file);

    std::sort (timed.begin(), timed.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    // clearQuick keeps the array's storage while the files are added back in sorted order.
    takes.clearQuick();
    for (auto& entry : timed)
        takes.add (std::move (entry.second));
}

} // namespace tvp::ui
