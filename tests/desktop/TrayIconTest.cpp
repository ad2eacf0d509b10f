#include "desktop/TrayIcon.h"
#include "engine/params/FactoryPresets.h"
#include "DesktopFixture.h"

#include <gtest/gtest.h>

namespace tvp
{
namespace
{

// Flat copy of one menu item, so tests can compare text and flags by index.
struct Entry
{
    juce::String text;
    bool ticked = false;
    bool header = false, separator = false, subMenu = false;
};

// The iterator's second argument is false, so only the top level is walked. A submenu appears as
// one entry with subMenu set, and its own items need a second call on item.subMenu.
std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.text, item.isTicked, item.isSectionHeader, item.isSeparator, item.subMenu != nullptr });
    }
    return entries;
}

// Returns a pointer into menu, valid only while menu lives, or nullptr when no item has exactly
// that text. With recursive set it also searches submenus.
const juce::PopupMenu::Item* find (const juce::PopupMenu& menu, const juce::String& text, bool recursive = false)
{
    juce::PopupMenu::MenuItemIterator it (menu, recursive);
    while (it.next())
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

class Tray : public test::AppStateFixture
{
protected:
    // The audio setup is restored and the output named as monitor device before the tray is built.
    // The two callbacks only count calls, which the click tests read as opens and quits.
    void SetUp() override
    {
        addInput ("USB Mikrofon");
        addOutput ("Kopfhörer");
        makeState().restoreAudioSetup();
        settings().setValue ("monitorDevice", juce::String::fromUTF8 ("Kopfhörer"));
        tray = std::make_unique<TrayIcon> (*state, [this] { ++opens; }, [this] { ++quits; });
    }

    // Chooses the entry as the menu would after closing.
    void choose (const juce::String& text, bool recursive = false)
    {
        const auto menu = tray->buildMenu();
        const auto* item = find (menu, text, recursive);
        // An ASSERT here ends only this helper, not the calling test, but the failure is still
        // recorded.
        ASSERT_NE (item, nullptr) << text;
        ASSERT_NE (item->action, nullptr) << text;
        item->action();
    }

    std::unique_ptr<TrayIcon> tray;
    int opens = 0, quits = 0;
};

TEST_F (Tray, MenuHoldsTheSwitchesThePresetsAndQuit)
{
    state->setMuted (true);
    // Expected layout: header, open window, separator, three toggles, the Preset submenu,
    // separator, quit. The empty texts at indices 2 and 7 are the separators.
    const auto entries = entriesOf (tray->buildMenu());
    const std::vector<juce::String> texts { "Tamsovox Pro", juce::String::fromUTF8 ("Fenster öffnen"), "",
                                            "Mikrofon stumm", juce::String::fromUTF8 ("Mithören"),
                                            "An virtuelles Mikrofon senden", "Preset", "", "Beenden" };
    ASSERT_EQ (entries.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (entries[i].text, texts[i]) << i;
    EXPECT_TRUE (entries[0].header);
    EXPECT_TRUE (entries[2].separator);
    EXPECT_TRUE (entries[7].separator);
    EXPECT_TRUE (entries[6].subMenu);
    // Ticks mirror state: mute was set above, monitoring starts off, and cable routing is ticked
    // with the setting unwritten.
    EXPECT_TRUE (entries[3].ticked) << "muted";
    EXPECT_FALSE (entries[4].ticked) << "not monitoring";
    EXPECT_TRUE (entries[5].ticked) << "routing is on by default";
}

TEST_F (Tray, TogglesSetTheOppositeOfWhatTheMenuShowed)
{
    // Each choose builds a fresh menu, so the second choice sees the first change and flips it
    // back.
    choose ("Mikrofon stumm");
    EXPECT_TRUE (state->params.input.mute);
    choose ("Mikrofon stumm");
    EXPECT_FALSE (state->params.input.mute);

    choose (juce::String::fromUTF8 ("Mithören"));
    EXPECT_TRUE (engine->isMonitoring());
    EXPECT_TRUE (find (tray->buildMenu(), juce::String::fromUTF8 ("Mithören"))->isTicked);
    choose (juce::String::fromUTF8 ("Mithören"));
    EXPECT_FALSE (engine->isMonitoring());

    choose ("An virtuelles Mikrofon senden");
    // The default given to getBoolValue is the opposite of the expected value, so the check fails
    // if the key was never written.
    EXPECT_FALSE (settings().getBoolValue ("cableRouting", true));
    EXPECT_FALSE (engine->isCableRouting());
    choose ("An virtuelles Mikrofon senden");
    EXPECT_TRUE (settings().getBoolValue ("cableRouting", false));

    // a menu built before a change acts on what it showed
    const auto stale = tray->buildMenu();
    state->setMuted (true);
    // Mute is already true here, so an action that flipped the live value would clear it.
    // Expecting true shows the action sets the opposite of the unticked entry the menu was built
    // with.
    find (stale, "Mikrofon stumm")->action();
    EXPECT_TRUE (state->params.input.mute);
}

TEST_F (Tray, PresetsAreListedAfreshAndKeepTheInput)
{
    // Saving is expected to return an empty string.
    ASSERT_EQ (state->saveUserPreset ("Mein Podcast", "eigenes"), juce::String());
    state->applyPreset (loadPresets()[0]);

    // A new menu is built on each call, so the submenu follows the current preset list and
    // presetName.
    auto presetsOf = [this]
    {
        const auto menu = tray->buildMenu();
        return entriesOf (*find (menu, "Preset")->subMenu);
    };
    auto presets = presetsOf();
    // Factory presets come first in their order, then the one user preset, hence the size plus
    // one. Only the applied first factory preset is ticked.
    ASSERT_EQ (presets.size(), factoryPresets().size() + 1);
    for (size_t i = 0; i < factoryPresets().size(); ++i)
        EXPECT_EQ (presets[i].text, juce::String (factoryPresets()[i].name)) << i;
    EXPECT_EQ (presets.back().text, "Mein Podcast");
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (presets[i].ticked, i == 0) << presets[i].text;

    // Gain, mute and a macro are changed before choosing the user preset. The checks below show
    // that the tray's choice keeps these values, takes the preset's name and clears modified.
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 7.5f; p.input.mute = true; p.macros.bass = 70.0f; });
    choose ("Mein Podcast", true);
    EXPECT_EQ (state->presetName, "Mein Podcast");
    EXPECT_FALSE (state->modified);
    EXPECT_FLOAT_EQ (state->params.input.gainDb, 7.5f);
    EXPECT_TRUE (state->params.input.mute);
    EXPECT_FLOAT_EQ (state->params.macros.bass, 70.0f);
    presets = presetsOf();
    EXPECT_TRUE (presets.back().ticked);

    // No listed entry carries this name, so every tick goes off: the ticks follow presetName, not
    // the last chosen item.
    state->presetName = "Kalibriert";
    for (const auto& p : presetsOf())
        EXPECT_FALSE (p.ticked) << p.text;
}

TEST_F (Tray, ClicksOpenTheWindowOrTheMenuAndQuitQuits)
{
    choose (juce::String::fromUTF8 ("Fenster öffnen"));
    EXPECT_EQ (opens, 1);
    choose ("Beenden");
    EXPECT_EQ (quits, 1);

    const auto now = juce::Time::getCurrentTime();
    // A synthetic left-button event on the tray itself with a click count of 1. mouseDown and
    // mouseDoubleClick each count one open with it.
    const juce::MouseEvent left (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, tray.get(), tray.get(), now, {}, now, 1, false);
    tray->mouseDown (left);
    EXPECT_EQ (opens, 2);
    tray->mouseDoubleClick (left);
    EXPECT_EQ (opens, 3);
}

TEST_F (Tray, EntriesChosenAfterTheIconIsGoneDoNothing)
{
    const auto menu = tray->buildMenu();
    // The tray is destroyed while a menu built from it lives on. Its actions must then neither
    // change state nor call quit.
    tray.reset();
    find (menu, "Mikrofon stumm")->action();
    find (menu, "Beenden")->action();
    EXPECT_FALSE (state->params.input.mute);
    EXPECT_EQ (quits, 0);
}

//==============================================================================
class TrayOnDisplay : public Tray
{
protected:
    void SetUp() override
    {
        if (! test::haveDisplay())
            GTEST_SKIP() << "needs an X display";
        Tray::SetUp();
        tray.reset();
    }
    void TearDown() override
    {
        // Any menu a click left open is dismissed before the tray is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        tray.reset();
    }
};

TEST_F (TrayOnDisplay, TheIconGoesOnScreenOnlyWhereThereIsATray)
{
    {
        tray = std::make_unique<TrayIcon> (*state, [] {}, [] {});
        EXPECT_FALSE (tray->isVisible()) << "no tray: no loose icon window";
        EXPECT_FALSE (tray->isOnDesktop()) << "no tray: no native window, whose timers would tick";
        tray.reset();
    }
    test::DesktopStandIn desktop ({ "--tray" });
    ASSERT_TRUE (desktop.running);
    tray = std::make_unique<TrayIcon> (*state, [] {}, [] {});
    EXPECT_TRUE (tray->isVisible());
    EXPECT_TRUE (tray->isOnDesktop());
}

TEST_F (TrayOnDisplay, TheIconDocksWhenATrayComesLater)
{
    // as at login, when the program may start before the desktop's panel
    tray = std::make_unique<TrayIcon> (*state, [] {}, [] {});
    test::runMessageLoopFor (200);
    EXPECT_FALSE (tray->isVisible());
    test::DesktopStandIn desktop ({ "--tray" });
    ASSERT_TRUE (desktop.running);
    EXPECT_TRUE (test::runMessageLoopUntil ([this] { return tray->isVisible(); }, 10000));
}

TEST_F (TrayOnDisplay, AnyClickButAPlainLeftOneOpensTheMenu)
{
    test::DesktopStandIn desktop ({ "--tray" });
    ASSERT_TRUE (desktop.running);
    tray = std::make_unique<TrayIcon> (*state, [this] { ++opens; }, [] {});

    using MK = juce::ModifierKeys;
    struct Case { const char* name; int buttons; bool opensWindow; };
    // Only the left button alone opens the window. Any other button, or left together with right,
    // shows the menu instead.
    const Case cases[] {
        { "left", MK::leftButtonModifier, true },
        { "right", MK::rightButtonModifier, false },
        { "middle", MK::middleButtonModifier, false },
        { "left and right", MK::leftButtonModifier | MK::rightButtonModifier, false },
    };
    for (const auto& c : cases)
    {
        opens = 0;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, MK (c.buttons), 0.0f, 0.0f,
                                      0.0f, 0.0f, 0.0f, tray.get(), tray.get(), now, {}, now, 1, false);
        tray->mouseDown (event);
        // Flushing lets whatever the click posted run before the checks. The second flush lets the
        // dismissal finish before the next case.
        test::flushMessageLoop();
        EXPECT_EQ (opens, c.opensWindow ? 1 : 0) << c.name;
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), ! c.opensWindow) << c.name << ": menu shown";
        test::flushMessageLoop();
    }
}

} // namespace
} // namespace tvp
