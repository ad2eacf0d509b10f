/*
 * Builds the presets page from a list box fed by Model, a card of buttons that act on the selected
 * preset, and a card of numRuleRows rule rows that each pair a program name with a preset. Buttons
 * that open a dialog hand DesktopAccess a callback guarded by a SafePointer, and the work
 * continues in the matching Closed or Chosen method, which is skipped if the page is gone by then.
 * After anything changes the preset files, reloadPresets reads the list again, rebuilds the info
 * text and refills the rule rows' preset boxes. Rule edits are saved as soon as they are made, and
 * tick keeps the auto-switch status line up to date.
 */
#include "ui/pages/PresetsPage.h"

#include "app/AppFolders.h"
#include "app/ShareCode.h"
#include "ui/ControlBindings.h"
#include "ui/FileChoosers.h"
#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

namespace
{
    namespace texts
    {
        // Texts with umlauts or other non-ASCII characters go through fromUTF8, because the plain
        // juce::String constructor from a char pointer expects ASCII.
        const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

        const auto presetsTitle = juce::String ("Presets");
        const auto presetsDescription = u8 ("Werkspresets sind schreibgeschützt. Eigene Presets liegen als "
                                            ".tvpreset-Dateien im Benutzerordner und lassen sich austauschen.");
        const auto rulesTitle = juce::String ("Profile pro Programm");
        const auto rulesDescription = u8 ("Läuft eines dieser Programme, lädt Tamsovox Pro automatisch das passende "
                                          "Preset. Wird es beendet, kommt deine vorherige Einstellung zurück. Oben "
                                          "steht die höchste Priorität.");
        const auto load = juce::String ("Laden");
        const auto saveAs = juce::String ("Speichern unter ...");
        const auto remove = u8 ("Löschen");
        const auto importFile = juce::String ("Importieren ...");
        const auto exportFile = juce::String ("Exportieren ...");
        const auto openFolder = u8 ("Ordner öffnen");
        const auto share = juce::String ("Mit Freunden teilen (Code kopieren)");
        const auto pasteCode = u8 ("Code von Freunden einfügen ...");
        const auto autoSwitch = juce::String ("Automatisch umschalten");
        // On Linux a program is named without ".exe".
        const auto programPlaceholder = juce::String ("Programm (z. B. discord)");
        const auto presetPlaceholder = juce::String ("Preset");
        const auto running = u8 ("Laufende …");
        const auto runningTooltip = u8 ("Aus den gerade laufenden Programmen auswählen");
        const auto noPrograms = juce::String ("Keine laufenden Programme gefunden");

        const auto active = juce::String ("Aktiv: ");
        const auto modified = u8 ("  (geändert)");
        const auto selectHint = u8 ("Preset in der Liste auswählen (Doppelklick lädt es sofort).");
        const auto keptOnLoad = juce::String ("Dein Eingangspegel und die smarten Regler bleiben beim Laden erhalten.");

        const auto saveTitle = juce::String ("Preset speichern");
        const auto saveMessage = juce::String ("Speichert die aktuellen Einstellungen als eigenes Preset.");
        const auto myPreset = juce::String ("Mein Preset");
        const auto saveButton = juce::String ("Speichern");
        const auto cancel = juce::String ("Abbrechen");
        const auto deleteTitle = u8 ("Preset löschen");
        const auto reallyDelete = u8 (" wirklich löschen?");
        const auto importTitle = juce::String ("Preset importieren");
        const auto exportTitle = juce::String ("Preset exportieren");
        const auto presetBox = juce::String ("Preset");
        const auto importBox = juce::String ("Import");
        const auto exportBox = juce::String ("Export");
        const auto folderBox = juce::String ("Ordner");
        const auto shareTitle = juce::String ("Preset teilen");
        const auto codeTitle = u8 ("Preset-Code einfügen");
        const auto codeMessage = u8 ("Füge den Code ein, den du bekommen hast (beginnt mit TVP1-).");
        const auto addAndLoad = u8 ("Hinzufügen & laden");
        const auto codeBox = juce::String ("Preset-Code");
        const auto codeAdded = u8 (" wurde hinzugefügt und ist jetzt aktiv.");

        const auto switchOff = juce::String ("Automatisches Umschalten ist aus.");
        const auto runsArrow = u8 (" läuft → Preset ");
        const auto waiting = u8 ("Wartet – keines der Programme läuft gerade.");

        juce::String shareMessage (const juce::String& name)
        {
            // Only the umlaut is passed through u8, so every plain literal joined here stays
            // ASCII.
            return "Der Code f" + u8 ("ü") + "r \"" + name + "\" ist in der Zwischenablage.\n\n"
                   + u8 ("Füge ihn einfach in Discord, WhatsApp & Co. ein (Strg+V). Deine Freunde klicken auf ")
                   + u8 ("\"Code von Freunden einfügen\" und haben sofort deinen Sound.\n\n")
                   + u8 ("Geteilt werden nur Klangeinstellungen – keine Geräte, keine persönlichen Daten.");
        }
    }

    // pasteCodeClicked only pre-fills the code field with clipboard text that starts with this
    // prefix.
    constexpr auto sharePrefix = "TVP1-";

    juce::String oneDecimal (float value)
    {
        // Formats a value with one decimal, so 2.5f gives "2.5" and 4.0f gives "4.0".
        return juce::String (static_cast<double> (value), 1);
    }

    // A slice of a column: at most `size`, at most what is left, never negative.
    struct Column
    {
        // The fields x and width stay fixed; y moves down with each take and never passes bottom.
        int x, y, width, bottom;

        juce::Rectangle<int> take (int size)
        {
            // For example, with y 78 and bottom 548, take (26) returns a height of 26 and moves y
            // to 104. Once y has reached bottom, every later take returns a height of 0, and a
            // negative size is clamped to 0.
            const int h = juce::jlimit (0, std::max (0, bottom - y), size);
            const juce::Rectangle<int> r { x, y, width, h };
            y += h;
            return r;
        }
    };

    // A row split from the left: at most `size`, at most what is left of the width.
    struct Row
    {
        juce::Rectangle<int> area;

        juce::Rectangle<int> take (int size)
        {
            // removeFromLeft shrinks area as it goes, so with 100 px left, take (180) returns only
            // those 100 px.
            return area.removeFromLeft (juce::jlimit (0, std::max (0, area.getWidth()), size));
        }
    };

    // The work area of a card below its title and description bands.
    Column workArea (const Section& section)
    {
        // The title band is 40 px, plus 38 px when the card has a description. The area is inset
        // 16 px on each side and ends 12 px above the card's bottom, so a 560 px card with a
        // description gives y 78 and bottom 548.
        const int top = 40 + (section.description.isNotEmpty() ? 38 : 0);
        return { 16, top, std::max (0, section.getWidth() - 32), section.getHeight() - 12 };
    }
}

//==============================================================================
PresetsPage::PresetsPage (AppState& state)
    : Page (state),
      presetsSection (texts::presetsTitle, texts::presetsDescription, false),
      loadButton (texts::load),
      saveAsButton (texts::saveAs),
      deleteButton (texts::remove),
      importButton (texts::importFile),
      exportButton (texts::exportFile),
      openFolderButton (texts::openFolder),
      shareButton (texts::share),
      pasteCodeButton (texts::pasteCode),
      rulesSection (texts::rulesTitle, texts::rulesDescription, false),
      autoSwitchToggle (texts::autoSwitch)
{
    // The destructor detaches the model again before the members are torn down.
    presetList.setModel (&model);
    // A height of 46 fits the two text lines that Model paints at y 4 and y 24.
    presetList.setRowHeight (46);

    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::accent));
    shareButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::info).withAlpha ((juce::uint8) 0xb2));

    infoLabel.setFont (makeFont (14.0f, false));
    infoLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    infoLabel.setJustificationType (juce::Justification::topLeft);
    activeLabel.setFont (makeFont (15.0f, true));
    autoSwitchStatusLabel.setFont (makeFont (13.0f, false));
    autoSwitchStatusLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));

    // The buttons and labels are children of presetsSection, so the bounds that layoutContent
    // gives them are relative to that card, not to content.
    content.addAndMakeVisible (presetList);
    content.addAndMakeVisible (presetsSection);
    for (auto* c : std::initializer_list<juce::Component*> { &loadButton, &saveAsButton, &deleteButton, &importButton,
                                                              &exportButton, &openFolderButton, &infoLabel, &activeLabel,
                                                              &shareButton, &pasteCodeButton })
        presetsSection.addAndMakeVisible (c);
    content.addAndMakeVisible (rulesSection);
    rulesSection.addAndMakeVisible (autoSwitchToggle);
    rulesSection.addAndMakeVisible (autoSwitchStatusLabel);

    // IDs start at 1 because a ComboBox treats ID 0 as "nothing selected".
    const auto suggestions = suggestedProcessNames();
    for (int i = 0; i < numRuleRows; ++i)
    {
        // Index i addresses the same row in all four OwnedArrays, which own these components.
        auto* toggle = ruleEnabledToggles.add (new juce::ToggleButton());
        auto* program = ruleProgramBoxes.add (new juce::ComboBox());
        auto* preset = rulePresetBoxes.add (new juce::ComboBox());
        auto* runningButton = ruleRunningButtons.add (new juce::TextButton (texts::running));

        // Editable text lets the user type any program name, not only one from the suggestions.
        program->setEditableText (true);
        program->setTextWhenNothingSelected (texts::programPlaceholder);
        program->addItemList (suggestions, 1);
        preset->setTextWhenNothingSelected (texts::presetPlaceholder);
        runningButton->setTooltip (texts::runningTooltip);

        for (auto* c : std::initializer_list<juce::Component*> { toggle, program, preset, runningButton })
            rulesSection.addAndMakeVisible (c);

        // Every edit in any row saves all rows at once, so the stored rules always match what is
        // shown.
        toggle->onClick = [this] { saveAppRuleRows(); };
        program->onChange = [this] { saveAppRuleRows(); };
        preset->onChange = [this] { saveAppRuleRows(); };
        // The row index is captured by value, so each button opens the menu for its own row.
        runningButton->onClick = [this, i] { showRunningProgramsMenu (i); };
    }

    loadButton.onClick = [this] { loadClicked(); };
    saveAsButton.onClick = [this] { saveAsClicked(); };
    deleteButton.onClick = [this] { deleteClicked(); };
    importButton.onClick = [this] { importClicked(); };
    exportButton.onClick = [this] { exportClicked(); };
    openFolderButton.onClick = [this] { openPresetFolderClicked(); };
    shareButton.onClick = [this] { shareClicked(); };
    pasteCodeButton.onClick = [this] { pasteCodeClicked(); };
    autoSwitchToggle.onClick = [this] { autoSwitchToggled(); };
    // The row number is ignored, because updatePresetInfo reads the selection itself through
    // selectedPreset.
    model.onSelect = [this] (int) { updatePresetInfo(); };
    // A double-click takes the same path as pressing the load button.
    model.onDoubleClick = [this] (int) { loadButton.triggerClick(); };

    // The rule rows already exist at this point, so reloadPresets fills the list and the info text
    // and also refills the rule rows.
    reloadPresets();
    refreshAppRuleRows();
}

PresetsPage::~PresetsPage()
{
    // The list must not keep a pointer to the model once the page is being destroyed.
    presetList.setModel (nullptr);
}

//==============================================================================
int PresetsPage::layoutContent (int width)
{
    // The list takes half the width, but no more than 520 px. At width 1200 it is 520 px and the
    // card starts at x 556 with width 624; at width 800 the list is 400 px and the card is 344 px
    // wide.
    const int listWidth = std::min (width / 2, 520);
    presetList.setBounds (20, 20, listWidth, 648);
    presetsSection.setBounds (listWidth + 36, 20, width - listWidth - 56, 560);

    {
        auto column = workArea (presetsSection);
        activeLabel.setBounds (column.take (26));
        column.take (8);
        // Three pairs of 180 px buttons sit side by side, with 10 px between the two buttons and
        // 10 px below each pair.
        for (auto [left, right] : { std::pair { &loadButton, &saveAsButton }, std::pair { &deleteButton, &openFolderButton },
                                    std::pair { &importButton, &exportButton } })
        {
            Row row { column.take (36) };
            left->setBounds (row.take (180));
            row.take (10);
            right->setBounds (row.take (180));
            column.take (10);
        }
        // A temporary Row limits the button to 370 px, or to the card's work width if that is
        // narrower.
        shareButton.setBounds (Row { column.take (36) }.take (370));
        column.take (10);
        pasteCodeButton.setBounds (Row { column.take (36) }.take (370));
        column.take (12);
        // The info label takes whatever height is left down to the column's bottom, which is 0
        // once the buttons have used it all.
        infoLabel.setBounds (column.take (column.bottom - column.y));
    }

    // The rules card starts below whichever is lower, the list (bottom 668) or the presets card
    // (bottom 580), so its top is 684.
    rulesSection.setBounds (20, std::max (presetList.getBottom(), presetsSection.getBottom()) + 16, width - 40, 348);
    {
        auto column = workArea (rulesSection);
        Row line { column.take (30) };
        autoSwitchToggle.setBounds (line.take (260));
        autoSwitchStatusLabel.setBounds (line.area);
        column.take (10);
        // With the card 348 px high and a description, the work area runs from 78 to 336. The
        // toggle line and its gap end at 118, and the rows at 40 px each end at 318 for
        // numRuleRows = 5.
        for (int i = 0; i < numRuleRows; ++i)
        {
            Row row { column.take (32) };
            ruleEnabledToggles[i]->setBounds (row.take (48));
            ruleProgramBoxes[i]->setBounds (row.take (300));
            row.take (8);
            ruleRunningButtons[i]->setBounds (row.take (110));
            row.take (16);
            rulePresetBoxes[i]->setBounds (row.take (300));
            column.take (8);
        }
    }
    // The returned height is the bottom of the rules card plus a 20 px margin.
    return rulesSection.getBottom() + 20;
}

void PresetsPage::tick()
{
    juce::String text;
    // There are three states: switching is off, a rule's program is active with the current
    // preset, or switching is on but waiting.
    if (! appState->userSettings().getBoolValue (settingsKeys::appAutoSwitch, false))
        text = texts::switchOff;
    else if (const auto& process = appState->appRuleSwitch().activeProcess(); process.isNotEmpty())
        text = texts::active + process + texts::runsArrow + "\"" + appState->presetName + "\"";
    else
        text = texts::waiting;

    // The label is only updated when the text has changed, not on every tick.
    if (text != lastStatusText)
    {
        lastStatusText = text;
        autoSwitchStatusLabel.setText (text, juce::dontSendNotification);
    }
}

void PresetsPage::refresh()
{
    updatePresetInfo();
}

//==============================================================================
const Preset* PresetsPage::selectedPreset() const
{
    const int row = presetList.getSelectedRow();
    // This returns null for -1 (nothing selected) and for any row past the end of the current
    // list.
    return juce::isPositiveAndBelow (row, model.presets.size()) ? &model.presets.getReference (row) : nullptr;
}

void PresetsPage::updatePresetInfo()
{
    // currentName decides which row paintListBoxItem highlights as the active preset.
    model.currentName = appState->presetName;
    activeLabel.setText (texts::active + appState->presetName + (appState->modified ? texts::modified : juce::String()),
                         juce::dontSendNotification);

    if (const auto* preset = selectedPreset())
    {
        const auto& p = preset->params;
        infoLabel.setText (preset->description + "\n\nKompressor " + oneDecimal (p.comp.ratio) + ":1 ab "
                               + oneDecimal (p.comp.thresholdDb) + juce::String::fromUTF8 (" dB  ·  Präsenz ")
                               + oneDecimal (p.enhancer.presenceDb) + juce::String::fromUTF8 (" dB  ·  Wärme ")
                               + oneDecimal (p.enhancer.warmthDb) + juce::String::fromUTF8 (" dB  ·  Bass ")
                               + oneDecimal (p.enhancer.bassDb) + juce::String::fromUTF8 (" dB  ·  Hochpass ")
                               + formatFrequency (p.highPass.freq) + "\n" + texts::keptOnLoad,
                           juce::dontSendNotification);
        // Factory presets can never be deleted, so their delete button stays disabled.
        deleteButton.setEnabled (! preset->isFactory);
    }
    else
    {
        infoLabel.setText (texts::selectHint, juce::dontSendNotification);
        deleteButton.setEnabled (false);
    }
    // The repaint moves the highlight when the active preset has changed.
    presetList.repaint();
}

void PresetsPage::reloadPresets()
{
    model.presets = loadPresets();
    model.currentName = appState->presetName;
    presetList.updateContent();
    presetList.repaint();
    updatePresetInfo();
    // This guard keeps refreshAppRuleRows from indexing the row arrays before all numRuleRows rows
    // exist.
    if (ruleEnabledToggles.size() == numRuleRows)
        refreshAppRuleRows();
}

//==============================================================================
void PresetsPage::loadClicked()
{
    // Without a selection nothing is applied, but the list is still reloaded so the active name
    // and the highlight are current.
    if (const auto* preset = selectedPreset())
        appState->applyPreset (*preset);
    reloadPresets();
}

void PresetsPage::saveAsClicked()
{
    const auto& name = appState->presetName;
    // When the settings have been changed, or the current name starts with "Kalibriert", that name
    // is offered; otherwise the default name is. For example, an unmodified preset named "Klar"
    // gives "Mein Preset".
    const auto initial = appState->modified || name.startsWith ("Kalibriert") ? name : texts::myPreset;
    // The fields come back in this order, so fields[0] is the name and fields[1] is the
    // description.
    desktop->askForText (texts::saveTitle, texts::saveMessage,
                         { { "name", "Name:", initial }, { "desc", "Beschreibung:", {} } }, texts::saveButton,
                         texts::cancel,
                         [safe = juce::Component::SafePointer<PresetsPage> (this)] (int result, const juce::StringArray& fields) {
                             // The page may be destroyed while the dialog is open, and the
                             // SafePointer is then null.
                             if (safe != nullptr)
                                 safe->saveDialogClosed (result, fields[0], fields[1]);
                         });
}

void PresetsPage::saveDialogClosed (int result, const juce::String& name, const juce::String& description)
{
    // Any result other than 1 (the save button) counts as cancel.
    if (result != 1)
        return;
    // An empty string means the save worked; otherwise the message is shown and the list is
    // reloaded anyway.
    if (const auto error = appState->saveUserPreset (name, description); error.isNotEmpty())
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::presetBox, error);
    reloadPresets();
}

void PresetsPage::deleteClicked()
{
    const auto* preset = selectedPreset();
    // Only user presets can be deleted; without a selection nothing happens.
    if (preset == nullptr || preset->isFactory)
        return;
    desktop->confirm (texts::deleteTitle, "\"" + preset->name + "\"" + texts::reallyDelete, texts::remove, texts::cancel,
                      [safe = juce::Component::SafePointer<PresetsPage> (this), copy = *preset] (int result) {
                          if (safe != nullptr)
                              safe->deleteConfirmed (result, copy);
                      });
}

void PresetsPage::deleteConfirmed (int result, const Preset& preset)
{
    if (result != 1)
        return;
    deleteUserPreset (preset);
    reloadPresets();

    // The settings stay as they are, but they are no longer a stored preset: shown as
    // changed, so that saving offers the name again.
    if (preset.name == appState->presetName && ! appState->modified)
    {
        // Another preset with the same name, such as a factory preset, keeps the name valid, and
        // then nothing is changed.
        const bool stillThere = std::any_of (model.presets.begin(), model.presets.end(),
                                             [&] (const Preset& p) { return p.name == preset.name; });
        if (! stillThere)
            appState->updateParams ([] (ChainParams&) {});
    }
}

void PresetsPage::importClicked()
{
    // The chooser is kept in a member so it stays alive while the dialog runs asynchronously.
    fileChooser = makePresetFileChooser (texts::importTitle, {});
    desktop->chooseFile (*fileChooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safe = juce::Component::SafePointer<PresetsPage> (this)] (const juce::File& file) {
                             if (safe != nullptr)
                                 safe->importFileChosen (file);
                         });
}

void PresetsPage::importFileChosen (const juce::File& file)
{
    // An empty path means the dialog was cancelled.
    if (file.getFullPathName().isEmpty())
        return;
    if (const auto error = importPresetFile (file); error.isNotEmpty())
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::importBox, error);
    reloadPresets();
}

void PresetsPage::exportClicked()
{
    const auto* preset = selectedPreset();
    if (preset == nullptr)
        return;
    // The suggested file is the preset's name made legal for the file system, plus ".tvpreset", in
    // the documents folder; for example "Mein Preset" gives "Mein Preset.tvpreset".
    const auto start = fileInFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                     juce::File::createLegalFileName (preset->name) + ".tvpreset");
    fileChooser = makePresetFileChooser (texts::exportTitle, start);
    // Each new chooser replaces the previous one in fileChooser.
    desktop->chooseFile (*fileChooser,
                         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         [safe = juce::Component::SafePointer<PresetsPage> (this), copy = *preset] (const juce::File& file) {
                             if (safe != nullptr)
                                 safe->exportFileChosen (file, copy);
                         });
}

void PresetsPage::exportFileChosen (const juce::File& file, const Preset& preset)
{
    if (file.getFullPathName().isEmpty())
        return;
    // The extension is always set to .tvpreset, so a chosen "x.txt" is written as "x.tvpreset".
    if (const auto error = exportPresetFile (preset, file.withFileExtension ("tvpreset")); error.isNotEmpty())
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::exportBox, error);
}

void PresetsPage::openPresetFolderClicked()
{
    // The folder is only opened if it already exists.
    const auto folder = appDataFolder().getChildFile ("Presets");
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    if (const auto error = desktop->openFolder (folder); error.isNotEmpty())
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::folderBox, error);
}

void PresetsPage::shareClicked()
{
    // With a selection, the selected preset is shared; otherwise the current settings are shared
    // under the current preset name.
    Preset preset;
    if (const auto* selected = selectedPreset())
        preset = *selected;
    else
    {
        preset.name = appState->presetName;
        preset.params = appState->params;
    }
    desktop->copyToClipboard (makeShareCode (preset));
    desktop->showMessage (juce::MessageBoxIconType::InfoIcon, texts::shareTitle, texts::shareMessage (preset.name));
}

void PresetsPage::pasteCodeClicked()
{
    // Clipboard text is anyone's: only what can be a code goes into the field.
    juce::String initial;
    const auto clip = desktop->clipboardText();
    // The byte size is checked before trim copies anything, so a huge clipboard is dropped at
    // once. After trimming, the text must start with the prefix and have at most maxCodeChars
    // characters.
    if (clip.getNumBytesAsUTF8() <= (size_t) (2 * maxCodeChars))
        if (const auto trimmed = clip.trim(); trimmed.startsWith (sharePrefix) && trimmed.length() <= maxCodeChars)
            initial = trimmed;

    // maxCodeChars is also passed as the field's limit, so pasting into the dialog cannot exceed
    // it either.
    desktop->askForText (texts::codeTitle, texts::codeMessage, { { "code", "Code:", initial, maxCodeChars } },
                         texts::addAndLoad, texts::cancel,
                         [safe = juce::Component::SafePointer<PresetsPage> (this)] (int result, const juce::StringArray& fields) {
                             if (safe != nullptr)
                                 safe->pasteDialogClosed (result, fields[0]);
                         });
}

void PresetsPage::pasteDialogClosed (int result, const juce::String& code)
{
    if (result != 1)
        return;
    juce::String name;
    // On success, importShareCode writes the new preset's name into name.
    if (const auto error = importShareCode (code, name); error.isNotEmpty())
    {
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::codeBox, error);
        return;
    }
    // The list is reloaded first so the new preset can be found in it by name and applied. The
    // second reload updates the active label and the highlight. If no preset has that name,
    // nothing is applied but the message is still shown.
    reloadPresets();
    for (const auto& preset : model.presets)
        if (preset.name == name)
        {
            appState->applyPreset (preset);
            break;
        }
    reloadPresets();
    desktop->showMessage (juce::MessageBoxIconType::InfoIcon, texts::codeBox, "\"" + name + "\"" + texts::codeAdded);
}

//==============================================================================
void PresetsPage::refreshAppRuleRows()
{
    // dontSendNotification keeps autoSwitchToggled from running while the rows are filled from the
    // settings.
    autoSwitchToggle.setToggleState (appState->userSettings().getBoolValue (settingsKeys::appAutoSwitch, false),
                                     juce::dontSendNotification);
    const auto rules = appState->loadAppRules();
    const auto all = loadPresets();

    for (int i = 0; i < numRuleRows; ++i)
    {
        auto& presetBox = *rulePresetBoxes[i];
        // Item ID j + 1 is index j in all, so a rule's preset name is matched against the same
        // list. Presets with an empty name are left out, but the IDs of the others do not shift.
        presetBox.clear (juce::dontSendNotification);
        for (int j = 0; j < all.size(); ++j)
            if (all[j].name.isNotEmpty())
                presetBox.addItem (all[j].name, j + 1);

        if (i < rules.size())
        {
            const auto& rule = rules.getReference (i);
            ruleEnabledToggles[i]->setToggleState (rule.enabled, juce::dontSendNotification);
            ruleProgramBoxes[i]->setText (rule.process, juce::dontSendNotification);
            // If several presets share the rule's name, the last match is the one left selected.
            for (int j = 0; j < all.size(); ++j)
                if (all[j].name == rule.preset)
                    presetBox.setSelectedId (j + 1, juce::dontSendNotification);
        }
        else
        {
            // Rows beyond the stored rules end up empty: toggle off, no program, and no preset
            // selected after the clear above.
            ruleEnabledToggles[i]->setToggleState (false, juce::dontSendNotification);
            ruleProgramBoxes[i]->setText ({}, juce::dontSendNotification);
        }
    }
}

void PresetsPage::saveAppRuleRows()
{
    juce::Array<AppRule> rules;
    for (int i = 0; i < numRuleRows; ++i)
        rules.add ({ ruleEnabledToggles[i]->getToggleState(), ruleProgramBoxes[i]->getText().trim(),
                     rulePresetBoxes[i]->getSelectedId() > 0 ? rulePresetBoxes[i]->getText() : juce::String() });

    // Empty rows at the end are no rules; empty rows above a rule keep its priority.
    while (! rules.isEmpty() && rules.getLast().process.isEmpty() && rules.getLast().preset.isEmpty())
        rules.removeLast();
    appState->saveAppRules (rules);
}

void PresetsPage::autoSwitchToggled()
{
    appState->setAppAutoSwitch (autoSwitchToggle.getToggleState());
}

juce::StringArray PresetsPage::programChoices (const juce::StringArray& names)
{
    // The platform layer already offers only programs a person would pick.
    juce::StringArray choices;
    // Empty names are skipped and the order is kept. runningProgramChosen relies on getting the
    // same result again from the same names.
    for (const auto& name : names)
        if (name.isNotEmpty())
            choices.add (name);
    return choices;
}

void PresetsPage::showRunningProgramsMenu (int row)
{
    // This rejects any row outside 0 .. numRuleRows - 1.
    if (! juce::isPositiveAndBelow (row, numRuleRows))
        return;
    const auto names = desktop->runningPrograms();
    const auto choices = programChoices (names);

    juce::PopupMenu menu;
    // Menu IDs start at 1 because PopupMenu reports 0 when the menu is dismissed.
    for (int i = 0; i < choices.size(); ++i)
        menu.addItem (i + 1, choices[i]);
    if (choices.isEmpty())
        menu.addItem (-1, texts::noPrograms, false);

    desktop->showMenu (menu, *ruleRunningButtons[row],
                       [safe = juce::Component::SafePointer<PresetsPage> (this), row, names] (int result) {
                           if (result >= 1 && safe != nullptr)
                               safe->runningProgramChosen (row, names, result);
                       });
}

void PresetsPage::runningProgramChosen (int row, const juce::StringArray& names, int result)
{
    const auto choices = programChoices (names);
    // The result and the row are checked again before either is used as an index.
    if (result < 1 || result > choices.size() || ! juce::isPositiveAndBelow (row, numRuleRows))
        return;
    // The text is set without notification, the row is switched on, and then all rows are saved
    // once.
    ruleProgramBoxes[row]->setText (choices[result - 1], juce::dontSendNotification);
    ruleEnabledToggles[row]->setToggleState (true, juce::dontSendNotification);
    saveAppRuleRows();
}

} // namespace tvp::ui
