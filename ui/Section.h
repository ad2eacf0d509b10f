#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tvp::ui
{

// The rounded card behind sections and tiles: card fill and a faint outline.
void paintCard (juce::Graphics& g, int width, int height, float cornerRadius);

// The titled card that holds one group of controls. Items, the top and the side
// component are owned by the page; the card only places them.
class Section : public juce::Component
{
public:
    struct Item
    {
        juce::Component* component;
        int width;
    };

    Section (const juce::String& title, const juce::String& description, bool withEnableToggle);

    // Appends a control to the flowed items and shows it in the card.
    void addItem (juce::Component* component, int width);
    // The component kept at the right of the items, `width` px wide; shown in the card.
    void setSideComponent (juce::Component* component, int width);

    // Where content may go: below the title and description bands, 16 px in from both
    // sides, 12 px above the bottom.
    juce::Rectangle<int> contentArea() const;

    // The height the card needs at `width`: title band, description, top component and
    // the rows of items (100 px each) beside the side component.
    int preferredHeight (int width) const;

    void resized() override;
    void paint (juce::Graphics&) override;

    juce::ToggleButton enableToggle;
    juce::String title;
    juce::String description;
    bool hasToggle = false;
    std::vector<Item> items;
    juce::Component* topComponent = nullptr;
    juce::Component* sideComponent = nullptr;
    int topHeight = 0;
    int sideWidth = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (Section)
};

} // namespace tvp::ui
