#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tvp::ui
{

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

    // The height the card needs at `width`: title band, description, top component and
    // the rows of items (100 px each) beside the side component.
    int preferredHeight (int width) const;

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
