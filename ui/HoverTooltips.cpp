#include "ui/HoverTooltips.h"

namespace tvp::ui
{

HoverTooltips::HoverTooltips (juce::Component& ownerToWatch, int millisecondsBeforeTipAppears)
    : owner (ownerToWatch), delayMs (millisecondsBeforeTipAppears)
{
    owner.addMouseListener (this, true);
}

HoverTooltips::~HoverTooltips()
{
    owner.removeMouseListener (this);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    if (! window.has_value())
        window.emplace (&owner, delayMs);
}

void HoverTooltips::mouseExit (const juce::MouseEvent& e)
{
    // Moving from one child to the next also leaves a component: only a pointer outside
    // the owner has left.
    if (! owner.getLocalBounds().contains (e.getEventRelativeTo (&owner).getPosition()))
        window.reset();
}

} // namespace tvp::ui
