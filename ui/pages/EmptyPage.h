#pragma once

#include "ui/Page.h"

namespace tvp::ui
{

// Stands in for a page that is not built yet: only its title.
class EmptyPage : public Page
{
public:
    EmptyPage (AppState& appState, const juce::String& title);

    int layoutContent (int width) override;

    juce::Label titleLabel;
};

} // namespace tvp::ui
