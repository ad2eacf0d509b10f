// Checks of a page's layout, and its screenshot.
//
// Whether a page's own children overlap: every pair of visible siblings inside the
// page's content and inside its cards, compared in their parent's coordinates.
#pragma once

#include "ui/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tvp::ui::test
{

// "a <-> b" for every pair of visible siblings whose bounds intersect; looks into
// Section cards and into the components listed in `containers`.
inline std::vector<juce::String> overlappingChildren (juce::Component& parent,
                                                      const std::vector<juce::Component*>& containers = {})
{
    std::vector<juce::String> found;
    std::vector<juce::Component*> shown;
    for (auto* child : parent.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    auto describe = [] (juce::Component* c)
    {
        auto name = c->getName();
        if (auto* b = dynamic_cast<juce::Button*> (c))
            name = b->getButtonText();
        if (auto* l = dynamic_cast<juce::Label*> (c))
            name = l->getText().substring (0, 30);
        if (auto* s = dynamic_cast<Section*> (c))
            name = s->title;
        return juce::String (typeid (*c).name()) + " '" + name + "' " + c->getBounds().toString();
    };

    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                found.push_back (describe (shown[i]) + " <-> " + describe (shown[j]));

    for (auto* child : shown)
        if (dynamic_cast<Section*> (child) != nullptr
            || std::find (containers.begin(), containers.end(), child) != containers.end())
            for (auto& f : overlappingChildren (*child, containers))
                found.push_back (f);
    return found;
}

// Children that reach outside their card (and would be cut off there).
inline std::vector<juce::String> childrenOutsideCards (juce::Component& parent)
{
    std::vector<juce::String> found;
    for (auto* child : parent.getChildren())
        if (auto* card = dynamic_cast<Section*> (child); card != nullptr && card->isVisible())
            for (auto* item : card->getChildren())
                if (item->isVisible() && ! card->getLocalBounds().contains (item->getBounds()))
                    found.push_back (card->title + ": " + item->getBounds().toString());
    return found;
}

// Writes a picture for a person to look at into the build folder (replacing one from
// an earlier run); false when it could not be written.
inline bool writeScreenshot (const juce::Image& image, const juce::String& fileName)
{
    const auto file = juce::File (TVP_TEST_OUTPUT_DIR).getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace tvp::ui::test
