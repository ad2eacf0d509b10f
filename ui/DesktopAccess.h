#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tvp::ui
{

// What a page does outside its own component: message boxes, questions, file dialogs,
// popup menus, the clipboard, the file manager and the list of running programs. Every
// answer comes back later on the message thread. This one uses the framework and the
// platform layer; tests put a stand-in in its place.
class DesktopAccess
{
public:
    virtual ~DesktopAccess() = default;

    // One text field of a question window.
    struct Field
    {
        juce::String name, label, text;
        int maxLength = 0;   // characters the field takes; 0 for no limit
    };

    // An asynchronous box with the framework's default button.
    virtual void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);
    // An OK/cancel box with the question icon: done (1) for the first button, else 0.
    virtual void confirm (const juce::String& title, const juce::String& text, const juce::String& okText,
                          const juce::String& cancelText, std::function<void (int)> done);
    // A window without icon with text fields and two buttons (Return: the first, result
    // 1; Escape: the second, result 0). done gets the result and the fields' texts in
    // field order.
    virtual void askForText (const juce::String& title, const juce::String& message, const std::vector<Field>& fields,
                             const juce::String& okText, const juce::String& cancelText,
                             std::function<void (int, const juce::StringArray&)> done);
    // Launches the chooser asynchronously; done gets the chosen file, or a default File
    // when the dialog was cancelled.
    virtual void chooseFile (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> done);
    // Shows the menu at `target`; done gets the chosen id, 0 when dismissed.
    virtual void showMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> done);

    virtual void copyToClipboard (const juce::String& text);
    virtual juce::String clipboardText();
    // German error text, empty when the file manager was started.
    virtual juce::String openFolder (const juce::File& folder);
    // The running programs of the user a person would pick (platform layer).
    virtual juce::StringArray runningPrograms();
};

} // namespace tvp::ui
