/*
 * Opens real dialogs and uses the clipboard through DesktopAccess on a live display. The
 * text-question test finds the open alert window among the top-level windows, checks its title,
 * fields and buttons, types into it, clicks or presses Escape, and then runs the message loop
 * until the callback has answered and the window is gone. The clipboard test copies text with
 * umlauts and reads it back.
 */
#include "ui/DesktopAccess.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

// Returns the first AlertWindow among the top-level windows, or nullptr once none is open; the
// tests use nullptr to see that a dialog has closed.
juce::AlertWindow* topAlertWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return alert;
    return nullptr;
}

// Windows exist only on a display, so these run under a private X server.
TEST (DesktopAccessOnDisplay, QuestionWindowHandsBackWhatWasTyped)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    DesktopAccess desktop;
    // Starts at -1 so the wait below can tell a pending answer from the 0 or 1 the callback
    // delivers.
    int result = -1;
    juce::StringArray texts;
    // The second field carries a 5 after its empty default, and the texts expected below show that
    // value limiting its length.
    desktop.askForText ("Preset speichern", "Text", { { "name", "Name:", "Mein Preset" }, { "desc", "Beschreibung:", {}, 5 } },
                        "Speichern", "Abbrechen", [&] (int r, const juce::StringArray& t) {
                            result = r;
                            texts = t;
                        });
    auto* window = topAlertWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Preset speichern");
    EXPECT_EQ (window->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (window->getTextEditorContents ("name"), "Mein Preset");
    ASSERT_EQ (window->getNumButtons(), 2);
    EXPECT_EQ (window->getButton (0)->getButtonText(), "Speichern");

    window->getTextEditor ("name")->setText ("Abend");
    window->getTextEditor ("desc")->insertTextAtCaret ("ruhig und warm");   // takes five characters
    window->getButton (0)->triggerClick();
    // The answer arrives through the message loop; waiting for both the result and the closed
    // window keeps the next dialog search from finding this one.
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return result >= 0 && topAlertWindow() == nullptr; }));
    EXPECT_EQ (result, 1);
    EXPECT_EQ (texts, juce::StringArray ({ "Abend", "ruhig" }));

    // Escape is the second button.
    desktop.askForText ("T", "M", { { "code", "Code:", "x" } }, "OK", "Abbrechen", [&] (int r, const juce::StringArray&) { result = r; });
    window = topAlertWindow();
    ASSERT_NE (window, nullptr);
    // The cast reaches keyPressed through Component's declaration, and virtual dispatch still runs
    // the alert window's own handling of Escape.
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return topAlertWindow() == nullptr; }));
    EXPECT_EQ (result, 0);
}

TEST (DesktopAccessOnDisplay, ClipboardKeepsTheText)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    DesktopAccess desktop;
    // Non-ASCII text has to survive the round trip through the system clipboard unchanged.
    desktop.copyToClipboard (juce::String::fromUTF8 ("TVP1-äbc"));
    EXPECT_EQ (desktop.clipboardText(), juce::String::fromUTF8 ("TVP1-äbc"));
}

} // namespace
} // namespace tvp::ui
