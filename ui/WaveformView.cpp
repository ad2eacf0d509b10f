/*
 * Shows two audio tracks, A above B, each reduced to one min/max pair per column, with the active
 * track coloured, a selection band and a white play line. setTracks builds both overviews with
 * makeOverview and clears the selection and play position. paint lays everything out inside an 8
 * px margin. positionAt maps an x coordinate to a fraction 0 .. 1 of that inner width. mouseDown
 * uses it to report a click through onPositionClicked and to set the drag anchor, and mouseDrag
 * uses it to stretch the selection from that anchor.
 */
#include "ui/WaveformView.h"

#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <cstdint>

namespace tvp::ui
{

namespace
{
// Draws one track: a faint centre line, one vertical bar per overview column spanning its min to
// max (±1 reaches the track's top and bottom edges), and the label at the top left.
void drawTrack (juce::Graphics& g, juce::Rectangle<float> area, const WaveformView::Overview& overview,
                juce::Colour colour, const juce::String& label)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float cy = y + h / 2.0f;
    if (w > 0.0f)
    {
        g.setColour (juce::Colour (Palette::outline).withAlpha ((juce::uint8) 0x66));
        g.fillRect (juce::Rectangle<float> (x, (float) (int) cy, w, 1.0f));

        // a track without width has no columns to put the samples in
        g.setColour (colour);
        const auto count = (float) overview.size();
        for (size_t i = 0; i < overview.size(); ++i)
        {
            // Column x is snapped to a whole pixel. An empty overview runs no loop, so count is
            // never divided by zero.
            const float px = (float) (int) ((float) i * w / count + x);
            const float top = cy - h * overview[i].second / 2.0f;
            // The extra pixel gives a column with equal min and max a 1 px mark instead of
            // nothing.
            const float bottom = cy - h * overview[i].first / 2.0f + 1.0f;
            if (bottom > top)
                g.fillRect (juce::Rectangle<float> (px, top, 1.0f, bottom - top));
        }
    }

    g.setColour (juce::Colour (Palette::textDim));
    g.setFont (makeFont (11.0f, true));
    g.drawText (label, (int) (x + 4.0f), (int) (y + 4.0f), std::max ((int) w - 8, 0), std::max ((int) h - 8, 0),
                juce::Justification::topLeft, true);
}
} // namespace

WaveformView::WaveformView()
    : overviewA (columns), overviewB (columns)
{
}

WaveformView::Overview WaveformView::makeOverview (const std::vector<float>& samples)
{
    // Pairs start at 0, so every column's min is at most 0 and its max at least 0, and its bar
    // always touches the centre line.
    Overview overview ((size_t) columns, { 0.0f, 0.0f });
    const auto n = (std::int64_t) samples.size();
    if (n == 0)
        return overview;

    for (std::int64_t i = 0; i < columns; ++i)
    {
        // Each column reads at least one sample, so a short clip repeats samples: with n = 3 and
        // six columns, column 1 spans j = 0, end = 1. The 64-bit products keep i * n from
        // overflowing on long clips.
        const std::int64_t j = std::min (i * n / columns, n - 1);
        const std::int64_t end = std::min (std::max (n * (i + 1) / columns, j + 1), n);
        auto& [lo, hi] = overview[(size_t) i];
        for (std::int64_t k = j; k < end; ++k)
        {
            lo = std::min (lo, samples[(size_t) k]);
            hi = std::max (hi, samples[(size_t) k]);
        }
    }
    return overview;
}

void WaveformView::setTracks (const std::vector<float>& a, const std::vector<float>& b)
{
    overviewA = makeOverview (a);
    overviewB = makeOverview (b);
    // New audio invalidates the old selection and play position.
    selectionStart = selectionEnd = 0.0;
    playPosition = 0.0;
    repaint();
}

void WaveformView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // e and d are the inner width and height after an 8 px margin on each side, clamped at zero.
    const int e = std::max (W - 16, 0), d = std::max (H - 16, 0);
    const float half = (float) d / 2.0f;

    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 8.0f);

    // Each track takes half of the inner height less 4 px. The active one is coloured, info for A
    // and accent for B, and the other is muted.
    drawTrack (g, { 8.0f, 10.0f, (float) e, std::max (half - 4.0f, 0.0f) }, overviewA,
               juce::Colour (activeTrack == 0 ? Palette::info : Palette::muted), "A  Original");
    drawTrack (g, { 8.0f, half + 10.0f, (float) e, std::max ((float) d - half - 4.0f, 0.0f) }, overviewB,
               juce::Colour (activeTrack == 1 ? Palette::accent : Palette::muted), "B  Bearbeitet");

    // Selection fractions map back to pixels as fraction × e + 8, the inverse of positionAt. An
    // empty selection draws nothing.
    if (selectionStart != selectionEnd && H > 16)
    {
        const auto x1 = (float) (selectionStart * e + 8.0), x2 = (float) (selectionEnd * e + 8.0);
        g.setColour (juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0x26));
        g.fillRect (juce::Rectangle<float> (std::min (x1, x2), 8.0f, std::abs (x2 - x1), (float) (H - 16)));
    }

    if (H > 12)
    {
        g.setColour (juce::Colours::white);
        g.fillRect ((int) (playPosition * e + 8.0), 6, 1, H - 12);
    }
}

double WaveformView::positionAt (float x) const noexcept
{
    // A view without inner width puts every click at 0. Otherwise x is taken relative to the 8 px
    // margin and clamped, so clicks in the margins give 0 or 1.
    const int e = getWidth() - 16;
    if (e <= 0)
        return 0.0;
    return std::clamp ((double) (x - 8.0f) / e, 0.0, 1.0);
}

void WaveformView::mouseDown (const juce::MouseEvent& event)
{
    const double p = positionAt (event.position.x);
    anchor = p;
    // A click starts afresh: the selection is cleared and the anchor set, so a following drag
    // selects between the anchor and the pointer in either direction.
    selectionStart = selectionEnd = 0.0;
    if (onPositionClicked)
        onPositionClicked (p);
    repaint();
}

void WaveformView::mouseDrag (const juce::MouseEvent& event)
{
    const double p = positionAt (event.position.x);
    selectionStart = std::min (p, anchor);
    selectionEnd = std::max (p, anchor);
    repaint();
}

} // namespace tvp::ui
