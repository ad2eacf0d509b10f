/*
 * Checks the base page frame with a probe page. It builds a viewport that scrolls the content only
 * vertically and registers as a listener on the shared state for the page's lifetime. Its content
 * width is at least 600 px and its height is at least the view's. After a parameter or mute change
 * it re-reads bound controls before refreshing, even while hidden. The same file tests the card
 * grid, which puts each card in the currently shortest column, and the preferred height each card
 * derives from its description, top and side components and item rows.
 */
#include "ui/Page.h"
#include "UiStateFixture.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

using PageFrame = test::UiState;

TEST_F (PageFrame, StartsEmptyAndListening)
{
    // The count is taken before the page exists so both the page's registration and its removal
    // can be measured.
    const auto listenersBefore = state->listeners.size();
    {
        test::ProbePage page (*state);
        EXPECT_EQ (page.onNavigate, nullptr);
        EXPECT_EQ (page.appState, state.get());
        EXPECT_EQ (page.bindings.appState, state.get());
        EXPECT_TRUE (page.bindings.syncs.empty());
        EXPECT_EQ (page.viewport.getViewedComponent(), &page.content);
        EXPECT_EQ (page.viewport.getParentComponent(), &page);
        EXPECT_TRUE (page.viewport.isVisible());
        EXPECT_EQ (page.getNumChildComponents(), 1) << "the viewport is the page's only direct child";
        EXPECT_EQ (page.viewport.getScrollBarThickness(), 10);
        EXPECT_TRUE (page.analyser.raw.empty());
        EXPECT_EQ (page.analyser.sampleRate, 48000.0);
        EXPECT_EQ (state->listeners.size(), listenersBefore + 1);
    }
    EXPECT_EQ (state->listeners.size(), listenersBefore) << "a page leaves the listeners with its end";
    // Notifying after the page is gone shows that no listener for it is left behind.
    state->setMuted (true);   // would reach a destroyed page otherwise
}

TEST_F (PageFrame, ContentIsAtLeast600WideAndAtLeastAsTallAsTheView)
{
    struct Case { int pageWidth, pageHeight, needed; int contentWidth, contentHeight; };
    // Content width is the page width less the 10 px scroll bar, but never under 600: 1083 gives
    // 1073, 609 gives 600 and 611 gives 601. Content height is the larger of the needed height and
    // the page height.
    const Case cases[] {
        { 1083, 803, 400, 1073, 803 },   // short content fills the view
        { 1083, 803, 2000, 1073, 2000 },
        { 609, 500, 300, 600, 500 },     // narrow page: cut off at the right, never squeezed
        { 300, 200, 900, 600, 900 },
        { 610, 500, 300, 600, 500 },
        { 611, 500, 300, 601, 500 },
    };
    for (const auto& c : cases)
    {
        test::ProbePage page (*state);
        page.neededHeight = c.needed;
        page.setSize (c.pageWidth, c.pageHeight);
        EXPECT_EQ (page.viewport.getBounds(), juce::Rectangle<int> (0, 0, c.pageWidth, c.pageHeight));
        EXPECT_EQ (page.lastLayoutWidth, c.contentWidth) << c.pageWidth;
        EXPECT_EQ (page.content.getWidth(), c.contentWidth) << c.pageWidth;
        EXPECT_EQ (page.content.getHeight(), c.contentHeight) << c.pageWidth << " x " << c.pageHeight;
    }
}

TEST_F (PageFrame, ScrollsOnlyVerticallyAndKeepsItsPositionOnRelayout)
{
    test::ProbePage page (*state);
    page.neededHeight = 2000;
    page.setSize (800, 400);
    page.viewport.setViewPosition (0, 500);
    EXPECT_EQ (page.content.getY(), -500);
    EXPECT_TRUE (page.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (page.viewport.isHorizontalScrollBarShown());

    // The 600 px minimum content is wider than this 400 px view, yet no horizontal bar appears;
    // the overflow is cut off.
    page.setSize (400, 400);   // content 600 wide in a 400 wide view
    EXPECT_FALSE (page.viewport.isHorizontalScrollBarShown());
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &page.viewport, &page.viewport, now, { 10.0f, 10.0f }, now, 0, false);
    // A purely sideways wheel movement must leave x at 0.
    page.viewport.mouseWheelMove (event, { -1.0f, 0.0f, false, false, false });
    EXPECT_EQ (page.content.getX(), 0) << "the wheel does not scroll sideways";
    page.viewport.mouseWheelMove (event, { 0.0f, -1.0f, false, false, false });
    EXPECT_LT (page.content.getY(), -500) << "but it scrolls down";
    page.viewport.setViewPosition (0, 500);

    page.neededHeight = 2100;
    // Re-laying out with a taller content must not reset the scroll position of 500.
    page.resized();
    EXPECT_EQ (page.content.getY(), -500) << "the content keeps its place";
    EXPECT_EQ (page.content.getHeight(), 2100);
}

TEST_F (PageFrame, ParameterChangesSyncTheControlsThenRefresh)
{
    test::ProbePage page (*state);
    // The accessor returns a reference into the parameters, so the binding can both read the value
    // into the slider and write it back.
    page.bindings.bindSlider (page.gain, [] (ChainParams& p) -> float& { return p.input.gainDb; });
    test::ProbePage unbound (*state);

    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 7.0f; });
    EXPECT_EQ (page.refreshes, 1);
    // The bound slider is updated before refresh runs, so refresh already sees 7.
    EXPECT_DOUBLE_EQ (page.gainAtRefresh, 7.0) << "refresh sees the re-read controls";
    EXPECT_EQ (unbound.refreshes, 1) << "a page without bindings still refreshes";

    // A hidden page still counts a refresh when the state is muted.
    page.setVisible (false);   // hidden pages stay current
    state->setMuted (true);
    EXPECT_EQ (page.refreshes, 2);
    EXPECT_EQ (unbound.refreshes, 2);

    // A UI-mode change does not trigger the base refresh.
    state->setUiMode (2);      // the base ignores the other notifications
    EXPECT_EQ (page.refreshes, 2);
}

//==============================================================================
struct GridCase
{
    const char* name;
    int width, top, columns;
    std::vector<int> heights;               // 52 without description, 90 with
    std::vector<juce::Rectangle<int>> expected;
    int result;
};

std::unique_ptr<Section> sectionOfHeight (int height)
{
    // A description makes the card 90 px tall instead of 52, which the grid cases rely on.
    return std::make_unique<Section> ("Karte", height == 90 ? "Beschreibung" : "", false);
}

TEST (SectionGrid, FlowsCardsIntoTheShortestColumn)
{
    // The margin is 20 px on each side and the gap between columns and cards is 16 px. Up to 1150
    // px there is one column, 1110 wide; from 1151 px there are two, (1151 - 56) / 2 = 547 wide.
    // Each card goes to the column whose bottom is highest, the left one on a tie. The result is
    // the tallest column's bottom plus 16, or just top when there are no cards. With three columns
    // at 1000 px each is (1000 - 72) / 3 = 309 wide.
    const GridCase cases[] {
        { "1150 px: one column", 1150, 0, 0, { 52, 90 }, { { 20, 0, 1110, 52 }, { 20, 68, 1110, 90 } }, 174 },
        { "1151 px: two columns", 1151, 0, 0, { 52, 90 }, { { 20, 0, 547, 52 }, { 583, 0, 547, 90 } }, 106 },
        { "shortest column wins", 1200, 10, 0, { 52, 90, 52, 52 },
          { { 20, 10, 572, 52 }, { 608, 10, 572, 90 }, { 20, 78, 572, 52 }, { 608, 116, 572, 52 } }, 184 },
        { "tie goes left", 1200, 0, 0, { 90, 90, 52 },
          { { 20, 0, 572, 90 }, { 608, 0, 572, 90 }, { 20, 106, 572, 52 } }, 174 },
        { "one column forced", 2000, 0, 1, { 52, 52 }, { { 20, 0, 1960, 52 }, { 20, 68, 1960, 52 } }, 136 },
        { "three columns asked for", 1000, 0, 3, { 52, 52, 52 },
          { { 20, 0, 309, 52 }, { 345, 0, 309, 52 }, { 670, 0, 309, 52 } }, 68 },
        { "empty list", 1400, 33, 0, {}, {}, 33 },
    };
    for (const auto& c : cases)
    {
        std::vector<std::unique_ptr<Section>> owned;
        std::vector<Section*> sections;
        for (int h : c.heights)
        {
            owned.push_back (sectionOfHeight (h));
            sections.push_back (owned.back().get());
        }
        EXPECT_EQ (layoutSectionGrid (sections, c.width, c.top, c.columns), c.result) << c.name;
        // Each card must land exactly at its expected position and size.
        for (size_t i = 0; i < sections.size(); ++i)
            EXPECT_EQ (sections[i]->getBounds(), c.expected[i]) << c.name << ", card " << i;
    }
}

TEST (SectionGrid, CardHeightsFollowTheirContent)
{
    juce::Component first, second, third, side, top;
    struct Case
    {
        const char* name;
        bool description;
        int topHeight, sideWidth;
        std::vector<int> items;
        int width, height;
    };
    // The bare card is 52 px tall, and a description makes it 90. Each row of items adds 100 px,
    // so three 160 px items wrap into two rows in 500 px. A top component adds its height plus 8,
    // and a narrow card still gives each item its own row.
    const Case cases[] {
        { "bare", false, 0, 0, {}, 500, 52 },
        { "with description", true, 0, 0, {}, 500, 90 },
        { "top component", false, 100, 0, {}, 500, 160 },
        { "three 150 px items fit one row", false, 0, 0, { 150, 150, 150 }, 500, 152 },
        { "three 160 px items wrap", false, 0, 0, { 160, 160, 160 }, 500, 252 },
        { "side component, one row", false, 0, 300, { 100 }, 800, 172 },
        { "side component, no items", true, 0, 300, {}, 800, 210 },
        { "side component, two rows", false, 0, 300, { 200, 200, 200 }, 800, 252 },
        { "narrow: at least 100 px per row", false, 0, 0, { 100, 100 }, 50, 252 },
        { "everything", true, 60, 200, { 120, 120 }, 700, 60 + 8 + 120 + 90 },
    };
    for (const auto& c : cases)
    {
        Section section ("Karte", c.description ? "Text" : "", false);
        juce::Component* items[] { &first, &second, &third };
        for (size_t i = 0; i < c.items.size(); ++i)
            section.addItem (items[i], c.items[i]);
        section.topHeight = c.topHeight;
        if (c.topHeight > 0)
            section.topComponent = &top;
        if (c.sideWidth > 0)
        {
            section.sideComponent = &side;
            section.sideWidth = c.sideWidth;
        }
        EXPECT_EQ (section.preferredHeight (c.width), c.height) << c.name;

        // the grid gives a card the height it asks for at its column's width
        std::vector<Section*> one { &section };
        // One column with 20 px margins gives the card exactly c.width, so its height must match
        // preferredHeight at that width.
        layoutSectionGrid (one, c.width + 40, 0, 1);
        EXPECT_EQ (section.getHeight(), c.height) << c.name;
        // The shared item components are detached so the next case's card can add them again.
        for (auto* item : items)
            section.removeChildComponent (item);
    }
}

TEST (SectionGrid, SectionWithToggleShowsIt)
{
    // The third constructor argument decides whether the card shows and owns its enable toggle.
    Section plain ("Gate", "", false), toggled ("Gate", "", true);
    EXPECT_FALSE (plain.enableToggle.isVisible());
    EXPECT_EQ (plain.enableToggle.getParentComponent(), nullptr);
    EXPECT_TRUE (toggled.enableToggle.isVisible());
    EXPECT_EQ (toggled.enableToggle.getParentComponent(), &toggled);
    EXPECT_EQ (toggled.enableToggle.getButtonText(), "Aktiv");
}

} // namespace
} // namespace tvp::ui
