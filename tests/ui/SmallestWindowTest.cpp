// Everything the pages say can be read in the window at its smallest size (1020 x 680):
// no text cut or squeezed, nothing lying on anything else, with a voice on the
// microphone so that the live texts are there too. Screenshots at both sizes.
#include "ui/MainComponent.h"
#include "ui/pages/DashboardPage.h"
#include "LayoutCheck.h"
#include "PageTestFixture.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{
using namespace test;

// The check itself: a text fits at its full width or not at all, ligatures or not.
TEST (TextFit, WholeTextsOnlyAtTheirFullWidth)
{
    struct Case { const char* text; bool bold; int lines; };
    for (const auto& c : { Case { "Rauschunterdr.", false, 1 }, Case { "Speichern unter ...", true, 1 },
                           Case { "Brummfilter und Klickfilter", false, 1 },
                           Case { "Sprachaktivierung: unter der Schwelle ist das Mikro komplett stumm", false, 2 } })
    {
        const auto font = makeFont (13.0f, c.bold);
        const auto text = juce::String::fromUTF8 (c.text);
        const int width = (int) std::ceil (juce::GlyphArrangement::getStringWidth (font, text) / (float) c.lines) + 1;
        const int height = (int) std::ceil (font.getHeight() * (float) c.lines) + 1;
        if (c.lines == 1)
            EXPECT_TRUE (textFits (text, font, { 0, 0, width, height }, 1)) << c.text;
        EXPECT_TRUE (textFits (text, font, { 0, 0, width * 2, height }, c.lines)) << c.text;
        EXPECT_FALSE (textFits (text, font, { 0, 0, width - 8, height }, 1)) << c.text << ": cut or squeezed";
        EXPECT_FALSE (textFits (text, font, { 0, 0, width * c.lines - 8, (int) font.getHeight() + 1 }, 1)) << c.text;
    }
}

class SmallestWindow : public PageFixture
{
protected:
    // A moment of the program's life: voice on the microphone, the current page and
    // the header ticking as the timer would on screen.
    void live (MainComponent& main, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            speak (6);
            main.pages[main.currentPage]->tick();
            main.timerCallback();
        }
    }
};

TEST_F (SmallestWindow, EveryPageCanBeReadWhole)
{
    startWithDevices();
    MainComponent main (*state, nullptr, nullptr, nullptr);
    state->setUiMode (2);   // every page in the sidebar
    for (const auto& size : { juce::Point<int> (1020, 680), juce::Point<int> (1320, 860) })
    {
        main.setSize (size.x, size.y);
        for (int index = 0; index < MainComponent::numPages; ++index)
        {
            main.showPage (index);
            live (main, 12);
            auto& page = *main.pages[index];
            for (const auto& fault : layoutFaults (page.content))
                ADD_FAILURE() << MainComponent::pageTitle (index) << " at " << size.x << " x " << size.y << ": " << fault;
        }
        for (const auto& fault : layoutFaults (main))
            ADD_FAILURE() << "window at " << size.x << " x " << size.y << ": " << fault;
    }
}

// The dashboard's lower half, where the activation meter and the knobs are, while the
// voice holds the microphone open; and the dynamics page with the gate at work.
TEST_F (SmallestWindow, ScreenshotsOfTheChangedPlacesAtBothSizes)
{
    startWithDevices();
    MainComponent main (*state, nullptr, nullptr, nullptr);
    state->setUiMode (2);
    for (const auto& size : { juce::Point<int> (1020, 680), juce::Point<int> (1320, 860) })
    {
        const auto suffix = juce::String ("-") + juce::String (size.x) + ".png";
        main.setSize (size.x, size.y);
        main.showPage (0);
        live (main, 30);
        auto& dashboard = dynamic_cast<DashboardPage&> (*main.pages[0]);
        writePng (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "smallest-dashboard-top" + suffix);
        dashboard.viewport.setViewPosition (0, dashboard.activationMeter.getY() - 120);
        writePng (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "smallest-dashboard-lower" + suffix);
        dashboard.viewport.setViewPosition (0, 0);

        for (const int index : { 4, 7 })   // dynamics, presets
        {
            main.showPage (index);
            live (main, 12);
            writePng (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f),
                      "smallest-page" + juce::String (index) + suffix);
        }
    }
}

} // namespace
} // namespace tvp::ui
