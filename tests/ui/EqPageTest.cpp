/*
 * Tests the equaliser page against a live UI state: each test drives the page's knobs, buttons,
 * combo boxes, curve editor or state calls, then checks the stored parameters, the page's bounded
 * undo history and its layout. Knob gestures go through turn, which sets a slider value
 * synchronously and then fires its drag end, the point at which the page records a history entry.
 * A listener on the state counts parameter announcements, so tests can tell how many changes were
 * announced. A standalone test exercises the layout-fault collector, and the last test renders the
 * page inside a whole window for a screenshot.
 */
#include "engine/dsp/CalibrationAnalysis.h"
#include "engine/params/FactoryPresets.h"
#include "ui/pages/EqPage.h"
#include "ui/StudioLookAndFeel.h"
#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "ToneAndDynamicsPagesSupport.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tvp::ui
{
namespace
{
using namespace test;

// Builds on PageOnState, which supplies the state, page, engine, world and log members that the
// tests use.
class EqPageTest : public PageOnState<EqPage>
{
protected:
    void SetUp() override
    {
        // The base must run first, because the state the counter is attached to exists only after
        // it.
        PageOnState::SetUp();
        state->addListener (&counter);
        counter.onParams = [this] { ++notifications; };
    }
    void TearDown() override
    {
        // The listener is detached before the base tears the state down, so the state never keeps
        // a pointer to this member.
        state->removeListener (&counter);
        PageOnState::TearDown();
    }

    // Returns a reference into the live parameters, so a write bypasses the state's announcements.
    // Tests call notifyParamsChanged afterwards so the page reloads the values.
    EqBand& band (int b) { return state->params.eq.bands[(size_t) b]; }
    // The number of recorded undo snapshots, including the starting state.
    int entries() const { return (int) page->undoHistory.size(); }

    // One knob gesture as the user makes it: values while dragging, then the drag end.
    void turn (Knob& knob, double value)
    {
        // A synchronous notification lets the page's value callback finish before the drag end
        // runs, as it would during a real drag.
        knob.slider.setValue (value, juce::sendNotificationSync);
        if (knob.slider.onDragEnd)
            knob.slider.onDragEnd();
    }

    // Incremented once for each parameter announcement the counter receives.
    int notifications = 0;
    tvp::test::LoggingListener counter { log, "counter" };
};

// A fresh page holds exactly one history entry, equal to the current equaliser, with the cursor on
// it. This is why both undo and redo start disabled.
TEST_F (EqPageTest, AFreshPageHasOneStateBandOneAndTheSpectrum)
{
    EXPECT_EQ (entries(), 1);
    EXPECT_EQ (page->undoCursor, 0);
    EXPECT_TRUE (page->undoHistory[0] == state->params.eq);
    EXPECT_FALSE (page->undoButton.isEnabled());
    EXPECT_FALSE (page->redoButton.isEnabled());
    EXPECT_EQ (page->selectedBand, 0);
    EXPECT_EQ (page->editor.selectedBand, 0);
    EXPECT_EQ (page->bandCard.title, "Band 1");
    EXPECT_TRUE (page->spectrumToggle.getToggleState());
    EXPECT_TRUE (page->editor.showSpectrum);

    EXPECT_EQ (page->eqCard.title, "Parametrischer Equalizer");
    EXPECT_EQ (page->eqCard.description,
               juce::String::fromUTF8 ("Punkte ziehen: Frequenz/Gain · Mausrad: Bandbreite (Q) · Doppelklick: Band an/aus · "
                                       "Rechtsklick: Filtertyp"));
    EXPECT_EQ (page->highPassCard.description,
               juce::String::fromUTF8 ("Entfernt Trittschall, Rumpeln und Pop-Bässe unterhalb der Stimme."));
    EXPECT_TRUE (page->eqCard.hasToggle);
    EXPECT_FALSE (page->bandCard.hasToggle);
    EXPECT_TRUE (page->highPassCard.hasToggle);

    // Item ids are one-based: item i has id i + 1. The filter-type test relies on this mapping
    // from id to stored type.
    const char* types[] { "Glocke (Bell)", "Low-Shelf", "High-Shelf", "Hochpass", "Tiefpass", "Bandpass", "Kerbfilter (Notch)" };
    ASSERT_EQ (page->filterTypeCombo.getNumItems(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (page->filterTypeCombo.getItemText (i), types[i]);
        EXPECT_EQ (page->filterTypeCombo.getItemId (i), i + 1);
    }
    EXPECT_EQ (page->slopeCombo.getItemText (0), "12 dB/Oktave");
    EXPECT_EQ (page->slopeCombo.getItemText (1), "24 dB/Oktave");
}

TEST_F (EqPageTest, KnobsCoverTheirRangesAndDoubleClickToTheirRestValue)
{
    struct Case { Knob* knob; double min, max, interval, reset; const char* caption; };
    const Case cases[] {
        { &page->bandFreqKnob, 20, 20000, 1, 1000, "Frequenz" },
        { &page->bandGainKnob, -18, 18, 0.1, 0, "Gain" },
        { &page->bandQKnob, 0.1, 18, 0.01, 1, "Q" },
        { &page->highPassFreqKnob, 20, 400, 1, 100, "Frequenz" },
    };
    for (const auto& c : cases)
    {
        auto& s = c.knob->slider;
        EXPECT_EQ (c.knob->caption.getText(), c.caption);
        EXPECT_DOUBLE_EQ (s.getMinimum(), c.min) << c.caption;
        EXPECT_DOUBLE_EQ (s.getMaximum(), c.max) << c.caption;
        EXPECT_DOUBLE_EQ (s.getInterval(), c.interval) << c.caption;
        EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), c.reset) << c.caption;
    }
    // Each knob formats its values in its own way. Frequencies of 1 kHz and above use kHz with two
    // decimals (2500 gives "2.50 kHz"). Gain shows one decimal with dB, Q shows two decimals, and
    // the high-pass shows whole hertz.
    EXPECT_EQ (page->bandFreqKnob.slider.getTextFromValue (2500.0), "2.50 kHz");
    EXPECT_EQ (page->bandGainKnob.slider.getTextFromValue (-3.0), "-3.0 dB");
    EXPECT_EQ (page->bandQKnob.slider.getTextFromValue (0.7), "0.70");
    EXPECT_EQ (page->highPassFreqKnob.slider.getTextFromValue (80.0), "80 Hz");
}

// Every control edits the parameters through the state: stored, normalised, marked
// modified, handed to the engine and announced.
TEST_F (EqPageTest, ControlsEditTheSelectedBandThroughTheState)
{
    // The band is selected before its values are written, so the announcement loads band 3 into
    // the knobs.
    page->selectBand (3);
    band (3) = { .enabled = true, .type = 0, .freq = 500.0f, .gainDb = 2.0f, .q = 1.0f };
    band (4) = { .enabled = true, .type = 0, .freq = 900.0f, .gainDb = 0.0f, .q = 1.0f };
    state->notifyParamsChanged();
    EXPECT_DOUBLE_EQ (page->bandFreqKnob.slider.getValue(), 500.0) << "the knobs show the selected band";
    // Cleared here, so the later check proves the knob edits set the flag again.
    state->modified = false;
    const int before = notifications;

    turn (page->bandGainKnob, -4.5);
    turn (page->bandFreqKnob, 2400.0);
    turn (page->bandQKnob, 2.5);

    EXPECT_FLOAT_EQ (band (3).gainDb, -4.5f);
    EXPECT_FLOAT_EQ (band (3).freq, 2400.0f);
    EXPECT_FLOAT_EQ (band (3).q, 2.5f);
    EXPECT_FLOAT_EQ (band (4).gainDb, 0.0f) << "other bands stay";
    EXPECT_FLOAT_EQ (band (4).freq, 900.0f);
    EXPECT_TRUE (state->modified);
    // Three gestures must yield exactly three announcements.
    EXPECT_EQ (notifications - before, 3);
    // publishedLive shows what was handed to the engine, not only what is stored in the state.
    EXPECT_FLOAT_EQ (publishedLive().eq.bands[3].gainDb, -4.5f);

    page->bandToggle.triggerClick();
    // triggerClick delivers the click through the message loop, so the loop is flushed before the
    // result is read.
    tvp::test::flushMessageLoop();
    EXPECT_FALSE (band (3).enabled);

    const bool eqWasOn = state->params.eq.enabled;
    page->eqCard.enableToggle.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (state->params.eq.enabled, ! eqWasOn);

    // The slope combo's ids are stored unchanged as the high-pass slope.
    choose (page->slopeCombo, 1);
    EXPECT_EQ (state->params.highPass.slope, 1);
    choose (page->slopeCombo, 2);
    EXPECT_EQ (state->params.highPass.slope, 2);
    turn (page->highPassFreqKnob, 120.0);
    EXPECT_FLOAT_EQ (state->params.highPass.freq, 120.0f);
}

TEST_F (EqPageTest, OneHundredStatesAtTheMost)
{
    // There are 150 distinct gains, from -17.8 up to 12.0 in steps of 0.2. Together with the start
    // they make 151 states, and the history keeps only the newest 100: edits 51 to 150.
    for (int i = 1; i <= 150; ++i)
        turn (page->bandGainKnob, -18.0 + i * 0.2);

    EXPECT_EQ (entries(), 100);
    EXPECT_EQ (page->undoCursor, 99);
    EXPECT_TRUE (page->undoButton.isEnabled());

    int undos = 0;
    // The cap of 200 stops the loop if undo never becomes disabled.
    while (page->undoButton.isEnabled() && undos < 200)
    {
        page->undoButton.triggerClick();
        tvp::test::flushMessageLoop();
        ++undos;
    }
    EXPECT_EQ (undos, 99);
    EXPECT_EQ (page->undoCursor, 0);
    // the oldest kept state is the 51st edit: the first 50 edits and the start fell out
    EXPECT_NEAR (band (0).gainDb, -18.0 + 51 * 0.2, 1e-4);
    EXPECT_TRUE (page->redoButton.isEnabled());
}

TEST_F (EqPageTest, AnUnchangedStateIsNotRecorded)
{
    const auto start = band (0).gainDb;
    turn (page->bandGainKnob, start);   // a drag that ends where it began
    EXPECT_EQ (entries(), 1);
    // A manual snapshot is compared with the last entry, so an unchanged state is not stored
    // twice.
    page->pushUndoSnapshot();
    EXPECT_EQ (entries(), 1);

    turn (page->bandGainKnob, 5.0);
    EXPECT_EQ (entries(), 2);
    page->pushUndoSnapshot();
    EXPECT_EQ (entries(), 2) << "a second recording without a change in between";
}

TEST_F (EqPageTest, UndoAndRedoMoveBetweenTheRecordedStates)
{
    const auto start = state->params.eq;
    turn (page->bandGainKnob, 3.0);
    turn (page->bandGainKnob, 6.0);
    // The history is now the start, 3 and 6, with the cursor on the 6.
    ASSERT_EQ (entries(), 3);

    page->undoButton.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_FLOAT_EQ (band (0).gainDb, 3.0f);
    EXPECT_FLOAT_EQ (publishedLive().eq.bands[0].gainDb, 3.0f) << "undo takes the update road";
    EXPECT_DOUBLE_EQ (page->bandGainKnob.slider.getValue(), 3.0) << "and the knob follows";
    EXPECT_TRUE (page->redoButton.isEnabled());
    // Undo only moves the cursor, from entry 2 to entry 1.
    EXPECT_EQ (entries(), 3) << "undo records nothing";

    page->redoButton.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_FLOAT_EQ (band (0).gainDb, 6.0f);
    EXPECT_FALSE (page->redoButton.isEnabled());

    // redo at the last entry and undo at the first change nothing
    const int before = notifications;
    // Called directly at the last entry: no change and no announcement.
    page->redoClicked();
    EXPECT_EQ (notifications, before);
    // Two undos move the cursor from entry 2 back to entry 0, the starting equaliser.
    page->undoClicked();
    page->undoClicked();
    EXPECT_TRUE (state->params.eq == start);
    EXPECT_FALSE (page->undoButton.isEnabled());
    const int atStart = notifications;
    page->undoClicked();
    EXPECT_EQ (notifications, atStart);
    EXPECT_EQ (page->undoCursor, 0);

    // a new edit after undo cuts off what redo could reach
    page->redoClicked();
    // Redo put the cursor on the 3. This edit drops the 6 and appends -2, so the history is the
    // start, 3 and -2 again: three entries with the cursor at 2.
    turn (page->bandGainKnob, -2.0);
    EXPECT_EQ (entries(), 3);
    EXPECT_EQ (page->undoCursor, 2);
    EXPECT_FALSE (page->redoButton.isEnabled());
    page->undoClicked();
    EXPECT_FLOAT_EQ (band (0).gainDb, 3.0f);
}

// After a calibration had set the equaliser, one drag and "Rückgängig" went back to
// the flat equaliser the page had when it was built, wiping the calibration's bands.
TEST_F (EqPageTest, AChangeMadeElsewhereStartsANewHistory)
{
    // Copies the current parameters and shapes two bands, giving an equaliser that differs from
    // the page's start.
    ChainParams shaped = state->params;
    shaped.eq.bands[2] = { .enabled = true, .type = 0, .freq = 250.0f, .gainDb = -4.5f, .q = 1.4f };
    shaped.eq.bands[6] = { .enabled = true, .type = 0, .freq = 4000.0f, .gainDb = 3.0f, .q = 0.9f };
    const auto backup = homeFolder().getChildFile ("shaped-backup.json");
    {
        // a backup of the shaped equaliser, then the page's start again
        const auto start = state->params;
        state->updateParams ([&shaped] (ChainParams& p) { p.eq = shaped.eq; });
        state->saveState();   // the backup holds "state" as stored
        ASSERT_EQ (state->createBackup (backup), "");
        // The start is restored, so that each case below actually changes the equaliser.
        state->updateParams ([&start] (ChainParams& p) { p.eq = start.eq; });
    }

    // Five routes by which the equaliser changes outside the page. After each one, the history
    // must restart with one entry holding the new equaliser.
    struct Case { const char* what; std::function<void()> change; };
    const Case cases[] {
        { "the calibration", [&]
          {
              CalibrationResult result;
              result.ok = true;
              result.suggested = shaped;
              state->applyCalibration (result);
          } },
        { "a preset", [&] { state->applyPreset ({ .name = "Geformt", .params = shaped }); } },
        { "a restored backup", [&] { ASSERT_EQ (state->restoreBackup (backup), ""); } },
        { "another page", [&] { state->updateParams ([&shaped] (ChainParams& p) { p.eq = shaped.eq; }); } },
        { "another page's switch", [&] { state->updateParams ([] (ChainParams& p) { p.eq.enabled = ! p.eq.enabled; }); } },
    };
    for (const auto& c : cases)
    {
        page->selectBand (0);
        // Resetting band 0 and announcing it is itself a change from elsewhere. It gives the two
        // turns a fresh history, so they reach exactly three entries.
        band (0) = { .enabled = true, .type = 0, .freq = 100.0f, .gainDb = 0.0f, .q = 1.0f };
        state->notifyParamsChanged();
        turn (page->bandGainKnob, 2.0);
        turn (page->bandGainKnob, 5.0);
        ASSERT_EQ (entries(), 3) << c.what;

        c.change();
        // Read after the change, because every case replaces the equaliser with its own values.
        const auto changed = state->params.eq;
        EXPECT_EQ (entries(), 1) << c.what << ": a new history";
        EXPECT_TRUE (page->undoHistory[0] == changed) << c.what;
        EXPECT_FALSE (page->undoButton.isEnabled()) << c.what;
        EXPECT_FALSE (page->redoButton.isEnabled()) << c.what;

        // One edit on top of the new history, then undo must stop at the state that was given.
        turn (page->bandGainKnob, -6.0);
        page->undoButton.triggerClick();
        tvp::test::flushMessageLoop();
        EXPECT_TRUE (state->params.eq == changed) << c.what << ": undo returns to the state it was given";
        EXPECT_FALSE (page->undoButton.isEnabled()) << c.what << ": and no further";
        EXPECT_TRUE (page->redoButton.isEnabled()) << c.what;
    }

    // A change elsewhere that leaves the equaliser alone keeps the history.
    turn (page->bandGainKnob, 1.0);
    const int before = entries();
    // Neither a compressor change nor new macros touch the equaliser, so the history must stay as
    // it is.
    state->updateParams ([] (ChainParams& p) { p.comp.ratio = 3.0f; });
    state->setMacros ({});
    EXPECT_EQ (entries(), before);
    EXPECT_TRUE (page->undoButton.isEnabled());
}

TEST_F (EqPageTest, AFilterTypeSwitchesItsBandOnAndSaysWhetherItHasGain)
{
    struct Case { int id; int type; bool gain; };
    // Each case maps a combo id to the stored type, which is id minus 1. Only bell, low-shelf and
    // high-shelf (types 0 to 2) enable the gain knob.
    const Case cases[] { { 5, 4, false }, { 1, 0, true }, { 2, 1, true }, { 3, 2, true },
                         { 4, 3, false }, { 6, 5, false }, { 7, 6, false } };
    page->selectBand (6);
    for (const auto& c : cases)
    {
        band (6).enabled = false;
        band (6).type = (c.type + 1) % 7;   // the box shows another type, so the choice is a change
        state->notifyParamsChanged();       // a change made elsewhere: a new history
        choose (page->filterTypeCombo, c.id);
        // Two entries: the fresh history started by the announcement, plus the one choice.
        const int expectedEntries = 2;
        EXPECT_TRUE (band (6).enabled) << c.id;
        EXPECT_EQ (band (6).type, c.type) << c.id;
        EXPECT_EQ (page->bandGainKnob.isEnabled(), c.gain) << c.id;
        EXPECT_TRUE (page->bandToggle.getToggleState()) << c.id;
        EXPECT_EQ (entries(), expectedEntries) << c.id << ": one entry per choice";
    }
}

TEST_F (EqPageTest, TheBandToggleRecordsNothingADoubleClickOnTheCurveDoes)
{
    // The toggle changes the band but leaves the history at its single entry.
    page->bandToggle.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (entries(), 1);

    // band 0's handle on the curve, found by the editor itself
    band (0) = { .enabled = true, .type = 0, .freq = 100.0f, .gainDb = 0.0f, .q = 1.0f };
    state->notifyParamsChanged();
    const auto handle = page->editor.handlePosition (0);
    // The final argument is a click count of two, which makes a double-click at the handle's
    // position.
    page->editor.mouseDoubleClick (mouseAt (page->editor, handle, juce::ModifierKeys::leftButtonModifier, { -1, -1 }, 2));
    EXPECT_FALSE (band (0).enabled);
    EXPECT_EQ (entries(), 2);
}

TEST_F (EqPageTest, DraggingAHandleSelectsItsBandAndRecordsTheMove)
{
    band (7) = { .enabled = true, .type = 0, .freq = 3000.0f, .gainDb = 0.0f, .q = 1.0f };
    // Every other band is moved to 40 Hz, so the only handle near the grab point is band 7's
    // handle at 3000 Hz.
    for (int b = 0; b < 10; ++b)
        if (b != 7)
            band (b).freq = 40.0f;   // out of the way
    state->notifyParamsChanged();

    const auto from = page->editor.handlePosition (7);
    // Dragging right and up must raise both the frequency and the gain.
    dragFromTo (page->editor, from, from.translated (40.0f, -40.0f));

    EXPECT_EQ (page->selectedBand, 7);
    EXPECT_EQ (page->bandCard.title, "Band 8");
    EXPECT_GT (band (7).freq, 3000.0f);
    EXPECT_GT (band (7).gainDb, 0.0f);
    EXPECT_DOUBLE_EQ (page->bandFreqKnob.slider.getValue(), band (7).freq) << "the band card shows the dragged band";
    EXPECT_EQ (entries(), 2);
}

// The band card used to keep the title "Band 1" whichever band it edited.
TEST_F (EqPageTest, BandSelectionClampsAndTheCardNamesTheBand)
{
    struct Case { int asked, selected; const char* title; };
    // Requests outside 0 to 9 are clamped: -3 becomes 0 and 12 becomes 9. Titles number the bands
    // from 1.
    const Case cases[] { { 4, 4, "Band 5" }, { -3, 0, "Band 1" }, { 12, 9, "Band 10" }, { 9, 9, "Band 10" }, { 0, 0, "Band 1" } };
    for (const auto& c : cases)
    {
        page->selectBand (c.asked);
        EXPECT_EQ (page->selectedBand, c.selected) << c.asked;
        EXPECT_EQ (page->editor.selectedBand, c.selected) << c.asked;
        EXPECT_EQ (page->bandCard.title, c.title) << c.asked;
    }

    // what the card draws: the same as a card built with that title
    StudioLookAndFeel lf;
    page->selectBand (9);
    // A card built directly with the expected title is drawn and compared with the page's card.
    Section reference ("Band 10", {}, false);
    reference.setSize (page->bandCard.getWidth(), page->bandCard.getHeight());
    // Only the top-left 140 by 40 pixels, where the title is drawn, are compared.
    const juce::Rectangle<int> titleBand (0, 0, 140, 40);
    auto paintOf = [&] (Section& s)
    {
        return render (s.getWidth(), s.getHeight(), [&] (juce::Graphics& g) { s.paint (g); }).getClippedImage (titleBand);
    };
    EXPECT_TRUE (sameImage (paintOf (page->bandCard), paintOf (reference)));
}

TEST_F (EqPageTest, ResetKeepsTheHighPassAndCanBeUndoneInOneStep)
{
    state->updateParams ([] (ChainParams& p)
    {
        p.highPass = { .enabled = false, .freq = 140.0f, .slope = 1 };
        p.eq.bands[2] = { .enabled = true, .type = 6, .freq = 3100.0f, .gainDb = 0.0f, .q = 8.0f };
    });
    // Makes sure the edited equaliser is an entry that undo can return to after the reset.
    page->pushUndoSnapshot();
    const auto edited = state->params.eq;

    page->resetButton.triggerClick();
    tvp::test::flushMessageLoop();
    // The reset restores the default equaliser but leaves the high-pass settings as they were.
    EXPECT_TRUE (state->params.eq == defaultParamsWithEq().eq);
    EXPECT_FALSE (state->params.highPass.enabled);
    EXPECT_FLOAT_EQ (state->params.highPass.freq, 140.0f);
    EXPECT_EQ (state->params.highPass.slope, 1);

    page->undoButton.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_TRUE (state->params.eq == edited);
}

TEST_F (EqPageTest, TheSpectrumIsComputedOnlyWhileShown)
{
    // Opens a voice input, so the analyser has a signal to work on.
    openVoiceMicrophone (*engine, *world);

    page->spectrumToggle.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_FALSE (page->editor.showSpectrum);
    page->tick();
    // While hidden, a tick leaves the analyser's output empty.
    EXPECT_TRUE (page->analyser.processed.empty()) << "no spectrum is computed while it is hidden";

    page->spectrumToggle.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_TRUE (page->editor.showSpectrum);
    page->tick();
    ASSERT_EQ ((int) page->analyser.processed.size(), SpectrumAnalyser::numBins);
    // The bin index is frequency times FFT size over the 48 kHz sample rate. The voice's
    // fundamental at 140 Hz should stand above -40 there.
    const int bin140 = (int) std::lround (140.0 * SpectrumAnalyser::size / 48000.0);
    EXPECT_GT (page->analyser.processed[(size_t) bin140], -40.0f) << "the voice's fundamental";
    engine->openInput ("");
}

TEST_F (EqPageTest, LayoutFollowsTheCardsAndNothingOverlaps)
{
    const int w = page->content.getWidth();
    // The card sits 20 pixels in from each side. The editor is inset 16 pixels, starting 78 pixels
    // down.
    EXPECT_EQ (page->eqCard.getBounds(), juce::Rectangle<int> (20, 20, w - 40, 508));
    EXPECT_EQ (page->editor.getBounds(), juce::Rectangle<int> (16, 78, w - 72, 380));
    EXPECT_EQ (page->spectrumToggle.getBounds(), juce::Rectangle<int> (16, 470, 190, 26));
    // The buttons share one row with 8-pixel gaps: 16 + 190 = 206, 206 + 130 + 8 = 344, and 344 +
    // 150 + 8 = 502.
    EXPECT_EQ (page->undoButton.getBounds(), juce::Rectangle<int> (206, 470, 130, 26));
    EXPECT_EQ (page->redoButton.getBounds(), juce::Rectangle<int> (344, 470, 150, 26));
    EXPECT_EQ (page->resetButton.getBounds(), juce::Rectangle<int> (502, 470, 160, 26));
    // The band card sits at 544, which is 20 + 508 + 16: below the equaliser card plus a gap.
    EXPECT_EQ (page->bandCard.getY(), 544);
    EXPECT_EQ (page->highPassCard.getY(), page->bandCard.getBottom() + 16) << "one column at the default width";
    EXPECT_EQ (page->content.getHeight(), page->highPassCard.getBottom() + 16);

    page->setSize (1400, 800);   // two columns from 1151 px of content on
    EXPECT_EQ (page->highPassCard.getY(), 544);
    EXPECT_GT (page->highPassCard.getX(), page->bandCard.getRight());

    // Finally, no visible child of the page may overlap another or stick out of its parent.
    expectCleanLayout (*page, page->content);
}

TEST (LayoutCheck, FindsOverlapsAndCutChildren)
{
    juce::Component parent, a, b, c;
    parent.setSize (100, 100);
    for (auto* child : { &a, &b, &c })
        parent.addAndMakeVisible (child);
    // The three children tile the 100-by-100 parent exactly, so nothing is reported.
    a.setBounds (0, 0, 50, 50);
    b.setBounds (50, 0, 50, 50);
    c.setBounds (0, 50, 100, 50);
    std::vector<std::string> faults;
    collectLayoutFaults (parent, faults);
    EXPECT_TRUE (faults.empty());

    // Moving b to x 49 with a width of 52 overlaps a by one pixel and ends at 101, past the
    // parent's width of 100.
    b.setBounds (49, 0, 52, 50);
    collectLayoutFaults (parent, faults);
    EXPECT_EQ (faults.size(), 2u) << "b overlaps a and sticks out on the right";
    faults.clear();
    b.setVisible (false);
    collectLayoutFaults (parent, faults);
    EXPECT_TRUE (faults.empty()) << "hidden children do not count";
}

TEST_F (UiState, ScreenshotOfTheEqualiserPage)
{
    openVoiceMicrophone (*engine, *world);
    state->updateParams ([] (ChainParams& p)
    {
        p.eq.bands[3] = { .enabled = true, .type = 0, .freq = 3200.0f, .gainDb = 4.0f, .q = 1.2f };
        p.eq.bands[4] = { .enabled = true, .type = 6, .freq = 6000.0f, .gainDb = 0.0f, .q = 6.0f };
    });
    StudioWindow window (*state);
    // The equaliser is the window's page at index 3.
    auto* page = window.page<EqPage> (3);
    ASSERT_NE (page, nullptr);

    const auto shot = screenshotOfPage (window.main, 3, "equaliser-page.png", [&]
    {
        // Band 4 is set to type 6, a notch, so selecting it should disable the gain knob in the
        // shot.
        page->selectBand (4);
        for (int i = 0; i < 8; ++i)
            page->tick();   // the window is not on screen, so its timer would tick no page
    });

    // the page area is the window less sidebar and header
    const auto origin = page->getPosition() + page->eqCard.getPosition();
    // A pixel 8 pixels in and 200 pixels down inside the equaliser card must match the card colour
    // within 2.
    EXPECT_TRUE (colourNear (shot.getPixelAt (origin.x + 8, origin.y + 200), juce::Colour (Palette::card), 2)) << "equaliser card";
    const auto title = page->bandCard.getBoundsInParent().translated (page->getX(), page->getY());
    // Searches a 70-by-22 area at the start of the band card's title for the pixel closest to the
    // text colour. That pixel must lie within 12 of it.
    EXPECT_LE (colourDistance (nearestPixelIn (shot, { title.getX() + 16, title.getY() + 10, 70, 22 }, juce::Colour (Palette::text)),
                               juce::Colour (Palette::text)), 12)
        << "the band card's title";
    EXPECT_FALSE (page->bandGainKnob.isEnabled()) << "a notch has no gain";
}

} // namespace
} // namespace tvp::ui
