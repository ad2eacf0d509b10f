/*
 * Sizes the buttons first and then places them left to right. If every button fits at maxWidth,
 * each gets maxWidth. Otherwise each gets its text width plus 24 px, capped at maxWidth, and the
 * leftover is dealt out in rounds. If even the text widths do not fit, every button gets an equal
 * share.
 */
#include "ui/ButtonRow.h"

#include <algorithm>
#include <numeric>

namespace tvp::ui
{

void layoutButtonRow (juce::Rectangle<int> row, const std::vector<juce::TextButton*>& buttons, int maxWidth, int gap)
{
    if (buttons.empty())
        return;
    const int count = (int) buttons.size();
    // free is the row width minus the gaps, never negative: three buttons with a 10 px gap in a
    // 300 px row leave 280.
    const int free = std::max (0, row.getWidth() - gap * (count - 1));

    std::vector<int> widths (buttons.size(), maxWidth);
    if (free < maxWidth * count)
    {
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            auto* b = buttons[i];
            const auto font = b->getLookAndFeel().getTextButtonFont (*b, row.getHeight());
            widths[i] = std::min (maxWidth, juce::GlyphArrangement::getStringWidthInt (font, b->getButtonText()) + 24);
        }
        const int needed = std::accumulate (widths.begin(), widths.end(), 0);
        if (needed <= free)
        {
            // share what is left, without growing any button beyond maxWidth
            int left = free - needed;
            for (int round = 0; round < count && left > 0; ++round)
            {
                int growing = 0;
                for (int w : widths)
                    growing += w < maxWidth ? 1 : 0;
                if (growing == 0)
                    break;
                // Each round gives at least 1 px, so a remainder smaller than the number of
                // growing buttons still goes out. With left = 2 and three buttons growing, the
                // first two get 1 px each.
                const int share = std::max (1, left / growing);
                for (auto& w : widths)
                {
                    const int add = std::min ({ share, maxWidth - w, left });
                    w += add;
                    left -= add;
                }
            }
        }
        else
        {
            std::fill (widths.begin(), widths.end(), free / count);
        }
    }

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // A button never reaches past what remains of the row, so any excess width shrinks the
        // last buttons, down to zero width.
        buttons[i]->setBounds (row.removeFromLeft (std::min (row.getWidth(), widths[i])));
        row.removeFromLeft (std::min (row.getWidth(), gap));
    }
}

} // namespace tvp::ui
