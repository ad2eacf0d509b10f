#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tvp::ui
{

// Tooltips for a window's content that cost nothing while the pointer is elsewhere.
// A juce::TooltipWindow runs an 8 Hz timer and makes the desktop poll the pointer ten
// times a second for as long as it exists, wherever the pointer is; this one exists
// only from the pointer entering the owner (or any of its children) until it leaves.
class HoverTooltips final : private juce::MouseListener
{
public:
    HoverTooltips (juce::Component& owner, int millisecondsBeforeTipAppears);
    ~HoverTooltips() override;

    // Whether a tooltip window watches the pointer now.
    bool isWatching() const { return window.has_value(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    juce::Component& owner;
    const int delayMs;
    std::optional<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltips)
};

} // namespace tvp::ui
