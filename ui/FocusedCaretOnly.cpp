/*
 * Hides the caret of every unfocused text editor under a root and gives it back when that editor
 * gains the focus. Each pass walks the whole tree under the root. An editor that loses its caret
 * here gets a property mark, and only a marked editor gets its caret back. The constructor
 * registers with the desktop for focus changes and runs one pass at once; the destructor
 * unregisters.
 */
#include "ui/FocusedCaretOnly.h"

namespace tvp::ui
{

namespace
{
// Marks a caret taken here, so that a field whose owner turned its caret off keeps it off.
const juce::Identifier caretTaken { "caretTakenWhileUnfocused" };

void giveCarets (juce::Component& c)
{
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
    {
        auto& marks = editor->getProperties();
        if (editor->hasKeyboardFocus (false))
        {
            if (marks.contains (caretTaken))
            {
                marks.remove (caretTaken);
                editor->setCaretVisible (true);
            }
        }
        else if (editor->isCaretVisible())
        {
            marks.set (caretTaken, true);
            editor->setCaretVisible (false);
        }
    }

    // The walk also enters hidden children, so fields on pages that are not shown lose their
    // carets too.
    for (auto* child : c.getChildren())
        giveCarets (*child);
}
} // namespace

FocusedCaretOnly::FocusedCaretOnly (juce::Component& rootToWatch) : root (rootToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    update();
}

FocusedCaretOnly::~FocusedCaretOnly()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusedCaretOnly::update()
{
    giveCarets (root);
}

} // namespace tvp::ui
