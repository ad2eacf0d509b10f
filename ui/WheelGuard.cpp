#include "ui/WheelGuard.h"

#include "ui/Page.h"

namespace tvp::ui
{

WheelGuard::WheelGuard (juce::Component& watched)
    : area (watched)
{
    area.addMouseListener (this, true);
}

WheelGuard::~WheelGuard()
{
    area.removeMouseListener (this);
}

bool WheelGuard::mayTakeWheel (const juce::Component& control) const
{
    if (control.hasKeyboardFocus (true))
        return true;
    return now() - std::max (lastMovedMs, lastScrolledMs) >= restMs;
}

void WheelGuard::pageScrolled()
{
    lastScrolledMs = now();
}

void WheelGuard::mouseMove (const juce::MouseEvent& e) { notePointer (e); }
void WheelGuard::mouseEnter (const juce::MouseEvent& e) { notePointer (e); }
void WheelGuard::mouseExit (const juce::MouseEvent& e) { notePointer (e); }
void WheelGuard::mouseDrag (const juce::MouseEvent& e) { notePointer (e); }

// Only a change of the screen position is a movement: the framework also sends enter,
// exit and move events when the page scrolls under a pointer that stands still.
void WheelGuard::notePointer (const juce::MouseEvent& e)
{
    const auto pointer = e.eventComponent->localPointToGlobal (e.position);
    if (pointer == lastPointer)
        return;
    lastPointer = pointer;
    lastMovedMs = now();
}

bool wheelMayTurn (const juce::Component& control)
{
    auto* page = control.findParentComponentOfClass<Page>();
    return page == nullptr || page->wheelGuard.mayTakeWheel (control);
}

} // namespace tvp::ui
