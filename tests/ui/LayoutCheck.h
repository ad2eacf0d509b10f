// Layout faults a person sees at once: controls lying on each other, or reaching out of
// the card or page that holds them (where they would be cut off).
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace tvp::ui::test
{

// The page area of the main window at its smallest (1020 x 680) and at its default
// size (1320 x 860): the window less the 236 px sidebar and the 56 px header, each with
// its 1 px line.
inline const juce::Rectangle<int> smallestPageArea { 0, 0, 1020 - 237, 680 - 57 };
inline const juce::Rectangle<int> defaultPageArea { 0, 0, 1320 - 237, 860 - 57 };

inline std::string describe (const juce::Component& c)
{
    auto name = c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name());
    if (auto* button = dynamic_cast<const juce::Button*> (&c))
        name << " '" << button->getButtonText() << "'";
    if (auto* label = dynamic_cast<const juce::Label*> (&c))
        name << " '" << label->getText().substring (0, 30) << "'";
    return (name + " " + c.getBounds().toString()).toStdString();
}

// Every pair of visible siblings whose bounds intersect, and every visible child that
// reaches outside its parent (where it would be cut), from `root` down (not into
// scrolling lists).
inline void collectLayoutFaults (const juce::Component& root, std::vector<std::string>& faults)
{
    std::vector<const juce::Component*> shown;
    for (auto* child : root.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        if (! root.getLocalBounds().contains (shown[i]->getBounds()))
            faults.push_back (describe (*shown[i]) + " reaches outside " + describe (root));
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                faults.push_back (describe (*shown[i]) + " overlaps " + describe (*shown[j]));
        // a list or viewport shows part of its content and scrolls the rest by design
        if (dynamic_cast<const juce::Viewport*> (shown[i]) == nullptr && dynamic_cast<const juce::ListBox*> (shown[i]) == nullptr)
            collectLayoutFaults (*shown[i], faults);
    }
}

// Lays the page out in the page area of the smallest and of the default window and
// reports every overlap and cut child of its content.
inline void expectCleanLayout (juce::Component& page, juce::Component& content)
{
    for (const auto& area : { smallestPageArea, defaultPageArea })
    {
        page.setBounds (area);
        std::vector<std::string> faults;
        collectLayoutFaults (content, faults);
        for (const auto& fault : faults)
            ADD_FAILURE() << "at " << area.getWidth() << " x " << area.getHeight() << ": " << fault;
    }
}

// The faults of `root`'s children, as a list.
inline std::vector<std::string> layoutFaults (const juce::Component& root)
{
    std::vector<std::string> faults;
    collectLayoutFaults (root, faults);
    return faults;
}

} // namespace tvp::ui::test
