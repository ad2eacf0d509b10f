/*
 * Shows a page that has only its title: a large bold label, 20 px in from the content's edges. The
 * page reports a fixed content height.
 */
#include "ui/pages/EmptyPage.h"

#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

EmptyPage::EmptyPage (AppState& state, const juce::String& title)
    : Page (state)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (makeFont (22.0f, true));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::text));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (titleLabel);
}

int EmptyPage::layoutContent (int width)
{
    titleLabel.setBounds (20, 20, std::max (0, width - 40), 32);
    // This is 20 px above the label, the label's 32 px and 20 px below it.
    return 72;
}

} // namespace tvp::ui
