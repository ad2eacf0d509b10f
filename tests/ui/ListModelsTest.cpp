/*
 * Tests the list models behind the presets and recording pages, how the recording page orders
 * takes, the two file choosers, and which part of the main window a parameter change repaints.
 * Rows are painted off screen through paintRow, then checked by colour in fixed bands of the
 * image. Selection and double-click callbacks are driven through a real juce::ListBox wired to the
 * model. TakeList works in a temporary folder of placeholder takes whose modification times are
 * set relative to a base one hour in the past. HeaderHook hangs a repaint recorder on the main
 * component as its cached image, so the area each parameter change repaints can be read back.
 */
#include "ui/FileChoosers.h"
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/pages/PresetsPage.h"
#include "ui/pages/RecordingPage.h"
#include "UiStateFixture.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace tvp::ui
{
namespace
{
using namespace test;

// Converts from UTF-8 so descriptions with umlauts such as "natürlich" keep their characters.
// isFactory decides the kind label the row paints: the muted "Werk" or the info-coloured
// "Eigenes".
Preset makePreset (const char* name, const char* description, bool factory)
{
    Preset p;
    p.name = juce::String::fromUTF8 (name);
    p.description = juce::String::fromUTF8 (description);
    p.isFactory = factory;
    return p;
}

// Passes the image's own width and height to paintListBoxItem, so the model lays out against
// exactly the pixels checked. The default 500 x 46 matches the bands used by the preset tests.
juce::Image paintRow (juce::ListBoxModel& model, int row, bool selected, int width = 500, int height = 46)
{
    return render (width, height, [&] (juce::Graphics& g) { model.paintListBoxItem (row, g, width, height, selected); });
}

//------------------------------------------------------------------------------
TEST (PresetListModel, EmptyListHasNoRowsAndPaintsNothing)
{
    PresetsPage::Model model;
    EXPECT_EQ (model.getNumRows(), 0);
    // Row -1, row 0 and row 1 are all outside an empty list, so the model must reject both
    // negative and past-the-end rows, even when asked to draw them selected.
    for (int row : { -1, 0, 1 })
    {
        const auto image = paintRow (model, row, true);
        EXPECT_TRUE (isBlank (image, image.getBounds())) << row;
    }
}

TEST (PresetListModel, RowsShowNameDescriptionAndKind)
{
    PresetsPage::Model model;
    model.presets.add (makePreset ("Natural Studio", "Klar und natürlich.", true));
    model.presets.add (makePreset ("Mein Podcast", "Eigene Einstellung.", false));
    // Matching the name of row 1 marks it as the active preset, which the row shows by drawing its
    // name in the accent colour.
    model.currentName = "Mein Podcast";
    EXPECT_EQ (model.getNumRows(), 2);

    // Bands of the 500 x 46 row: the name at x 14 to 394 and y 4 to 24, the description below it
    // from y 24, and the kind label at x 400 to 488. Each band is searched for the colour with a
    // tolerance of 8, so glyph positions and anti-aliasing do not matter.
    const auto factory = paintRow (model, 0, false);
    EXPECT_TRUE (isBlank (factory, { 0, 0, 10, 46 })) << "no background when not selected";
    EXPECT_TRUE (colourNear (nearestPixelIn (factory, { 14, 4, 380, 20 }, juce::Colour (Palette::text)), juce::Colour (Palette::text), 8));
    EXPECT_TRUE (colourNear (nearestPixelIn (factory, { 14, 24, 470, 16 }, juce::Colour (Palette::textDim)), juce::Colour (Palette::textDim), 8));
    EXPECT_TRUE (colourNear (nearestPixelIn (factory, { 400, 4, 88, 20 }, juce::Colour (Palette::muted)), juce::Colour (Palette::muted), 8))
        << "\"Werk\"";
    // The top 3 px of the row stay empty, so no text touches the row above.
    EXPECT_TRUE (isBlank (factory, { 0, 0, 500, 3 }));

    const auto current = paintRow (model, 1, true);
    // Alpha 0x40 gives a quarter-strength accent fill. Pixel (3, 44) sits in the bottom-left
    // corner, away from all text, so only the background shows there.
    const auto selection = juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0x40);
    EXPECT_TRUE (colourNear (current.getPixelAt (3, 44), selection, 1)) << "selected background";
    EXPECT_TRUE (colourNear (nearestPixelIn (current, { 14, 4, 380, 20 }, juce::Colour (Palette::accent)), juce::Colour (Palette::accent), 8))
        << "the active preset's name in the accent colour";
    EXPECT_TRUE (colourNear (nearestPixelIn (current, { 400, 4, 88, 20 }, juce::Colour (Palette::info)), juce::Colour (Palette::info), 8))
        << "\"Eigenes\"";

    // With 2 rows, index 2 is already past the end.
    EXPECT_TRUE (isBlank (paintRow (model, 2, true), { 0, 0, 500, 46 })) << "a row outside the list";
}

TEST (PresetListModel, SelectionAndDoubleClickReachTheCallbacks)
{
    PresetsPage::Model model;
    model.presets.add (makePreset ("Natural Studio", "", true));
    model.presets.add (makePreset ("Gaming", "", true));
    juce::ListBox list ({}, &model);
    list.setBounds (0, 0, 300, 200);
    // Makes the list read getNumRows now, so the selectRow calls below have rows to select.
    list.updateContent();

    // empty callbacks are simply not called
    list.selectRow (1);
    list.deselectAllRows();

    std::vector<int> selected, doubleClicked;
    model.onSelect = [&] (int row) { selected.push_back (row); };
    model.onDoubleClick = [&] (int row) { doubleClicked.push_back (row); };
    list.selectRow (1);
    list.deselectAllRows();
    // Selecting row 1 reports 1, and clearing the selection reports -1, the value for no
    // selection.
    EXPECT_EQ (selected, (std::vector<int> { 1, -1 }));

    // Called on the model directly with a synthetic mouse event, because a real double-click would
    // need a shown window.
    model.listBoxItemDoubleClicked (0, mouseAt (list, { 10.0f, 10.0f }));
    EXPECT_EQ (doubleClicked, std::vector<int> { 0 });
    list.setModel (nullptr);
}

//------------------------------------------------------------------------------
struct TakeList : ::testing::Test
{
    juce::TemporaryFile folderHolder;
    // TemporaryFile only reserves an unused path. SetUp makes it a directory and TearDown deletes
    // it recursively. folder must be declared after folderHolder, because it is initialised from
    // it.
    juce::File folder = folderHolder.getFile();
    // One hour back, so every offset used below (at most 9 s) still gives a distinct time in the
    // past.
    juce::int64 base = juce::Time::getCurrentTime().toMilliseconds() - 3600 * 1000;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes a 4-byte placeholder and sets the modification time to base + offsetMs. The date in
    // the name plays no part in the order.
    juce::File take (const char* name, juce::int64 offsetMs)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("RIFF");
        file.setLastModificationTime (juce::Time (base + offsetMs));
        return file;
    }
};

TEST_F (TakeList, NewestFirstAndUnreadableTimesLast)
{
    const auto first = take ("Aufnahme_2026-12-11_10-00-00_bearbeitet.wav", 0);
    const auto second = take ("Aufnahme_2026-12-11_10-05-00_bearbeitet.wav", 5000);
    // Named 10:01 but stamped 2 s after base. It sorts between first (0 ms) and second (5000 ms),
    // which shows that ordering uses the file time and not the name.
    const auto third = take ("Aufnahme_2026-12-11_10-01-00_bearbeitet.wav", 2000);
    const auto gone = take ("Aufnahme_2026-12-11_10-09-00_bearbeitet.wav", 9000);
    // A deleted file has no readable time, and modificationTime reports 0 for it.
    ASSERT_TRUE (gone.deleteFile());

    EXPECT_TRUE (RecordingPage::newerTakeFirst (second, first));
    EXPECT_FALSE (RecordingPage::newerTakeFirst (first, second));
    EXPECT_FALSE (RecordingPage::newerTakeFirst (first, first)) << "strictly newer";
    EXPECT_TRUE (RecordingPage::newerTakeFirst (first, gone)) << "a file without a time counts as 0";
    EXPECT_EQ (RecordingPage::modificationTime (gone), 0);

    juce::Array<juce::File> takes { gone, first, second, third };
    RecordingPage::sortNewestFirst (takes);
    // Sorted by time: second (5000), third (2000), first (0), then gone (0, no readable time) at
    // the end.
    EXPECT_EQ (takes, (juce::Array<juce::File> { second, third, first, gone }));
}

// A take still being written changes its time between two reads; the sort must work
// with one time per file, or std::sort is handed an inconsistent order.
TEST_F (TakeList, EachFileTimeIsReadOnceBeforeSorting)
{
    // These 40 files are never created; the injected time function stands in for reading them from
    // disk.
    juce::Array<juce::File> takes;
    std::map<juce::String, int> reads;
    for (int i = 0; i < 40; ++i)
        takes.add (folder.getChildFile ("take" + juce::String (i) + ".wav"));

    // every read of a file's time gives a later time than the one before
    auto movingTime = [&] (const juce::File& f)
    {
        // n counts this file's earlier reads, and index comes from the digits after "take".
        const int n = reads[f.getFileName()]++;
        const int index = f.getFileNameWithoutExtension().substring (4).getIntValue();
        // 7919 % 40 is 39, so the first time of take i is (40 - i) % 40 seconds. For example take
        // 0 gets 0 s, take 1 gets 39 s and take 2 gets 38 s, a permutation of 0 to 39. Each
        // further read adds 100 s, more than the whole 39 s spread, so any second read would move
        // that file ahead of all the others.
        return (juce::int64) ((index * 7919) % 40) * 1000 + n * 100000;
    };
    RecordingPage::sortNewestFirst (takes, movingTime);

    // Every one of the 40 files must have been read exactly once.
    for (const auto& [name, count] : reads)
        EXPECT_EQ (count, 1) << name;
    EXPECT_EQ (reads.size(), 40u);
    for (int i = 1; i < takes.size(); ++i)
    {
        auto firstTime = [] (const juce::File& f)
        {
            const int index = f.getFileNameWithoutExtension().substring (4).getIntValue();
            return (index * 7919) % 40;
        };
        // Strictly falling first-read times prove the sort used only first readings. Take 1 (39 s)
        // comes first and take 0 (0 s) comes last.
        EXPECT_GT (firstTime (takes[i - 1]), firstTime (takes[i])) << i;
    }
}

TEST_F (TakeList, RowsShowTheTakeAndClearingTheSelectionReportsMinusOne)
{
    RecordingPage::ListModel model;
    EXPECT_EQ (model.getNumRows(), 0);
    // An empty take list paints nothing, even for row 0 drawn selected.
    EXPECT_TRUE (isBlank (paintRow (model, 0, true, 600, 32), { 0, 0, 600, 32 }));

    model.takes.add (take ("Aufnahme_2026-12-11_14-05-00_bearbeitet.wav", 0));
    EXPECT_EQ (model.getNumRows(), 1);
    const auto row = paintRow (model, 0, true, 600, 32);
    // The same quarter-strength accent selection as the preset rows, sampled at (2, 30) near the
    // bottom-left corner.
    EXPECT_TRUE (colourNear (row.getPixelAt (2, 30), juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0x40), 1));
    EXPECT_TRUE (colourNear (nearestPixelIn (row, { 12, 0, 388, 32 }, juce::Colour (Palette::text)), juce::Colour (Palette::text), 8));
    // A second, dimmer text sits in the right part of the 600 px row, from x 340.
    EXPECT_TRUE (colourNear (nearestPixelIn (row, { 340, 0, 250, 32 }, juce::Colour (Palette::textDim)), juce::Colour (Palette::textDim), 8));
    EXPECT_TRUE (isBlank (paintRow (model, 1, true, 600, 32), { 0, 0, 600, 32 }));

    juce::ListBox list ({}, &model);
    list.setBounds (0, 0, 600, 200);
    list.updateContent();
    std::vector<int> selected;
    model.onSelect = [&] (int r) { selected.push_back (r); };
    list.selectRow (0);
    list.deselectAllRows();
    // The same selection contract as the preset model: the row index on selection, then -1 when
    // cleared.
    EXPECT_EQ (selected, (std::vector<int> { 0, -1 }));
    list.setModel (nullptr);
}

//------------------------------------------------------------------------------
TEST (FileChoosers, ExistForBothDialogs)
{
    // The start file need not exist. Only creation of the chooser is checked and no dialog is
    // launched.
    const auto start = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x_export.wav");
    EXPECT_NE (makeExportChooser (start), nullptr);
    EXPECT_NE (makePresetFileChooser ("Preset importieren", {}), nullptr);
}

//------------------------------------------------------------------------------
using HeaderHook = UiState;

TEST_F (HeaderHook, ParameterChangesRepaintOnlyTheHeaderStrip)
{
    MainComponent main (*state, nullptr, nullptr, nullptr);
    main.setVisible (true);
    // A component takes ownership of its cached image, so the recorder is handed over with new and
    // deleted by the final setCachedComponentImage (nullptr).
    auto* recorder = new RepaintRecorder (main);
    main.setCachedComponentImage (recorder);
    // Drains what setup recorded, so the next read holds only the parameter change's repaint.
    recorder->takeArea();

    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 6.0f; });
    // Only the 56 px header strip across the full 1320 px width is repainted.
    EXPECT_EQ (recorder->takeArea(), juce::Rectangle<int> (0, 0, 1320, 56));

    // Window lower than the header: the repaint is clipped to the window's 30 px.
    main.setSize (1320, 30);
    recorder->takeArea();
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 3.0f; });
    EXPECT_EQ (recorder->takeArea(), juce::Rectangle<int> (0, 0, 1320, 30)) << "a window lower than the header";

    // With zero height nothing is left to repaint.
    main.setSize (1320, 0);
    recorder->takeArea();
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 0.0f; });
    EXPECT_TRUE (recorder->takeArea().isEmpty());

    main.setCachedComponentImage (nullptr);
}

} // namespace
} // namespace tvp::ui
