/*
 * The slider turns with the wheel only when wheelMayTurn allows it; otherwise the plain Component
 * handling passes the event on.
 */
#include "ui/GuardedSlider.h"

#include "ui/WheelGuard.h"

namespace tvp::ui
{

void GuardedSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheelMayTurn (*this))
        juce::Slider::mouseWheelMove (e, wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);   // on to the page
}

} // namespace tvp::ui
