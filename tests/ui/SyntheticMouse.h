// Mouse events as the framework hands them to a component, made without a window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui::test
{

inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<float> downPosition = { -1.0f, -1.0f }, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, downPosition.x < 0.0f ? position : downPosition, now, clicks,
             downPosition.x >= 0.0f && downPosition != position };
}

// Press at `from`, drag through `to`, release there.
inline void dragFromTo (juce::Component& target, juce::Point<float> from, juce::Point<float> to)
{
    target.mouseDown (mouseAt (target, from));
    target.mouseDrag (mouseAt (target, to, juce::ModifierKeys::leftButtonModifier, from));
    target.mouseUp (mouseAt (target, to, {}, from));
}

inline void wheel (juce::Component& target, juce::Point<float> position, float deltaY)
{
    target.mouseWheelMove (mouseAt (target, position, {}), { 0.0f, deltaY, false, false, false });
}

} // namespace tvp::ui::test
