#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A juce::TextEditor blinks its caret on a 380 ms timer from its first layout on, with
// or without the keyboard focus and on hidden pages too. Under the root component only
// the text field that has the focus keeps a caret; the others get theirs back with the
// focus. The fields are looked up on every focus change.
class FocusedCaretOnly final : private juce::FocusChangeListener
{
public:
    explicit FocusedCaretOnly (juce::Component& root);
    ~FocusedCaretOnly() override;

    // Gives the caret to the focused field only; also call it after adding fields.
    void update();

private:
    void globalFocusChanged (juce::Component*) override { update(); }

    juce::Component& root;

    JUCE_DECLARE_NON_COPYABLE (FocusedCaretOnly)
};

} // namespace tvp::ui
