// A stand-in for the desktop of a page: records every message, question, dialog and
// menu, and lets the test answer them.
#pragma once

#include "ui/DesktopAccess.h"

#include <functional>
#include <vector>

namespace tvp::ui::test
{

// No override opens anything. Each call appends a record to a public vector, or stores a value,
// and keeps any callback. A test completes the exchange by invoking that callback itself.
class FakeDesktopAccess : public DesktopAccess
{
public:
    struct Message
    {
        juce::MessageBoxIconType icon;
        juce::String title, text;
    };
    // Both confirm and askForText produce a Question. Confirm leaves fields and answerWith empty,
    // while askForText leaves confirmWith empty.
    struct Question
    {
        juce::String title, message;
        std::vector<Field> fields;
        juce::String okText, cancelText;
        std::function<void (int, const juce::StringArray&)> answerWith;
        std::function<void (int)> confirmWith;   // set for an OK/cancel box
    };
    struct FileDialog
    {
        int flags;
        std::function<void (const juce::File&)> choose;
    };
    struct Menu
    {
        juce::PopupMenu menu;
        // Points at the component passed to showMenu. It stays usable only while that component
        // lives.
        juce::Component* target;
        std::function<void (int)> choose;
    };

    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text) override
    {
        messages.push_back ({ icon, title, text });
    }
    void confirm (const juce::String& title, const juce::String& text, const juce::String& okText,
                  const juce::String& cancelText, std::function<void (int)> done) override
    {
        questions.push_back ({ title, text, {}, okText, cancelText, {}, std::move (done) });
    }
    void askForText (const juce::String& title, const juce::String& message, const std::vector<Field>& fields,
                     const juce::String& okText, const juce::String& cancelText,
                     std::function<void (int, const juce::StringArray&)> done) override
    {
        questions.push_back ({ title, message, fields, okText, cancelText, std::move (done), {} });
    }
    // The chooser itself is not kept, only the flags and the callback.
    void chooseFile (juce::FileChooser&, int flags, std::function<void (const juce::File&)> done) override
    {
        fileDialogs.push_back ({ flags, std::move (done) });
    }
    void showMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> done) override
    {
        menus.push_back ({ std::move (menu), &target, std::move (done) });
    }
    void copyToClipboard (const juce::String& text) override { clipboard = text; }
    juce::String clipboardText() override { return clipboard; }
    // Records the folder and returns an empty string.
    juce::String openFolder (const juce::File& folder) override
    {
        openedFolders.push_back (folder);
        return {};
    }
    // Returns whatever the test has put in programs.
    juce::StringArray runningPrograms() override { return programs; }

    // The texts of a recorded question's fields as they were offered.
    static juce::StringArray fieldTexts (const Question& q)
    {
        juce::StringArray texts;
        for (const auto& f : q.fields)
            texts.add (f.text);
        return texts;
    }

    // The items of a recorded menu: text, id and whether it can be chosen.
    struct Item
    {
        juce::String text;
        int id;
        bool enabled;
    };
    // The iterator is built with its default, non-recursive setting, so only top-level items are
    // listed, not those inside submenus.
    static std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isEnabled });
        return items;
    }

    // Each vector holds its records in call order, so index 0 is the earliest.
    std::vector<Message> messages;
    std::vector<Question> questions;
    std::vector<FileDialog> fileDialogs;
    std::vector<Menu> menus;
    std::vector<juce::File> openedFolders;
    juce::String clipboard;
    juce::StringArray programs;
};

} // namespace tvp::ui::test
