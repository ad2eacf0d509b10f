/*
 * Each bind method replaces the control's change callback with one that writes a single member
 * through AppState::updateParams, tagged with origin. It also appends a sync closure that reads
 * AppState::params back into the control without notification; syncAll runs those closures in
 * binding order. The closures hold raw pointers to this object and to the control, so both must
 * outlive every callback. The file also formats and parses frequency text and builds hint labels.
 */
#include "ui/ControlBindings.h"

#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

void ControlBindings::bindSlider (juce::Slider& slider, FloatAccessor accessor)
{
    slider.onValueChange = [this, s = &slider, accessor]
    {
        const auto value = static_cast<float> (s->getValue());
        appState->updateParams ([&accessor, value] (ChainParams& p) { accessor (p) = value; }, origin);
    };
    syncs.push_back ([this, s = &slider, accessor]
    {
        // The accessor needs a non-const ChainParams& and returns a reference into it. Reading
        // through a copy leaves the shared params untouched.
        auto copy = appState->params;
        if (s->isMouseButtonDown (false))
            return;   // the user is dragging it: setting it back would fight the drag
        s->setValue (accessor (copy), juce::dontSendNotification);
    });
}

void ControlBindings::bindToggle (juce::ToggleButton& button, BoolAccessor accessor)
{
    button.setClickingTogglesState (true);
    button.onClick = [this, b = &button, accessor]
    {
        const bool on = b->getToggleState();
        appState->updateParams ([&accessor, on] (ChainParams& p) { accessor (p) = on; }, origin);
    };
    syncs.push_back ([this, b = &button, accessor]
    {
        // Same copy as for sliders. A toggle is set back even while pressed, because a click
        // finishes before any drag could matter.
        auto copy = appState->params;
        b->setToggleState (accessor (copy), juce::dontSendNotification);
    });
}

void ControlBindings::bindCombo (juce::ComboBox& box, IndexGetter getter, IndexSetter setter)
{
    box.onChange = [this, c = &box, setter]
    {
        // Id 0 means nothing is selected, which gives index -1.
        const int index = c->getSelectedId() - 1;
        if (index < 0)
            return;
        appState->updateParams ([&setter, index] (ChainParams& p) { setter (p, index); }, origin);
    };
    syncs.push_back ([this, c = &box, getter]
    {
        // The getter takes a const record, so it reads params directly without a copy.
        c->setSelectedId (getter (appState->params) + 1, juce::dontSendNotification);
    });
}

void ControlBindings::syncAll()
{
    for (auto& sync : syncs)
        sync();
}

//==============================================================================
juce::String formatFrequency (double hz)
{
    // Positive infinity passes this test and is formatted here, while NaN fails it and falls
    // through to the finiteness check.
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";

    // NaN and negative infinity print as "0 Hz".
    if (! std::isfinite (hz))
        return "0 Hz";
    // halves away from zero, as std::round does
    return juce::String (static_cast<juce::int64> (std::round (std::max (hz, -1.0e15)))) + " Hz";
}

double parseFrequencyText (const juce::String& text)
{
    // Minus signs and letters are dropped, so the result is never negative: "-3" reads as 3.
    const auto number = text.retainCharacters ("0123456789.,").replaceCharacter (',', '.');
    const double value = number.getDoubleValue();
    // Any k or K anywhere scales the number, so "kick 50" gives 50000; text with no digits gives
    // 0.
    return text.containsAnyOf ("kK") ? value * 1000.0 : value;
}

std::unique_ptr<juce::Label> makeHintLabel (const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (makeFont (13.0f, false));
    label->setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    label->setJustificationType (juce::Justification::topLeft);
    label->setMinimumHorizontalScale (1.0f);
    return label;
}

} // namespace tvp::ui
