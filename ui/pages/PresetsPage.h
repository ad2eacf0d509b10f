#pragma once

#include "app/PresetFiles.h"
#include "ui/Page.h"

#include <functional>

namespace tvp::ui
{

// The presets page: the preset list, loading, saving and sharing presets, and the
// rules that switch presets while chosen programs run.
class PresetsPage : public Page
{
public:
    // The rows of the preset list; the active preset's row is highlighted.
    class Model : public juce::ListBoxModel
    {
    public:
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;

        juce::Array<Preset> presets;
        juce::String currentName;
        std::function<void (int row)> onSelect;        // -1 when nothing is selected
        std::function<void (int row)> onDoubleClick;
    };
};

} // namespace tvp::ui
