/*
 * Implements the desktop services with JUCE dialogs, the system clipboard and the platform layer's
 * launcher and process list. Each dialog method returns at once and passes its answer to the
 * callback later. confirm reduces JUCE's result to 1 or 0. askForText builds its own AlertWindow
 * and reads the editors inside the modal callback before the window is gone.
 */
#include "ui/DesktopAccess.h"

#include "app/platform/DesktopLaunch.h"
#include "app/platform/ProcessList.h"
#include "ui/AsyncMessageBox.h"

namespace tvp::ui
{

void DesktopAccess::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    showAsyncMessageBox (icon, title, text);
}

void DesktopAccess::confirm (const juce::String& title, const juce::String& text, const juce::String& okText,
                             const juce::String& cancelText, std::function<void (int)> done)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOkCancel (juce::MessageBoxIconType::QuestionIcon,
                                                                                title, text, okText, cancelText),
                                  [done = std::move (done)] (int result) { done (result == 1 ? 1 : 0); });
}

void DesktopAccess::askForText (const juce::String& title, const juce::String& message, const std::vector<Field>& fields,
                                const juce::String& okText, const juce::String& cancelText,
                                std::function<void (int, const juce::StringArray&)> done)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon);
    juce::StringArray names;
    for (const auto& field : fields)
    {
        window->addTextEditor (field.name, field.text, field.label);
        // A maxLength of 0 or less leaves the editor without an input limit.
        if (field.maxLength > 0)
            window->getTextEditor (field.name)->setInputRestrictions (field.maxLength);
        // The names are kept apart from the window, so the callback can still look the editors up
        // in field order.
        names.add (field.name);
    }
    window->addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window deletes itself once dismissed, after this has read its fields.
    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, names, done = std::move (done)] (int result) {
                                 juce::StringArray texts;
                                 for (const auto& name : names)
                                     texts.add (safe != nullptr ? safe->getTextEditorContents (name) : juce::String());
                                 done (result, texts);
                             }),
                             true);
}

void DesktopAccess::chooseFile (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> done)
{
    // The chooser is passed by reference, so the caller must keep it alive until done has run.
    chooser.launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

void DesktopAccess::showMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> done)
{
    // The menu is positioned at the target component, not at the mouse.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (done));
}

void DesktopAccess::copyToClipboard (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String DesktopAccess::clipboardText()
{
    return juce::SystemClipboard::getTextFromClipboard();
}

juce::String DesktopAccess::openFolder (const juce::File& folder)
{
    // The platform layer works with std::string; its returned text is read as UTF-8.
    return juce::String::fromUTF8 (openWithDefaultApp (folder.getFullPathName().toStdString()).c_str());
}

juce::StringArray DesktopAccess::runningPrograms()
{
    juce::StringArray names;
    // Each name is converted from UTF-8, keeping the platform layer's order.
    for (const auto& name : runningUserPrograms())
        names.add (juce::String::fromUTF8 (name.c_str()));
    return names;
}

} // namespace tvp::ui
