/*
 * Lays out and paints a titled section card. contentArea takes off a 40 px title band, a 38 px
 * description band (only when there is a description) and a 12 px bottom margin. resized places
 * the top component first, then the side component at the right, then flows the items left to
 * right in 94 px tall slots on a 100 px row pitch. preferredHeight works out the card's height by
 * wrapping the items the same way over the width left beside the side component.
 */
#include "ui/Section.h"

#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

void paintCard (juce::Graphics& g, int width, int height, float cornerRadius)
{
    g.setColour (juce::Colour (Palette::card));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerRadius);
    g.setColour (juce::Colour (Palette::outline).withAlpha (0.7f));
    // Offset by half a pixel and one pixel smaller, so the 1 px outline lands on whole pixels
    // inside the card; the sizes never go negative.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0),
                            cornerRadius, 1.0f);
}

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

void Section::setSideComponent (juce::Component* component, int width)
{
    sideComponent = component;
    sideWidth = width;
    // A null component only clears the side slot.
    if (component != nullptr)
        addAndMakeVisible (component);
}

juce::Rectangle<int> Section::contentArea() const
{
    auto area = juce::Rectangle<int> (16, 0, std::max (getWidth() - 32, 0), std::max (getHeight(), 0));
    area.removeFromTop (40);
    if (description.isNotEmpty())
        area.removeFromTop (38);
    area.removeFromBottom (12);
    return area;
}

int Section::preferredHeight (int width) const
{
    const int side = sideComponent != nullptr ? sideWidth + 12 : 0;
    const int available = std::max (width - side - 32, 100);

    // Each item counts its width plus an 8 px gap. E.g. 400 px available and 180 px items: 0 → 188
    // → 376, and the third (376 + 180 > 400) starts row 2.
    int rows = items.empty() ? 0 : 1;
    int sum = 0;
    for (const auto& item : items)
    {
        // A row always takes at least one item, however wide, because a wrap needs sum > 0.
        if (sum + item.width > available && sum > 0)
        {
            sum = 0;
            ++rows;
        }
        sum += item.width + 8;
    }

    // With a side component, zero rows or one row are raised to 120 px, so the side component's
    // 100 px minimum height fits.
    const int rowsHeight = sideComponent != nullptr && rows * 100 < 117 ? 120 : rows * 100;
    // No top component and a description with two rows: 90 + 200 = 290; an empty description takes
    // its 38 px band off again.
    return (topHeight > 0 ? topHeight + 98 : 90) + rowsHeight - (description.isEmpty() ? 38 : 0);
}

void Section::resized()
{
    if (hasToggle)
        enableToggle.setBounds (getWidth() - 110, 10, 96, 24);

    auto area = contentArea();

    if (topComponent != nullptr)
    {
        // The top component gets topHeight, cut to what the area still has, then an 8 px gap.
        topComponent->setBounds (area.removeFromTop (std::min (topHeight, area.getHeight())));
        area.removeFromTop (8);
    }

    if (sideComponent != nullptr)
    {
        const auto side = area.removeFromRight (std::min (sideWidth, area.getWidth()));
        // At least 100 px tall, even when the area left is shorter.
        sideComponent->setBounds (side.getX(), side.getY(), side.getWidth(), std::max (area.getHeight(), 100));
    }

    const int right = 16 + area.getWidth();
    int x = 16, y = area.getY();
    for (const auto& item : items)
    {
        // The same wrap rule as preferredHeight: the first item of a row always stays on it.
        if (x > 16 && x + item.width > right)
        {
            x = 16;
            y += 100;
        }
        item.component->setBounds (x, y, item.width, 94);
        x += item.width + 8;
    }
}

void Section::paint (juce::Graphics& g)
{
    const int w = getWidth();
    paintCard (g, w, getHeight(), 10.0f);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (makeFont (16.0f, true));
    // 160 px at the right stay clear of the toggle.
    g.drawText (title, 16, 10, std::max (0, w - 160), 22, juce::Justification::centredLeft, true);

    if (description.isNotEmpty())
    {
        g.setColour (juce::Colour (Palette::textDim));
        g.setFont (makeFont (13.0f, false));
        // At most two lines, never squeezed sideways (scale 1.0).
        g.drawFittedText (description, 16, 36, std::max (0, w - 32), 34, juce::Justification::topLeft, 2, 1.0f);
    }
}

} // namespace tvp::ui
