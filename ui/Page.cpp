/*
 * Implements the shared page frame: the constructor puts `content` into a scroll view that scrolls
 * only vertically and registers the page with the app state. A parameter change re-syncs the
 * bindings and then calls refresh. resized sizes `content` from the subclass's layoutContent,
 * which can use layoutSectionGrid to flow section cards into columns.
 */
#include "ui/Page.h"

namespace tvp::ui
{

Page::Page (AppState& state)
    : appState (&state), bindings (state, this)
{
    addAndMakeVisible (viewport);
    // False: the viewport does not own `content`, which is a member of the page.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);   // never a horizontal bar, nor sideways scrolling
    viewport.setScrollBarThickness (10);
    viewport.onWheelScrolled = [this] { wheelGuard.pageScrolled(); };
    appState->addListener (this);
}

Page::~Page()
{
    appState->removeListener (this);
}

void Page::resized()
{
    viewport.setBounds (getLocalBounds());
    // The bar's width is kept free whether it shows or not, so the layout does not
    // jump when the content grows past the visible height.
    const int width = std::max (600, viewport.getWidth() - viewport.getScrollBarThickness());
    // Children are laid out for the new width before `content` takes it, e.g. a 900 px viewport
    // with a 10 px bar gives 890.
    const int needed = layoutContent (width);
    // At least the viewport's height, so a short page still fills the view.
    content.setSize (width, std::max (needed, viewport.getHeight()));
}

void Page::ScrollView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.eventComponent != this)
        return;
    // When the viewport cannot scroll, the base class takes the event; only a real scroll is
    // reported to the wheel guard.
    if (! useMouseWheelMoveIfNeeded (e, wheel))
        juce::Component::mouseWheelMove (e, wheel);
    else if (onWheelScrolled)
        onWheelScrolled();
}

void Page::paramsChanged()
{
    // Bindings first, so refresh sees controls already showing the new values.
    bindings.syncAll();
    refresh();
}

//==============================================================================
int layoutSectionGrid (const std::vector<Section*>& sections, int width, int top, int columns)
{
    if (columns < 1)
        columns = width > 1150 ? 2 : 1;

    // At 1200 px with two columns: (1200 - 32 - 24) / 2 = 572 px each, so column 1 starts at 20 +
    // 588 = 608.
    const int columnWidth = (width - columns * 16 - 24) / columns;
    std::vector<int> bottoms (static_cast<size_t> (columns), top);

    for (auto* section : sections)
    {
        const auto shortest = std::min_element (bottoms.begin(), bottoms.end());
        const int column = static_cast<int> (shortest - bottoms.begin());
        const int height = section->preferredHeight (columnWidth);
        section->setBounds (20 + column * (columnWidth + 16), *shortest, columnWidth, height);
        *shortest += height + 16;
    }

    // Includes the 16 px gap after each column's last card; with no sections this is `top`.
    return *std::max_element (bottoms.begin(), bottoms.end());
}

} // namespace tvp::ui
