// Layout faults a person sees at once: controls lying on each other, or reaching out of
// the card or page that holds them.
#pragma once

#include "ui/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace tvp::ui::test
{

inline std::string describeComponent (juce::Component& c)
{
    juce::String text;
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        text = b->getButtonText();
    else if (auto* l = dynamic_cast<juce::Label*> (&c))
        text = l->getText().substring (0, 30);
    return std::string (typeid (c).name()) + " \"" + text.toStdString() + "\" " + c.getBounds().toString().toStdString();
}

// Checks the visible children of `container`, and those of every card among them: no two
// intersect, and none reaches beyond its container's width (or height, `checkHeight`).
inline std::vector<std::string> layoutFaults (juce::Component& container, bool checkHeight = true)
{
    std::vector<std::string> faults;
    std::vector<juce::Component*> shown;
    for (auto* child : container.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto b = shown[i]->getBounds();
        if (b.getX() < 0 || b.getRight() > container.getWidth()
            || (checkHeight && (b.getY() < 0 || b.getBottom() > container.getHeight())))
            faults.push_back ("outside its container: " + describeComponent (*shown[i]));
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (b.intersects (shown[j]->getBounds()))
                faults.push_back ("overlap: " + describeComponent (*shown[i]) + " / " + describeComponent (*shown[j]));
        if (dynamic_cast<Section*> (shown[i]) != nullptr)
            for (auto& f : layoutFaults (*shown[i]))
                faults.push_back (f);
    }
    return faults;
}

} // namespace tvp::ui::test
