/*
 * Builds the virtual-microphone page: three cards whose tiles, switch, cable list and buttons are
 * wired to AppState and to four replaceable hooks. audioSetupChanged refills the cable list and
 * the routing switch from the engine and the user settings without firing their callbacks. tick
 * repaints the tiles from the engine status on each call and re-reads the default microphone only
 * on every fifteenth call. Each button handler calls its action, shows any non-empty error in a
 * message box and then refreshes. layoutContent places everything at fixed heights and returns the
 * page's total height.
 */
#include "ui/pages/VirtualMicPage.h"

#include "app/platform/DesktopLaunch.h"
#include "app/platform/PulseCable.h"
#include "engine/audio/AudioEngine.h"
#include "ui/AsyncMessageBox.h"
#include "ui/ButtonRow.h"
#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <cstdlib>

namespace tvp::ui
{

namespace
{
    // Passes the view's length explicitly, so the text needs no terminating null and may be a
    // slice of a longer buffer.
    juce::String utf8 (std::string_view text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    const char* const setupText =
        "1.  Virtuelles Kabel einrichten: Button \"Kabel einrichten\" legt auf dem Soundserver (PipeWire oder "
        "PulseAudio) den Ausgang \"CABLE Input\" und das Mikrofon \"CABLE Output\" an – ohne Administratorrechte. "
        "Unter PipeWire bleibt es nach einem Neustart erhalten, unter PulseAudio nach dem Anmelden erneut klicken.\n"
        "2.  Hier auf \"Automatisch verbinden\" klicken. Tamsovox Pro sendet die bearbeitete Stimme dann an "
        "\"CABLE Input\".\n"
        "3.  Optional prüfen: Soundeinstellungen öffnen > Eingabegeräte > \"CABLE Output\". Dort erscheint es wie "
        "ein Mikrofon und zeigt den Pegel deiner bearbeiteten Stimme.\n"
        "4.  Tamsovox Pro kann im Tray weiterlaufen – das Hauptfenster muss dafür nicht geöffnet sein.";

    const char* const programsText =
        "Discord:  Einstellungen > Sprache & Video > Eingabegerät \"CABLE Output\". Discords eigene "
        "Rauschunterdrückung (Krisp), Echounterdrückung und automatische Verstärkungsregelung ausschalten – sonst "
        "wird die Stimme doppelt bearbeitet und klingt dumpf oder pumpt.\n"
        "OBS Studio:  Quelle \"Audioeingabeaufnahme\" > Gerät \"CABLE Output\". Keine zusätzlichen Rauschfilter "
        "nötig.\n"
        "TeamSpeak, Zoom, Teams, Steam:  Mikrofon in den Audioeinstellungen auf \"CABLE Output\" stellen; bei Teams "
        "die Rauschunterdrückung auf \"Niedrig\" oder \"Aus\".\n"
        "Spiele ohne Geräteauswahl (z. B. manche Minecraft-Setups):  In den Soundeinstellungen \"CABLE Output\" als "
        "Standard-Eingabegerät festlegen. Rückgängig machen: dein echtes Mikrofon wieder als Standard wählen – "
        "Tamsovox Pro ändert deine Standardgeräte nie automatisch.\n"
        "Browser:  In den Website-Berechtigungen \"CABLE Output\" als Mikrofon wählen.";
}

VirtualMicPage::VirtualMicPage (AppState& state)
    : Page (state)
{
    for (auto* s : { &statusSection, &setupSection, &programsSection })
        content.addAndMakeVisible (s);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &installedTile, &outputTile, &formatTile, &latencyTile, &routingToggle, &cableCombo })
        statusSection.addAndMakeVisible (c);

    // The hint texts hold non-ASCII characters such as dashes and umlauts, so they are decoded as
    // UTF-8 instead of being taken as plain char strings.
    setupHint = makeHintLabel (juce::String::fromUTF8 (setupText));
    programsHint = makeHintLabel (juce::String::fromUTF8 (programsText));
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             setupHint.get(), &connectButton, &createCableButton, &soundSettingsButton })
        setupSection.addAndMakeVisible (c);
    programsSection.addAndMakeVisible (*programsHint);

    connectButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::accent));
    connectButton.onClick = [this] { connectClicked(); };
    createCableButton.onClick = [this] { createCableClicked(); };
    soundSettingsButton.onClick = [this] { openSoundSettings(); };
    // The switch's new state goes straight to appState on each click; the engine's actual routing
    // is read back in tick.
    routingToggle.onClick = [this] { appState->setCableRouting (routingToggle.getToggleState()); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &makeDefaultButton, &restoreDefaultButton, &defaultMicLabel })
        statusSection.addAndMakeVisible (c);
    defaultMicLabel.setFont (makeFont (13.0f, false));
    defaultMicLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));

    makeDefaultButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::info));
    makeDefaultButton.onClick = [this] { makeDefaultClicked(); };
    restoreDefaultButton.onClick = [this] { restoreDefaultClicked(); };
    // Only a real item (ids start at 1) with a name is forwarded. Refills and setText in
    // audioSetupChanged use dontSendNotification, so they never write back here.
    cableCombo.onChange = [this]
    {
        const auto text = cableCombo.getText();
        if (cableCombo.getSelectedId() >= 1 && text.isNotEmpty())
            appState->setCableDevice (text);
    };

    // The defaults reach the real sound server, process launcher and message box. A missing PATH
    // is treated as empty, so no command is found and openSoundSettings shows the fixed hint
    // instead.
    createCable = [] { return createVirtualCable(); };
    startProgram = startDetachedProgram;
    findSoundSettings = []
    {
        const char* path = std::getenv ("PATH");
        return firstInstalledCommand (soundSettingsCommands(), path != nullptr ? path : "");
    };
    showMessage = showAsyncMessageBox;

    // Fills the cable list and the switch once, before the page is first shown.
    audioSetupChanged();
}

void VirtualMicPage::audioSetupChanged()
{
    // Clearing without notification keeps onChange from storing an empty selection.
    cableCombo.clear (juce::dontSendNotification);
    if (auto* engine = appState->engine)
    {
        const auto names = engine->getOutputDeviceNames();
        int id = 0;
        for (const auto& name : names)
        {
            if (! isVirtualCableName (name))
                continue;
            // The id is counted before the empty-name check, so an empty cable name still uses up
            // an id and later items keep their position-based ids.
            ++id;
            if (name.isNotEmpty())
                cableCombo.addItem (name, id);
        }
    }
    cableCombo.setTextWhenNothingSelected ("Kein virtuelles Kabel gefunden");
    cableCombo.setText (appState->userSettings().getValue (settingsKeys::cableDevice, {}), juce::dontSendNotification);
    // With no stored value the routing switch defaults to on.
    routingToggle.setToggleState (appState->userSettings().getBoolValue (settingsKeys::cableRouting, true),
                                  juce::dontSendNotification);
}

void VirtualMicPage::connectClicked()
{
    const auto error = appState->connectVirtualCable();
    if (error.isNotEmpty())
        showMessage (juce::MessageBoxIconType::WarningIcon, "Virtuelles Mikrofon", error);
    // Refreshes even after an error, since a partial connect may still have changed the device
    // list.
    audioSetupChanged();
}

void VirtualMicPage::createCableClicked()
{
    const auto error = utf8 (createCable());
    if (error.isNotEmpty())
        showMessage (juce::MessageBoxIconType::WarningIcon, "Virtuelles Mikrofon", error);
    audioSetupChanged();
}

void VirtualMicPage::openSoundSettings()
{
    const auto command = findSoundSettings();
    // With no installed settings program the fixed hint becomes the "error", shown with an info
    // icon rather than a warning.
    const auto error = command.empty() ? std::string (noSoundSettingsHint) : startProgram (command);
    if (! error.empty())
        showMessage (juce::MessageBoxIconType::InfoIcon, "Soundeinstellungen", utf8 (error));
}

void VirtualMicPage::makeDefaultClicked()
{
    const auto error = appState->makeVirtualMicDefault();
    if (error.isNotEmpty())
        showMessage (juce::MessageBoxIconType::WarningIcon, "Standardmikrofon", error);
    // tick re-reads the default microphone only when tickCount % 15 == 1 (ticks 1, 16, 31 …).
    // Resetting to 0 makes this call count 1, so the label and the restore button update at once.
    tickCount = 0;   // the label and the restore button follow at once
    tick();
}

void VirtualMicPage::restoreDefaultClicked()
{
    const auto error = appState->restorePreviousDefaultMic();
    if (error.isNotEmpty())
        showMessage (juce::MessageBoxIconType::WarningIcon, "Standardmikrofon", error);
    tickCount = 0;
    tick();
}

void VirtualMicPage::tick()
{
    // Without an engine the status stays default-constructed and routing stays off, so the output
    // and latency tiles show their idle values.
    EngineStatus status;
    bool routing = false;
    if (auto* engine = appState->engine)
    {
        status = engine->getStatus();
        routing = engine->isCableRouting();
    }
    const auto good = juce::Colour (Palette::good), warning = juce::Colour (Palette::warning),
               muted = juce::Colour (Palette::muted);

    if (status.cableInstalled)
        installedTile.setValue ("Ja", good);
    else
        installedTile.setValue (juce::String::fromUTF8 ("Nein – bitte einrichten"), juce::Colour (Palette::error));

    // "Aktiv" needs both the switch on and the cable open; an open cable with routing off reads as
    // paused.
    const bool sending = routing && status.cableOpen;
    if (sending)
        outputTile.setValue ("Aktiv", good);
    else
        outputTile.setValue (status.cableOpen ? "Pausiert" : "Nicht verbunden", warning);

    if (status.cableOpen)
        formatTile.setValue (juce::String (juce::roundToInt (status.cableSampleRate))
                                 + juce::String::fromUTF8 (" Hz · Stereo (Mono-Stimme)"),
                             good);
    else
        formatTile.setValue (juce::String::fromUTF8 ("–"), muted);

    // The default-mic query is throttled because, unlike the engine status, it goes through
    // appState on each refresh.
    ++tickCount;
    if (tickCount % 15 == 1)
    {
        const auto name = appState->defaultMicName();
        defaultMicLabel.setText (name.isNotEmpty() ? "System-Standard: " + name : juce::String(),
                                 juce::dontSendNotification);
        restoreDefaultButton.setEnabled (
            appState->userSettings().getValue (settingsKeys::prevDefaultMicId, {}).isNotEmpty());
    }

    // Latency shows one decimal. Under 30 ms it is marked good, otherwise warning, e.g. 24.6 ms is
    // good and 31.0 ms is a warning.
    if (sending)
        latencyTile.setValue (juce::String (status.latencyMs, 1) + " ms", status.latencyMs < 30.0f ? good : warning);
    else
        latencyTile.setValue (juce::String::fromUTF8 ("–"), muted);
}

int VirtualMicPage::layoutContent (int width)
{
    // Leaves a 20-pixel margin on each side of every card.
    const int sectionWidth = width - 40;
    const auto tiles = { &installedTile, &outputTile, &formatTile, &latencyTile };
    // The tiles sit in one row when each has room for its title, else two by two; the
    // cards below move down by the extra row.
    int titleRoom = 0;
    for (auto* tile : tiles)
        titleRoom = std::max (titleRoom, juce::GlyphArrangement::getStringWidthInt (makeFont (12.0f, false), tile->title) + 40);
    // cw is the card's inner width; (cw - 36) / 4 is one tile's share after three 12-pixel gaps.
    // At width 1000: sectionWidth 960, cw 928, share 223, so a title needing 230 forces two rows.
    const int cw = sectionWidth - 32;
    const bool tilesInTwoRows = (cw - 36) / 4 < titleRoom;
    // The extra height is one more 72-pixel tile row plus its 12-pixel gap, and it shifts both
    // lower cards.
    const int extra = tilesInTwoRows ? 72 + 12 : 0;

    statusSection.setBounds (20, 20, sectionWidth, 290 + extra);
    // Each card starts 16 pixels below the previous one: 20 + 290 + 16 = 326 and 326 + 290 + 16 =
    // 632.
    setupSection.setBounds (20, 326 + extra, sectionWidth, 290);
    programsSection.setBounds (20, 632 + extra, sectionWidth, 300);

    {
        auto area = statusSection.contentArea();
        const int perRow = tilesInTwoRows ? 2 : 4;
        // With two per row each tile gets (cw - 12) / 2; with four, (cw - 36) / 4.
        const int tileWidth = (cw - 12 * (perRow - 1)) / perRow;
        juce::Rectangle<int> row;
        int placed = 0;
        for (auto* tile : tiles)
        {
            // The post-increment makes tiles 0 and 2 (two rows) or tile 0 (one row) start a row.
            // Every row but the first is preceded by a 12-pixel gap.
            if (placed++ % perRow == 0)
            {
                if (placed > 1)
                    area.removeFromTop (std::min (area.getHeight(), 12));
                row = area.removeFromTop (std::min (area.getHeight(), 72));
            }
            tile->setBounds (row.removeFromLeft (std::min (row.getWidth(), tileWidth)));
            row.removeFromLeft (std::min (row.getWidth(), 12));
        }
        area.removeFromTop (std::min (area.getHeight(), 14));
        row = area.removeFromTop (std::min (area.getHeight(), 30));
        // In a narrow window the switch keeps only what its text needs, so that the cable's
        // full name stays readable in the box.
        const int switchNeeds = juce::GlyphArrangement::getStringWidthInt (makeFont (14.0f, false),
                                                                           routingToggle.getButtonText()) + 52;
        // The switch gets what its text needs and at most 440 pixels; beyond that it grows only to
        // leave 400 for the box. With a 900-pixel row and 380 needed it gets 440; with a 600-pixel
        // row it gets 380.
        const int switchWidth = std::min (440, std::max (switchNeeds, row.getWidth() - 400));
        routingToggle.setBounds (row.removeFromLeft (std::min (row.getWidth(), switchWidth)));
        cableCombo.setBounds (row.removeFromLeft (std::min (row.getWidth(), 400)));
        area.removeFromTop (std::min (area.getHeight(), 14));
        row = area.removeFromTop (std::min (area.getHeight(), 34));
        makeDefaultButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 300)));
        row.removeFromLeft (std::min (row.getWidth(), 10));
        restoreDefaultButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 300)));
        row.removeFromLeft (std::min (row.getWidth(), 14));
        // Too little room beside the buttons (a narrow window): the label takes the row below.
        if (row.getWidth() >= 260)
            defaultMicLabel.setBounds (row);
        else
            defaultMicLabel.setBounds (area.removeFromTop (std::min (area.getHeight(), 14 + 24)).withTrimmedTop (14));
    }
    {
        auto area = setupSection.contentArea();
        auto buttons = area.removeFromBottom (std::min (area.getHeight(), 36));
        layoutButtonRow (buttons, { &connectButton, &createCableButton, &soundSettingsButton }, 250, 10);
        // The content area is fetched again because `area` has had the button strip cut off. The
        // hint fills it 4 pixels down, above the 36-pixel buttons and an 8-pixel gap, and is
        // clamped at zero height.
        const auto c = setupSection.contentArea();
        setupHint->setBounds (c.getX(), c.getY() + 4, c.getWidth(), std::max (0, c.getHeight() - 36 - 8));
    }
    programsHint->setBounds (programsSection.contentArea());
    // 950 is the programs card's bottom (632 + 300) plus an 18-pixel bottom margin, grown by the
    // extra tile row.
    return 950 + extra;
}

} // namespace tvp::ui
