#include "ui/Section.h"

namespace tvp::ui
{

Section::Section (const juce::String& titleText, const juce::String& descriptionText, bool withEnableToggle)
    : title (titleText), description (descriptionText), hasToggle (withEnableToggle)
{
    if (hasToggle)
    {
        enableToggle.setButtonText ("Aktiv");
        addAndMakeVisible (enableToggle);
    }
}

void Section::addItem (juce::Component* component, int width)
{
    items.push_back ({ component, width });
    addAndMakeVisible (component);
}

int Section::preferredHeight (int width) const
{
    const int side = sideComponent != nullptr ? sideWidth + 12 : 0;
    const int available = std::max (width - side - 32, 100);

    int rows = items.empty() ? 0 : 1;
    int sum = 0;
    for (const auto& item : items)
    {
        if (sum + item.width > available && sum > 0)
        {
            sum = 0;
            ++rows;
        }
        sum += item.width + 8;
    }

    const int rowsHeight = sideComponent != nullptr && rows * 100 < 117 ? 120 : rows * 100;
    return (topHeight > 0 ? topHeight + 98 : 90) + rowsHeight - (description.isEmpty() ? 38 : 0);
}

} // namespace tvp::ui
