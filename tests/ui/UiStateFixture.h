// A user interface on a real AppState: temporary home, engine on virtual devices.
#pragma once

#include "app/AppStateFixture.h"
#include "support/MessageLoop.h"
#include "ui/Page.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui::test
{

// A page with a few bound controls, counting its refreshes and ticks.
class ProbePage : public Page
{
public:
    explicit ProbePage (AppState& state) : Page (state)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &gain, &mute, &channel })
            content.addAndMakeVisible (c);
        gain.setRange (-60.0, 60.0, 0.0);   // wider than the parameter's own range
        channel.addItemList ({ "Mittelwert", "Links", "Rechts" }, 1);
    }

    void tick() override { ++ticks; }
    void refresh() override
    {
        ++refreshes;
        gainAtRefresh = gain.getValue();
    }
    int layoutContent (int width) override
    {
        lastLayoutWidth = width;
        gain.setBounds (20, 20, 200, 30);
        return neededHeight;
    }

    juce::Slider gain;
    juce::ToggleButton mute { "Stumm" };
    juce::ComboBox channel;
    int ticks = 0, refreshes = 0, lastLayoutWidth = -1, neededHeight = 400;
    double gainAtRefresh = 0.0;
};

// A click as the user makes it: the button handles it from the message loop.
inline void click (juce::Button& button)
{
    button.triggerClick();
    tvp::test::flushMessageLoop();
}

class UiState : public tvp::test::AppStateFixture
{
protected:
    void SetUp() override { makeState(); }
};

} // namespace tvp::ui::test
