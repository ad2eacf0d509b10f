#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A small card: a title, a status value and a coloured dot; its tooltip can hold what
// the card has no room for.
class StatusTile : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit StatusTile (const juce::String& title);

    // Repaints only when the text or the colour changes (pages call it on every tick).
    void setValue (const juce::String& text, juce::Colour colour);

    void paint (juce::Graphics&) override;

    const juce::String title;
    juce::String value;
    juce::Colour colour;

private:
    JUCE_DECLARE_NON_COPYABLE (StatusTile)
};

} // namespace tvp::ui
