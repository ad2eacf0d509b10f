#pragma once

#include "app/AppState.h"
#include "ui/ControlBindings.h"
#include "ui/Section.h"
#include "ui/SpectrumAnalyser.h"
#include "ui/WheelGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tvp::ui
{

// The frame every page shares: a vertically scrolling content laid out for the
// current width, the page's control bindings (re-read on every parameter change,
// shown or hidden), its spectrum analyser and the way to ask for another page.
class Page : public juce::Component, public AppState::Listener
{
public:
    explicit Page (AppState& appState);
    ~Page() override;

    // Called every 33 ms while this page is the one showing.
    virtual void tick() {}
    // False for a page with nothing live to show: while it is the current page, the
    // main component's timer runs only at the pace of its header.
    virtual bool wantsTicks() const { return true; }
    // After the bound controls were re-read, and each time the page is shown.
    virtual void refresh() {}
    // Places the page's children inside `content` for that width; returns the height
    // they need. Must not touch the bounds of `content` itself.
    virtual int layoutContent (int width) = 0;

    void resized() override;

    void paramsChanged() override;
    void audioSetupChanged() override {}
    void uiModeChanged() override {}

    // The page's scrolling view; it tells the wheel guard each time the wheel scrolled it.
    class ScrollView : public juce::Viewport
    {
    public:
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        std::function<void()> onWheelScrolled;
    };

    std::function<void (int pageIndex)> onNavigate;
    AppState* appState;
    ControlBindings bindings;
    ScrollView viewport;
    juce::Component content;
    WheelGuard wheelGuard { content };
    SpectrumAnalyser analyser;

private:
    JUCE_DECLARE_NON_COPYABLE (Page)
};

// Flows section cards into columns of the content and returns the content height.
// Columns <= 0 chooses: two above 1150 px, else one. Each card goes to the top of the
// shortest column (the leftmost on a tie), with 20 px margins and 16 px gaps.
int layoutSectionGrid (const std::vector<Section*>& sections, int width, int top = 0, int columns = 0);

} // namespace tvp::ui
