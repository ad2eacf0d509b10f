#pragma once

#include "app/AppState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tvp::ui
{

// Ties controls of a page to single members of AppState::params, both ways: a user
// edit goes through AppState::updateParams, and syncAll sets every bound control back
// from the parameters without notification, so a sync never starts another edit.
// Accessors are called anew at each edit and sync and must address the member inside
// the record they are given. The edits carry `origin` (the page), so that it knows
// them as its own.
class ControlBindings
{
public:
    using FloatAccessor = std::function<float& (ChainParams&)>;
    using BoolAccessor = std::function<bool& (ChainParams&)>;
    using IndexGetter = std::function<int (const ChainParams&)>;
    using IndexSetter = std::function<void (ChainParams&, int)>;

    explicit ControlBindings (AppState& state, const AppState::Listener* editOrigin = nullptr)
        : appState (&state), origin (editOrigin) {}

    // The slider's value is the member's value; a slider the user holds is not set back.
    void bindSlider (juce::Slider& slider, FloatAccessor accessor);
    void bindToggle (juce::ToggleButton& button, BoolAccessor accessor);
    // Item id = index + 1; choosing nothing (id 0) edits nothing.
    void bindCombo (juce::ComboBox& box, IndexGetter getter, IndexSetter setter);

    // Every sync function in binding order.
    void syncAll();

    AppState* appState;
    const AppState::Listener* origin;
    std::vector<std::function<void()>> syncs;

private:
    JUCE_DECLARE_NON_COPYABLE (ControlBindings)
};

// 1500 as "1.50 kHz", 12000 as "12.0 kHz", 250 as "250 Hz".
juce::String formatFrequency (double hz);

// What a typed frequency means: only digits, points and commas count (a comma is a
// point), times 1000 when a "k" appears anywhere: "2,5k" is 2500, "300" is 300.
double parseFrequencyText (const juce::String& text);

// The small grey explanation under controls: 13 px, never squeezed sideways.
std::unique_ptr<juce::Label> makeHintLabel (const juce::String& text);

} // namespace tvp::ui
