/*
 * Lays out a dimmed caption above an optional control. A null control leaves only the caption.
 */
#include "ui/LabeledControl.h"

#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

LabeledControl::LabeledControl (const juce::String& captionText, juce::Component* controlToShow)
    : control (controlToShow)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (makeFont (13.0f, false));
    caption.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    addAndMakeVisible (caption);
    if (control != nullptr)
        addAndMakeVisible (control);
}

void LabeledControl::resized()
{
    const int height = getHeight();
    // At a height of 60 px the caption takes 18, the gap 8 and the control 30, since min (34, 30)
    // is 30; at 20 px they take 18, 2 and 0.
    const int a = std::min (height, 18);
    const int gap = std::min (height - a, 8);
    caption.setBounds (0, 0, getWidth(), a);
    if (control != nullptr)
        control->setBounds (0, a + gap, getWidth(), std::min (height - a - gap, 30));
}

} // namespace tvp::ui
