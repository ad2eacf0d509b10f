#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>

namespace tvp::ui
{

// Keeps a scrolling page from turning what passes under the pointer. A control that
// changes a setting with the wheel asks mayTakeWheel first: it may once it has the
// keyboard focus, or once the pointer has rested for restMs, that is neither moved on
// the screen nor had the page scroll under it. So a wheel gesture that began as a page
// scroll keeps scrolling the page, as in browsers and audio programs.
class WheelGuard : private juce::MouseListener
{
public:
    static constexpr double restMs = 300.0;

    // Watches the pointer over `area` and everything inside it; `area` must outlive this.
    explicit WheelGuard (juce::Component& area);
    ~WheelGuard() override;

    bool mayTakeWheel (const juce::Component& control) const;
    // The page has just scrolled by the wheel.
    void pageScrolled();

    // Milliseconds on any steady scale; tests set their own.
    std::function<double()> now = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void notePointer (const juce::MouseEvent&);

    juce::Component& area;
    juce::Point<float> lastPointer { std::numeric_limits<float>::lowest(), 0.0f };
    double lastMovedMs = std::numeric_limits<double>::lowest();
    double lastScrolledMs = std::numeric_limits<double>::lowest();

    JUCE_DECLARE_NON_COPYABLE (WheelGuard)
};

// Whether `control` may act on the wheel now: always outside a page, else as that
// page's guard says.
bool wheelMayTurn (const juce::Component& control);

} // namespace tvp::ui
