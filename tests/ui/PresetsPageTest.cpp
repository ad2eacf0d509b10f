/*
 * Tests the presets page: its list and labels, the load, save, delete, export, import and share
 * flows, the per-program rule rows, the auto-switch status line, the layout grid and screenshots.
 * Each test gets a fresh page on the fixture's state with a FakeDesktopAccess put in as its
 * desktop, so dialogs, message boxes, file choosers, menus, the clipboard and opened folders are
 * recorded instead of shown. A test answers them by calling answerWith, confirmWith or choose on
 * the recorded entry, which runs the page's own callback. Steps within a test build on each other:
 * presets saved, deleted or made active earlier decide what later steps expect.
 */
#include "ui/pages/PresetsPage.h"

#include "app/ShareCode.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/ParamMaps.h"
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "FakeDesktopAccess.h"
#include "LayoutCheck.h"
#include "Screenshot.h"
#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tvp::ui
{
namespace
{

using test::FakeDesktopAccess;
// German texts with umlauts are written as UTF-8 literals, so they go through fromUTF8 before
// being compared with juce::String values.
const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

// Linear search by exact name that returns the first matching row; -1 is how the tests state that
// a preset is not, or no longer, in the list.
int rowOf (const PresetsPage& page, const juce::String& name)
{
    for (int i = 0; i < page.model.presets.size(); ++i)
        if (page.model.presets[i].name == name)
            return i;
    return -1;
}

class Presets : public test::UiState
{
protected:
    void SetUp() override
    {
        UiState::SetUp();
        // The page needs the state that UiState::SetUp provides, so it is built only after the
        // base set-up.
        makePage();
    }

    void makePage()
    {
        // The old page is destroyed before the new one is constructed on the same state, rather
        // than after the assignment.
        page.reset();
        page = std::make_unique<PresetsPage> (*state);
        auto fake = std::make_unique<FakeDesktopAccess>();
        // The raw pointer is taken before the move; the page owns the fake, so desk is only valid
        // while this page lives, and each call here points it at the new one.
        desk = fake.get();
        page->desktop = std::move (fake);
        // Matches the first size the layout test checks.
        page->setSize (1084, 804);
    }

    int rowOf (const juce::String& name) const { return ui::rowOf (*page, name); }

    void select (const juce::String& name)
    {
        const int row = rowOf (name);
        // An ASSERT inside a void helper ends only this helper, so the test carries on after a
        // missing name has been reported.
        ASSERT_GE (row, 0) << name;
        // Selecting through the list box runs the page's selection handling, which switches
        // "Löschen" on or off and fills the info label.
        page->presetList.selectRow (row);
    }

    // A user preset file made through the model, with a changed compressor ratio.
    void saveUserPreset (const juce::String& name, float ratio = 5.0f)
    {
        // The ratio makes the preset differ from the factory ones; the threshold is fixed at -18
        // dB so the info text can be checked for one fixed decimal.
        state->updateParams ([ratio] (ChainParams& p) {
            p.comp.ratio = ratio;
            p.comp.thresholdDb = -18.0f;
        });
        // An empty string back from saveUserPreset is taken as success; anything else would be the
        // error text.
        ASSERT_EQ (state->saveUserPreset (name, "Meine Beschreibung"), "");
        // The page's list is read again here so the new file shows up as a row.
        page->reloadPresets();
    }

    FakeDesktopAccess::Question lastQuestion()
    {
        // EXPECT rather than ASSERT records the failure but still returns a value; the empty
        // default avoids calling back() on an empty vector.
        EXPECT_FALSE (desk->questions.empty());
        return desk->questions.empty() ? FakeDesktopAccess::Question {} : desk->questions.back();
    }

    std::unique_ptr<PresetsPage> page;
    FakeDesktopAccess* desk = nullptr;
};

//==============================================================================
TEST_F (Presets, ListShowsFactoryPresetsThenUserPresetsAndTheDetailsOfTheSelection)
{
    const auto& factory = factoryPresets();
    // Without user presets the list holds exactly the factory presets, in their order.
    ASSERT_EQ (page->model.presets.size(), (int) factory.size());
    for (size_t i = 0; i < factory.size(); ++i)
        EXPECT_EQ (page->model.presets[(int) i].name, juce::String (factory[i].name));

    // Nothing selected: the hint, "Löschen" off.
    EXPECT_EQ (page->infoLabel.getText(), u8 ("Preset in der Liste auswählen (Doppelklick lädt es sofort)."));
    EXPECT_FALSE (page->deleteButton.isEnabled());
    // "Natural Studio" is the preset active on a fresh state.
    EXPECT_EQ (page->activeLabel.getText(), "Aktiv: Natural Studio");

    saveUserPreset ("Abendstimme", 4.0f);
    // A user preset is appended after all factory rows and is flagged as not factory.
    ASSERT_EQ (page->model.presets.size(), (int) factory.size() + 1);
    EXPECT_EQ (page->model.presets.getLast().name, "Abendstimme");
    EXPECT_FALSE (page->model.presets.getLast().isFactory);

    select ("Abendstimme");
    EXPECT_TRUE (page->deleteButton.isEnabled());
    const auto& p = page->model.presets.getLast().params;
    // The info text is the description, a blank line, a summary of compressor, presence, warmth,
    // bass and high-pass joined by " · ", and a final note about what loading keeps.
    EXPECT_EQ (page->infoLabel.getText(),
               "Meine Beschreibung\n\nKompressor 4.0:1 ab " + juce::String (p.comp.thresholdDb, 1)
                   + u8 (" dB  ·  Präsenz ") + juce::String (p.enhancer.presenceDb, 1) + u8 (" dB  ·  Wärme ")
                   + juce::String (p.enhancer.warmthDb, 1) + u8 (" dB  ·  Bass ") + juce::String (p.enhancer.bassDb, 1)
                   + u8 (" dB  ·  Hochpass ") + formatFrequency (p.highPass.freq)
                   + "\nDein Eingangspegel und die smarten Regler bleiben beim Laden erhalten.");
    // juce::String (float, 1) gives exactly one decimal, so -18 shows as "-18.0".
    EXPECT_TRUE (page->infoLabel.getText().contains ("ab -18.0 dB")) << "one decimal, fixed";

    select ("Natural Studio");
    // A factory row cannot be deleted, so the button goes off again.
    EXPECT_FALSE (page->deleteButton.isEnabled());

    // A knob moved elsewhere: the label says so, the row stays the highlighted one.
    state->updateParams ([] (ChainParams& p) { p.gate.thresholdDb = -50.0f; });
    // A change after saving marks the active label with "(geändert)" while the model still names
    // the saved preset as current.
    EXPECT_EQ (page->activeLabel.getText(), u8 ("Aktiv: Abendstimme  (geändert)"));
    EXPECT_EQ (page->model.currentName, "Abendstimme");
}

TEST_F (Presets, LoadAppliesTheSelectedPresetKeepingTheInputAndADoubleClickDoesTheSame)
{
    // The input gain is moved first so the test can show that loading keeps it.
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 7.0f; });
    const auto& second = factoryPresets()[1];

    select (second.name);
    test::click (page->loadButton);
    EXPECT_EQ (state->presetName, juce::String (second.name));
    // A freshly loaded preset is not marked as modified.
    EXPECT_FALSE (state->modified);
    EXPECT_EQ (state->params.comp, second.params.comp);
    // The compressor comes from the preset, but the gain set above survives the load.
    EXPECT_EQ (state->params.input.gainDb, 7.0f);
    EXPECT_EQ (page->activeLabel.getText(), "Aktiv: " + juce::String (second.name));

    // Without a selection "Laden" only reloads.
    page->presetList.deselectAllRows();
    test::click (page->loadButton);
    // With no selection the click leaves the active preset name as it was.
    EXPECT_EQ (state->presetName, juce::String (second.name));

    const auto& third = factoryPresets()[2];
    // A synthetic left-button event with a click count of 2 at (30, 100) inside the list.
    const auto doubleClick = test::mouseAt (page->presetList, { 30.0f, 100.0f }, juce::ModifierKeys::leftButtonModifier,
                                            { -1.0f, -1.0f }, 2);
    page->presetList.selectRow (2);
    // The model's callback is called directly with the row already selected, instead of routing
    // the event through the list box.
    page->model.listBoxItemDoubleClicked (2, doubleClick);
    EXPECT_NE (state->presetName, juce::String (third.name)) << "the click is posted, as the button shows it";
    // Runs the posted click, after which the third factory preset is active.
    tvp::test::flushMessageLoop();
    EXPECT_EQ (state->presetName, juce::String (third.name));
}

TEST_F (Presets, SaveDialogOffersTheFittingNameAndStoresWhatWasTyped)
{
    // One step of a sequence: a label for the failure message, what to do before opening the
    // dialog, and the name the dialog should offer.
    struct Case
    {
        const char* what;
        std::function<void()> before;
        const char* offered;
    };
    // The cases run in order and accumulate: each starts from the state the previous one left, and
    // every dialog opened is left unanswered. An unchanged factory preset offers "Mein Preset", a
    // name set by calibration is offered as it is, also once changed, and a changed factory preset
    // offers its own name.
    const Case cases[] {
        { "unchanged preset", [] {}, "Mein Preset" },
        { "after a calibration", [this] { state->presetName = "Kalibriert"; }, "Kalibriert" },
        { "settings changed", [this] { state->updateParams ([] (ChainParams& p) { p.gate.holdMs = 300.0f; }); },
          "Kalibriert" },
        { "changed factory preset", [this] {
              // Row 1 is the second factory preset, made active and then changed.
              state->applyPreset (page->model.presets[1]);
              state->updateParams ([] (ChainParams& p) { p.gate.holdMs = 310.0f; });
          },
          factoryPresets()[1].name.c_str() },
    };
    for (const auto& c : cases)
    {
        c.before();
        test::click (page->saveAsButton);
        const auto q = lastQuestion();
        EXPECT_EQ (q.title, "Preset speichern") << c.what;
        EXPECT_EQ (q.message, "Speichert die aktuellen Einstellungen als eigenes Preset.") << c.what;
        // Two fields are offered: the name from the case and an empty description.
        EXPECT_EQ (FakeDesktopAccess::fieldTexts (q), juce::StringArray ({ c.offered, "" })) << c.what;
        ASSERT_EQ (q.fields.size(), 2u);
        EXPECT_EQ (q.fields[0].label, "Name:");
        EXPECT_EQ (q.fields[1].label, "Beschreibung:");
        EXPECT_EQ (q.okText, "Speichern");
        EXPECT_EQ (q.cancelText, "Abbrechen");
    }

    // Cancelled: nothing stored.
    lastQuestion().answerWith (0, { "Sollte fehlen", "" });
    // Answer 0 is the cancel button: no row and no file appear.
    EXPECT_EQ (rowOf ("Sollte fehlen"), -1);
    EXPECT_FALSE (presetFolder().getChildFile ("Sollte fehlen.tvpreset").exists());

    test::click (page->saveAsButton);
    // Answer 1 is "Speichern": the preset is stored with its description and becomes the active
    // one, with no message box.
    lastQuestion().answerWith (1, { "Podcast Abend", "warm und ruhig" });
    EXPECT_TRUE (desk->messages.empty());
    ASSERT_GE (rowOf ("Podcast Abend"), 0);
    EXPECT_EQ (page->model.presets[rowOf ("Podcast Abend")].description, "warm und ruhig");
    EXPECT_EQ (state->presetName, "Podcast Abend");
    EXPECT_EQ (page->activeLabel.getText(), "Aktiv: Podcast Abend");

    // A factory name is refused in a warning box, and the list is read again all the same.
    test::click (page->saveAsButton);
    // A file dropped straight into the preset folder while the dialog is open, to show that the
    // list is read again even when saving is refused.
    presetFolder().getChildFile ("Dazugekommen.tvpreset")
        .replaceWithText (juce::JSON::toString (makePresetObject ("Dazugekommen", "", {})));
    // The lower-case spelling is still refused, so a clash with a factory name is found regardless
    // of case.
    lastQuestion().answerWith (1, { "natural studio", "" });
    ASSERT_EQ (desk->messages.size(), 1u);
    EXPECT_EQ (desk->messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (desk->messages[0].title, "Preset");
    EXPECT_FALSE (desk->messages[0].text.isEmpty());
    EXPECT_GE (rowOf ("Dazugekommen"), 0);
}

TEST_F (Presets, DeleteAsksFirstAndTheActivePresetStaysShownAsChanged)
{
    saveUserPreset ("Weg damit");
    // Saved last, "Bleibt" is the active preset for the rest of the test.
    saveUserPreset ("Bleibt");
    // The path is taken while the row still exists, so the file can be checked after deletion.
    const auto file = juce::File (page->model.presets[rowOf ("Weg damit")].file);
    ASSERT_TRUE (file.existsAsFile());

    select ("Weg damit");
    test::click (page->deleteButton);
    auto q = lastQuestion();
    EXPECT_EQ (q.title, u8 ("Preset löschen"));
    EXPECT_EQ (q.message, u8 ("\"Weg damit\" wirklich löschen?"));
    EXPECT_EQ (q.okText, u8 ("Löschen"));
    EXPECT_EQ (q.cancelText, "Abbrechen");
    // The delete dialog has no fields; the page's action waits in confirmWith.
    ASSERT_TRUE (q.confirmWith != nullptr);

    // 0 is the cancel answer and leaves the file in place.
    q.confirmWith (0);
    EXPECT_TRUE (file.existsAsFile());

    // Not the active one ("Bleibt" is): the active state is left alone.
    q.confirmWith (1);
    // Confirmed: the file and its row are gone.
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (rowOf ("Weg damit"), -1);
    EXPECT_EQ (state->presetName, "Bleibt");
    EXPECT_FALSE (state->modified);

    // The active preset deleted: its settings stay, marked as changed, so that saving
    // offers the name again.
    const auto params = state->params;
    // The settings are copied above so they can be compared after the active preset's file is
    // gone.
    select ("Bleibt");
    test::click (page->deleteButton);
    lastQuestion().confirmWith (1);
    EXPECT_EQ (rowOf ("Bleibt"), -1);
    EXPECT_EQ (state->presetName, "Bleibt");
    EXPECT_TRUE (state->modified);
    EXPECT_EQ (state->params, params);
    EXPECT_EQ (page->activeLabel.getText(), u8 ("Aktiv: Bleibt  (geändert)"));
    test::click (page->saveAsButton);
    // Because the state is now marked as changed, the save dialog offers the deleted name again.
    EXPECT_EQ (FakeDesktopAccess::fieldTexts (lastQuestion())[0], "Bleibt");

    // Factory presets cannot be deleted.
    const auto before = desk->questions.size();
    select ("Natural Studio");
    // Called directly because the disabled button would not react to a click; the page still asks
    // nothing for a factory row.
    page->deleteClicked();
    EXPECT_EQ (desk->questions.size(), before);
}

TEST_F (Presets, ExportThenImportBringsThePresetBack)
{
    saveUserPreset ("Reise Preset", 6.0f);
    // A copy, since the row is deleted below and the array entry would no longer hold this preset.
    const auto saved = page->model.presets[rowOf ("Reise Preset")];

    // Without a selection there is nothing to export.
    page->presetList.deselectAllRows();
    test::click (page->exportButton);
    EXPECT_TRUE (desk->fileDialogs.empty());

    select ("Reise Preset");
    test::click (page->exportButton);
    ASSERT_EQ (desk->fileDialogs.size(), 1u);
    // The export dialog is a save dialog that warns before overwriting a file.
    EXPECT_TRUE ((desk->fileDialogs[0].flags & juce::FileBrowserComponent::saveMode) != 0);
    EXPECT_TRUE ((desk->fileDialogs[0].flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0);
    // The page keeps the chooser alive for as long as its callback may still be called.
    ASSERT_NE (page->fileChooser, nullptr);

    // A cancelled dialog writes nothing; a name without extension gets ".tvpreset".
    desk->fileDialogs[0].choose ({});
    // A folder under the test's home, created first so the write can succeed.
    const auto target = homeFolder().getChildFile ("Austausch").getChildFile ("mein export");
    target.getParentDirectory().createDirectory();
    desk->fileDialogs[0].choose (target);
    // "mein export" has no extension, so the file lands as "mein export.tvpreset".
    const auto written = target.withFileExtension ("tvpreset");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (desk->messages.empty());

    select ("Reise Preset");
    // Deleted so that only the import can bring it back.
    test::click (page->deleteButton);
    lastQuestion().confirmWith (1);
    ASSERT_EQ (rowOf ("Reise Preset"), -1);

    test::click (page->importButton);
    ASSERT_EQ (desk->fileDialogs.size(), 2u);
    // The import dialog is an open dialog; choosing nothing adds no row.
    EXPECT_TRUE ((desk->fileDialogs[1].flags & juce::FileBrowserComponent::openMode) != 0);
    desk->fileDialogs[1].choose ({});
    EXPECT_EQ (rowOf ("Reise Preset"), -1);
    desk->fileDialogs[1].choose (written);
    ASSERT_GE (rowOf ("Reise Preset"), 0);
    // The imported preset carries the same parameters as the exported one.
    EXPECT_EQ (page->model.presets[rowOf ("Reise Preset")].params, saved.params);
    EXPECT_TRUE (desk->messages.empty());

    // A file that holds no preset: the refusal in a box titled "Import".
    const auto junk = homeFolder().getChildFile ("kaputt.tvpreset");
    junk.replaceWithText ("{ nicht json");
    // The import dialog's callback is reused with a file that is not valid JSON.
    desk->fileDialogs[1].choose (junk);
    ASSERT_EQ (desk->messages.size(), 1u);
    EXPECT_EQ (desk->messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (desk->messages[0].title, "Import");

    // An export that cannot be written: the box titled "Export".
    desk->fileDialogs[0].choose (homeFolder().getChildFile ("fehlt").getChildFile ("x"));
    // The export callback is run again with a path inside a folder that was never created, so the
    // write fails and a second box appears.
    ASSERT_EQ (desk->messages.size(), 2u);
    EXPECT_EQ (desk->messages[1].title, "Export");
}

TEST_F (Presets, ShareCodeGoesToTheClipboardAndComesBackAsANewActivePreset)
{
    // A ratio of 7.5 is what the shared code must carry back later.
    state->updateParams ([] (ChainParams& p) { p.comp.ratio = 7.5f; });
    test::click (page->shareButton);   // nothing selected: the current settings
    // Share codes begin with "TVP1-".
    ASSERT_TRUE (desk->clipboard.startsWith ("TVP1-"));
    ASSERT_EQ (desk->messages.size(), 1u);
    EXPECT_EQ (desk->messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (desk->messages[0].title, "Preset teilen");
    // With nothing selected the code is for the current settings, named after the active preset.
    EXPECT_EQ (desk->messages[0].text,
               u8 ("Der Code für \"Natural Studio\" ist in der Zwischenablage.\n\nFüge ihn einfach in Discord, WhatsApp & "
                   "Co. ein (Strg+V). Deine Freunde klicken auf \"Code von Freunden einfügen\" und haben sofort deinen "
                   "Sound.\n\nGeteilt werden nur Klangeinstellungen – keine Geräte, keine persönlichen Daten."));

    // Pasted back: the field is pre-filled without the blanks around the code.
    const auto code = desk->clipboard;
    // Blanks and a newline around the code, as text copied from a chat may have.
    desk->clipboard = "  \n" + code + "  \t";
    // A factory preset is applied so that the 7.5 ratio can only come back from the code.
    state->applyPreset (page->model.presets[0]);
    test::click (page->pasteCodeButton);
    auto q = lastQuestion();
    EXPECT_EQ (q.title, u8 ("Preset-Code einfügen"));
    EXPECT_EQ (q.message, u8 ("Füge den Code ein, den du bekommen hast (beginnt mit TVP1-)."));
    EXPECT_EQ (q.okText, u8 ("Hinzufügen & laden"));
    ASSERT_EQ (q.fields.size(), 1u);
    EXPECT_EQ (q.fields[0].label, "Code:");
    // The field holds the code without the surrounding blanks.
    EXPECT_EQ (q.fields[0].text, code);

    q.answerWith (1, { q.fields[0].text });
    // The added preset takes the shared name with " (geteilt)" appended and becomes the active
    // one.
    const auto added = juce::String ("Natural Studio (geteilt)");
    ASSERT_GE (rowOf (added), 0);
    EXPECT_EQ (state->presetName, added);
    EXPECT_EQ (state->params.comp.ratio, 7.5f);
    EXPECT_EQ (page->activeLabel.getText(), "Aktiv: " + added);
    EXPECT_EQ (desk->messages.back().title, "Preset-Code");
    EXPECT_EQ (desk->messages.back().text, "\"" + added + u8 ("\" wurde hinzugefügt und ist jetzt aktiv."));

    // A selected preset is shared under its own name.
    select (added);
    test::click (page->shareButton);
    // A selected row is shared under its own name instead of the active one.
    EXPECT_TRUE (desk->messages.back().text.startsWith (u8 ("Der Code für \"") + added + "\""));

    // A broken code: the refusal in the box titled "Preset-Code", nothing applied.
    const auto presetsBefore = page->model.presets.size();
    // The earlier paste dialog is answered again, which runs its callback once more, now with a
    // code that does not decode.
    q.answerWith (1, { "TVP1-kaputt" });
    EXPECT_EQ (desk->messages.back().icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (desk->messages.back().title, "Preset-Code");
    // A refused code adds no row.
    EXPECT_EQ (page->model.presets.size(), presetsBefore);
}

TEST_F (Presets, CodeFieldTakesOnlyWhatCanBeACode)
{
    struct Case
    {
        const char* what;
        juce::String clipboard;
        juce::String offered;
    };
    // A minimal preset named "X", used only for a well-formed code.
    const auto code = makeShareCode ({ "X", "", false, {}, {} });
    // Only text that begins exactly with "TVP1-" after trimming blanks is offered; a lower-case
    // prefix or leading words leave the field empty.
    const Case cases[] {
        { "empty clipboard", "", "" },
        { "other text", "Hallo zusammen", "" },
        { "prefix in lower case", "tvp1-" + code.substring (5), "" },
        { "text before the code", "Hier: " + code, "" },
        { "code with blanks", " " + code + "\n", code },
    };
    for (const auto& c : cases)
    {
        desk->clipboard = c.clipboard;
        test::click (page->pasteCodeButton);
        EXPECT_EQ (lastQuestion().fields[0].text, c.offered) << c.what;
        // Every paste dialog limits its field to PresetsPage::maxCodeChars.
        EXPECT_EQ (lastQuestion().fields[0].maxLength, PresetsPage::maxCodeChars) << c.what;
    }

    // The field takes the longest code there can be: every setting changed, the longest
    // name and description.
    Preset longest { juce::String::repeatedString (u8 ("ä"), 60), juce::String::repeatedString ("x", 200), false, {}, {} };
    // Every value except the input ones is scaled by 0.731 and shifted by 0.123457, which moves it
    // off its previous value; with a 60-character name and a 200-character description this gives
    // a long code.
    auto values = paramsToMap (longest.params);
    for (auto& [key, value] : values)
        if (! key.starts_with ("input."))
            value = value * 0.731 + 0.123457;
    // The map is turned back into parameters on top of the preset's own.
    longest.params = paramsFromMap (values, longest.params);
    desk->clipboard = makeShareCode (longest);
    test::click (page->pasteCodeButton);
    EXPECT_EQ (lastQuestion().fields[0].text, desk->clipboard);
    // Even this code fits within the field's limit.
    EXPECT_LE (desk->clipboard.length(), lastQuestion().fields[0].maxLength);

    // A huge clipboard is no code: the field stays empty, and quickly.
    desk->clipboard = "TVP1-" + juce::String::repeatedString ("A", 60 << 20);
    // 60 << 20 is 62,914,560 characters after the prefix; the two-second bound catches handling
    // whose cost grows with the clipboard's size.
    const auto start = std::chrono::steady_clock::now();
    test::click (page->pasteCodeButton);
    EXPECT_EQ (lastQuestion().fields[0].text, "");
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));

    // Pasted into the field all the same, it meets the code's own limits.
    lastQuestion().answerWith (1, { desk->clipboard });
    // Typed into the field despite that, the text is refused in the "Preset-Code" box.
    EXPECT_EQ (desk->messages.back().title, "Preset-Code");
    EXPECT_EQ (desk->messages.back().icon, juce::MessageBoxIconType::WarningIcon);
}

TEST_F (Presets, OpenFolderShowsThePresetsFolder)
{
    test::click (page->openFolderButton);
    ASSERT_EQ (desk->openedFolders.size(), 1u);
    // The folder opened is the preset folder itself.
    EXPECT_EQ (desk->openedFolders[0], presetFolder());

    presetFolder().deleteRecursively();
    test::click (page->openFolderButton);
    // Once the folder is deleted, clicking opens nothing more.
    EXPECT_EQ (desk->openedFolders.size(), 1u) << "no folder, nothing to open";
}

//==============================================================================
TEST_F (Presets, RuleRowsAreStoredAtOnceWithoutTrailingEmptyRows)
{
    saveUserPreset ("Spiel");
    auto& rows = *page;
    // Row 0 gets a program with blanks, a preset and its switch on; row 2 only a program; row 1
    // stays empty. Each change is stored at once through its synchronous notification.
    rows.ruleProgramBoxes[0]->setText ("  discord  ", juce::sendNotificationSync);
    rows.rulePresetBoxes[0]->setSelectedItemIndex (rowOf ("Spiel"), juce::sendNotificationSync);
    rows.ruleEnabledToggles[0]->setToggleState (true, juce::sendNotificationSync);
    rows.ruleProgramBoxes[2]->setText ("obs", juce::sendNotificationSync);

    const auto rules = state->loadAppRules();
    // Rows after the last filled one are dropped, so 3 rules come back; "discord" is stored
    // trimmed.
    ASSERT_EQ (rules.size(), 3);
    EXPECT_EQ (rules[0], (AppRule { true, "discord", "Spiel" }));
    EXPECT_EQ (rules[1], (AppRule { false, "", "" })) << "an empty row above a rule keeps its place";
    EXPECT_EQ (rules[2], (AppRule { false, "obs", "" })) << "a program without preset is kept";

    // A fresh page shows the stored rules.
    makePage();
    // A page built afresh reads the stored rules into its rows.
    EXPECT_TRUE (page->ruleEnabledToggles[0]->getToggleState());
    EXPECT_EQ (page->ruleProgramBoxes[0]->getText(), "discord");
    EXPECT_EQ (page->rulePresetBoxes[0]->getText(), "Spiel");
    EXPECT_EQ (page->ruleProgramBoxes[2]->getText(), "obs");
    // A row without a preset has no selected item and shows the "Preset" placeholder.
    EXPECT_EQ (page->rulePresetBoxes[2]->getSelectedId(), 0);
    EXPECT_EQ (page->rulePresetBoxes[2]->getTextWhenNothingSelected(), "Preset");
    EXPECT_EQ (page->ruleProgramBoxes[4]->getText(), "");
    EXPECT_EQ (page->ruleProgramBoxes[4]->getTextWhenNothingSelected(), "Programm (z. B. discord)");
    // Each program box offers the suggested process names, and each preset box offers every preset
    // in the list.
    EXPECT_EQ (page->ruleProgramBoxes[4]->getNumItems(), suggestedProcessNames().size());
    EXPECT_EQ (page->rulePresetBoxes[4]->getNumItems(), page->model.presets.size());

    // Emptied again: no rules left.
    page->ruleProgramBoxes[2]->setText ("", juce::sendNotificationSync);
    page->ruleProgramBoxes[0]->setText ("", juce::sendNotificationSync);
    page->rulePresetBoxes[0]->setSelectedId (0, juce::sendNotificationSync);
    // With rows 0 and 2 emptied, every row is empty, so no rule is stored.
    EXPECT_EQ (state->loadAppRules().size(), 0);
}

TEST_F (Presets, RunningProgramsMenuFillsTheRow)
{
    desk->programs = { "discord", "firefox-esr" };
    test::click (*page->ruleRunningButtons[2]);
    ASSERT_EQ (desk->menus.size(), 1u);
    // The menu is shown at the button that was clicked.
    EXPECT_EQ (desk->menus[0].target, page->ruleRunningButtons[2]);
    EXPECT_EQ (page->ruleRunningButtons[2]->getTooltip(), u8 ("Aus den gerade laufenden Programmen auswählen"));
    const auto items = FakeDesktopAccess::itemsOf (desk->menus[0].menu);
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "discord");
    // Menu ids count from 1, so the second program has id 2.
    EXPECT_EQ (items[1].id, 2);

    desk->programs = {};   // what runs now does not change the answer
    // Id 0 stands for a dismissed menu.
    desk->menus[0].choose (0);
    EXPECT_EQ (state->loadAppRules().size(), 0) << "a dismissed menu changes nothing";
    // Id 1 picks "discord": the program box gets it, with its index in the suggestions plus one as
    // the selected id, and the row is switched on and stored as rule 3.
    desk->menus[0].choose (1);
    EXPECT_EQ (page->ruleProgramBoxes[2]->getText(), "discord");
    EXPECT_EQ (page->ruleProgramBoxes[2]->getSelectedId(), suggestedProcessNames().indexOf ("discord") + 1);
    EXPECT_TRUE (page->ruleEnabledToggles[2]->getToggleState());
    const auto rules = state->loadAppRules();
    ASSERT_EQ (rules.size(), 3);
    EXPECT_EQ (rules[2], (AppRule { true, "discord", "" }));

    // Nothing to offer: one entry that cannot be chosen.
    test::click (*page->ruleRunningButtons[0]);
    // With no programs running the menu holds a single disabled entry.
    const auto none = FakeDesktopAccess::itemsOf (desk->menus.back().menu);
    ASSERT_EQ (none.size(), 1u);
    EXPECT_EQ (none[0].text, "Keine laufenden Programme gefunden");
    EXPECT_FALSE (none[0].enabled);
}

TEST_F (Presets, SwitchAndItsStatusLine)
{
    // A first tick writes the status for the switch being off.
    page->tick();
    EXPECT_EQ (page->autoSwitchStatusLabel.getText(), "Automatisches Umschalten ist aus.");
    EXPECT_FALSE (page->autoSwitchToggle.getToggleState());

    // The switch is stored at once under "appAutoSwitch" in the settings.
    page->autoSwitchToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (settings().getBoolValue ("appAutoSwitch", false));
    page->tick();
    // Switched on but with no ruled program running, the status says it is waiting.
    EXPECT_EQ (page->autoSwitchStatusLabel.getText(), u8 ("Wartet – keines der Programme läuft gerade."));

    // An idle tick leaves the label alone.
    page->autoSwitchStatusLabel.setText ("x", juce::dontSendNotification);
    // Setting "x" and ticking again shows that a tick rewrites the label only when the status
    // differs from the last one written.
    page->tick();
    EXPECT_EQ (page->autoSwitchStatusLabel.getText(), "x");

    page->autoSwitchToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (settings().getBoolValue ("appAutoSwitch", true));
    page->tick();
    EXPECT_EQ (page->autoSwitchStatusLabel.getText(), "Automatisches Umschalten ist aus.");
}

//==============================================================================
TEST_F (Presets, LayoutFollowsTheFixedGridAndNothingOverlaps)
{
    // Laid out again explicitly before the bounds are read at 1084 by 804.
    page->resized();
    EXPECT_EQ (page->presetList.getBounds(), juce::Rectangle<int> (20, 20, 520, 648));
    // The section starts at 556, the list's right edge at 540 plus a 16 px gap, and is 498 px
    // wide.
    EXPECT_EQ (page->presetsSection.getBounds(), juce::Rectangle<int> (556, 20, 1074 - 576, 560));
    // Inside the section, 16 px in on each side: 498 - 32 = 466 px.
    EXPECT_EQ (page->activeLabel.getBounds(), juce::Rectangle<int> (16, 78, 1074 - 576 - 32, 26));
    EXPECT_EQ (page->loadButton.getBounds(), juce::Rectangle<int> (16, 112, 180, 36));
    // The second button starts at 16 + 180 + 10 = 206.
    EXPECT_EQ (page->saveAsButton.getBounds(), juce::Rectangle<int> (206, 112, 180, 36));
    // The paste button spans both button columns: 180 + 10 + 180 = 370 px.
    EXPECT_EQ (page->pasteCodeButton.getBounds(), juce::Rectangle<int> (16, 296, 370, 36));
    EXPECT_EQ (page->infoLabel.getBounds().getY(), 344);
    EXPECT_EQ (page->infoLabel.getBounds().getBottom(), 548);
    // The rules section starts 16 px below the list's bottom at 668, at 684.
    EXPECT_EQ (page->rulesSection.getBounds(), juce::Rectangle<int> (20, 684, 1034, 348));
    EXPECT_EQ (page->ruleEnabledToggles[1]->getBounds(), juce::Rectangle<int> (16, 158, 48, 32));
    EXPECT_EQ (page->rulePresetBoxes[1]->getBounds(), juce::Rectangle<int> (498, 158, 300, 32));
    // The content is the rules section's bottom at 684 + 348 = 1032, plus 20 px.
    EXPECT_EQ (page->content.getHeight(), 1052);

    // Besides the usual size, a smaller one; layoutFaults reports each overlap or fault it finds,
    // and none are expected at either size.
    for (auto [w, h] : { std::pair { 1084, 804 }, std::pair { 784, 624 } })
    {
        page->setSize (w, h);
        EXPECT_EQ (test::layoutFaults (page->content), std::vector<std::string>()) << w;
    }
}

// The page in the main window, for a person to look at, with a few landmarks.
TEST_F (Presets, ScreenshotOfThePage)
{
    saveUserPreset ("Abendstimme");
    state->updateParams ([] (ChainParams& p) { p.gate.holdMs = 280.0f; });
    juce::Array<AppRule> rules;
    rules.add ({ true, "discord", "Abendstimme" });
    rules.add ({ false, "obs", "Natural Studio" });
    state->saveAppRules (rules);
    // The fixture's page is dropped; the page shown is the one MainComponent builds on the same
    // state.
    page.reset();

    StudioLookAndFeel lf;
    MainComponent main (*state, nullptr, nullptr, nullptr);
    main.setLookAndFeel (&lf);
    main.showPage (7);
    // Page 7 of the main window must be the presets page.
    auto* presets = dynamic_cast<PresetsPage*> (main.pages[7]);
    ASSERT_NE (presets, nullptr);
    presets->presetList.selectRow (ui::rowOf (*presets, "Abendstimme"));
    // A tick fills the switch's status line before the snapshot.
    presets->tick();

    const auto shot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    // The snapshot is taken at the main window's size of 1320 by 860.
    ASSERT_EQ (shot.getWidth(), 1320);
    ASSERT_EQ (shot.getHeight(), 860);
    ASSERT_TRUE (test::writeScreenshot (shot, "presets-page.png"));

    // Maps a component's bounds into the main window's coordinates, so regions of the snapshot can
    // be probed.
    auto at = [&] (juce::Component& c) { return main.getLocalArea (&c, c.getLocalBounds()); };
    // "Laden" in the accent colour, sharing in the info blue, the active preset's name in accent.
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, at (presets->loadButton).reduced (4), juce::Colour (Palette::accent)),
                                   juce::Colour (Palette::accent), 8));
    // The share button is expected in the info colour at alpha 0xb2 over the card colour; the
    // nearest pixel is searched because the surface also holds text and edges, with a tolerance of
    // 24.
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, at (presets->shareButton).reduced (4),
                                                         juce::Colour (Palette::card).overlaidWith (juce::Colour (Palette::info).withAlpha ((juce::uint8) 0xb2))),
                                   juce::Colour (Palette::card).overlaidWith (juce::Colour (Palette::info).withAlpha ((juce::uint8) 0xb2)), 24));
    // Scrolled down to the rules, in a second picture.
    presets->viewport.setViewPosition (0, presets->content.getHeight());
    // Scrolled by the content's full height so the rules section is in view.
    const auto rulesShot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (test::writeScreenshot (rulesShot, "presets-page-rules.png"));
    // At the window's smallest size, for a person to look at.
    main.setSize (1020, 680);
    ASSERT_TRUE (test::writeScreenshot (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "presets-page-min.png"));
    main.setSize (1320, 860);
    // Size and scroll position are restored, so the areas worked out by at() match the layout of
    // the first snapshot, which the row probe still reads.
    presets->viewport.setViewPosition (0, 0);

    const int userRow = ui::rowOf (*presets, "Abendstimme");
    // Rows are 46 px tall, so the user row's band starts userRow * 46 px below the list's top.
    const auto row = at (presets->presetList).withTrimmedTop (userRow * 46).withHeight (46);
    // The rightmost 100 px of that row must hold a pixel close to the info colour, within 40.
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, row.withTrimmedLeft (row.getWidth() - 100), juce::Colour (Palette::info)),
                                   juce::Colour (Palette::info), 40)) << "'Eigenes'";
    main.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
