/*
 * Drives the EQ curve editor against a shared UI state that starts with ten flat bell bands. What
 * it draws (curve, handles, spectrum) is probed in snapshots at computed coordinates, and mouse,
 * wheel, double-click and menu input is fed straight to its handlers, then read back from the
 * params, the published engine copy and the counters. RecordingEditor swaps the popup for a list
 * so menu requests can be checked without a window. xOf and yOf mirror the editor's log-frequency
 * and linear-gain mapping, so expected pixels follow from frequencies and gains rather than fixed
 * numbers.
 */
#include "engine/dsp/Biquad.h"
#include "ui/EqCurveEditor.h"
#include "ui/StudioLookAndFeel.h"
#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tvp::ui
{
namespace
{
using namespace test;

// An editor whose band menu is only noted, never shown.
struct RecordingEditor : EqCurveEditor
{
    using EqCurveEditor::EqCurveEditor;
    // Records the band instead of opening a popup, so the right-click test can check which band
    // asked for a menu.
    void showBandMenu (int band) override { menuBands.push_back (band); }
    std::vector<int> menuBands;
};

// 672 x 250: plot (36, 12, 600, 212), 0 dB on row 118, +18 dB at 12, -18 dB at 224.
class CurveEditor : public UiState
{
protected:
    // One band per octave from 31 Hz to 16 kHz, used for the initial bands and for probing at
    // their handles.
    static constexpr float bandHz[] { 31, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };

    // Held in an optional so it is built in SetUp, once the state exists, and released in
    // TearDown.
    std::optional<RecordingEditor> editor;
    std::vector<int> selected;
    // changes counts the editor's onChange calls; notifications counts params notices seen by the
    // listener.
    int changes = 0, notifications = 0;
    std::optional<tvp::test::LoggingListener> listener;

    void SetUp() override
    {
        UiState::SetUp();
        // ten flat bells spread over the axis, taken as the unmodified state
        auto& eq = state->params.eq;
        // Section on, so the curve is drawn in the accent colour, not the muted one.
        eq.enabled = true;
        for (int b = 0; b < 10; ++b)
            eq.bands[(size_t) b] = { .enabled = true, .type = 0, .freq = bandHz[b], .gainDb = 0.0f, .q = 1.0f };
        // Cleared after setup so a test can see that an edit sets it again.
        state->modified = false;
        // Published so the engine copy starts equal to the params, which later comparisons with
        // publishedLive rely on.
        state->publishParams();

        editor.emplace (*state, &analyser);
        editor->setSize (672, 250);
        editor->onBandSelected = [this] (int b) { selected.push_back (b); };
        editor->onChange = [this] { ++changes; };
        listener.emplace (log, "page");
        listener->onParams = [this] { ++notifications; };
        state->addListener (&*listener);
    }

    void TearDown() override
    {
        // Listener and editor go before the base teardown, so neither is left pointing at the
        // state it uses.
        state->removeListener (&*listener);
        editor.reset();
        UiState::TearDown();
    }

    // Maps 20 Hz..20 kHz logarithmically onto 600 px from x 36: xOf(20000) = 636 and xOf(1000) =
    // 36 + 600 × log(50)/log(1000) ≈ 375.8.
    static float xOf (double hz) { return 36.0f + (float) (600.0 * std::log (hz / 20.0) / std::log (1000.0)); }
    // Linear gain: -18 dB at row 224, +18 dB at row 12, so 0 dB lands on 224 - 106 = 118.
    static float yOf (double db) { return 224.0f - 212.0f * (float) (db + 18.0) / 36.0f; }

    // Edits params in place without publishing; setBand also publishes to the engine copy.
    EqBand& band (int b) { return state->params.eq.bands[(size_t) b]; }
    void setBand (int b, EqBand value)
    {
        band (b) = value;
        state->publishParams();
    }

    // Snapshot of the editor alone at scale 1, so image pixels match component coordinates.
    juce::Image shot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    SpectrumAnalyser analyser;
};

//------------------------------------------------------------------------------
TEST_F (CurveEditor, AFlatEqualiserLiesOnTheZeroDbLine)
{
    // Spectrum hidden so only the curve and handles can match the probed colours.
    editor->showSpectrum = false;
    struct Case { const char* name; bool eqOn; float gain; juce::uint32 colour; };
    const Case cases[] {
        { "bells at 0 dB", true, 0.0f, Palette::accent },
        { "section off, bells at +9 dB", false, 9.0f, Palette::muted },
    };
    for (const auto& c : cases)
    {
        // With the section off the +9 dB bells still draw flat, in the muted colour.
        state->params.eq.enabled = c.eqOn;
        for (int b = 0; b < 10; ++b)
            band (b).gainDb = c.gain;
        const auto image = shot();
        // columns halfway between handles
        for (int i = 0; i < 9; ++i)
        {
            // The geometric mean of neighbours is the midpoint on the log axis, e.g. √(31 × 63) ≈
            // 44 Hz, clear of the handles that would cover the curve.
            const int x = (int) xOf (std::sqrt (bandHz[i] * bandHz[i + 1]));
            // Looks for the curve colour in this column over the plot rows and expects the 0 dB
            // row within one pixel.
            EXPECT_NEAR (rowNearestTo (image, x, juce::Colour (c.colour), 12, 224), 118, 1) << c.name << " at x " << x;
        }
    }
}

TEST_F (CurveEditor, ABellPeaksAtItsFrequencyAndGain)
{
    editor->showSpectrum = false;
    for (int b = 0; b < 10; ++b)
        band (b).enabled = false;
    setBand (5, { .enabled = true, .type = 0, .freq = 1000.0f, .gainDb = 6.0f, .q = 1.0f });
    // Band 0 is disabled, so selecting it leaves band 5 drawn as an unselected, enabled handle.
    editor->selectedBand = 0;
    const auto image = shot();

    // the handle covers 9 px around the peak; the curve falls away evenly on both sides
    const int peakX = (int) std::lround (xOf (1000.0));
    auto curveRow = [&] (int x) { return rowNearestTo (image, x, juce::Colour (Palette::accent), 12, 224); };
    for (int d : { 12, 20, 40, 80 })
    {
        for (int x : { peakX - d, peakX + d })
        {
            // Inverse of xOf, turning a column back into a frequency so the expected row comes
            // from the filter math at that column.
            const double hz = 20.0 * std::pow (1000.0, (x - 36) / 600.0);
            // eqMagnitudeDb at 48 kHz is the reference; 1.5 rows allow for rounding and line
            // width.
            EXPECT_NEAR (curveRow (x), yOf (eqMagnitudeDb (state->params.eq, hz, 48000.0)), 1.5) << x;
        }
        // A bell is symmetric on the log axis, so columns at equal distance either side sit within
        // a row of each other.
        EXPECT_NEAR (curveRow (peakX - d), curveRow (peakX + d), 1) << d;
    }
    // Smaller y is higher: within 12 px of the peak the curve lies above +5.5 dB.
    EXPECT_LT (curveRow (peakX - 12), yOf (5.5)) << "near the peak above +5.5 dB";
    // Further out the curve lies lower, which is a larger row.
    EXPECT_GT (curveRow (peakX - 80), curveRow (peakX - 40));
    // x 40 is barely above 20 Hz, far enough below 1 kHz that the bell no longer lifts the curve.
    EXPECT_NEAR (curveRow (40), 118, 1) << "far away at 0 dB";

    // the (unselected, enabled) handle sits on the peak
    const auto fill = juce::Colour (Palette::background).overlaidWith (juce::Colour (Palette::info).withAlpha ((juce::uint8) 0xd9));
    // Probed above and left of the handle centre at the +6 dB row, inside the fill but off the
    // curve line.
    EXPECT_TRUE (colourNear (image.getPixelAt (peakX - 5, (int) yOf (6.0) - 4), fill, 3));
}

TEST_F (CurveEditor, HandlesShowSelectionAndState)
{
    editor->showSpectrum = false;
    band (3).enabled = false;
    editor->selectedBand = 7;
    const auto image = shot();
    const int y = (int) yOf (0.0);

    // selected: radius 10 with a white 2 px ring; others radius 8
    const int x7 = (int) xOf (bandHz[7]);
    // x + 9 lies between radius 8 and 10, inside the white ring of the selected handle.
    EXPECT_TRUE (colourNear (image.getPixelAt (x7 + 9, y), juce::Colours::white, 40));
    const auto onFill = juce::Colour (Palette::background).overlaidWith (juce::Colour (Palette::info).withAlpha ((juce::uint8) 0xd9));
    const int x1 = (int) xOf (bandHz[1]);
    // Four pixels up and left of an unselected handle centre lies in its fill.
    EXPECT_TRUE (colourNear (image.getPixelAt (x1 - 4, y - 4), onFill, 3));
    // x + 11 is past radius 8 and above the flat curve, so exact background shows there.
    EXPECT_TRUE (colourNear (image.getPixelAt (x1 + 11, y - 4), juce::Colour (Palette::background), 0));
    const int x3 = (int) xOf (bandHz[3]);
    // Disabled handles are filled with the card colour instead of the info colour.
    EXPECT_TRUE (colourNear (image.getPixelAt (x3 - 4, y - 4), juce::Colour (Palette::card), 3)) << "a disabled band";

    // the selected one in the accent colour
    const auto selectedFill = juce::Colour (Palette::background).overlaidWith (juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0xd9));
    EXPECT_TRUE (colourNear (image.getPixelAt (x7 - 5, y - 5), selectedFill, 3));
}

TEST_F (CurveEditor, TheProcessedSpectrumLiesBehindTheCurveWhenShown)
{
    // The expression implies a -90..0 dB spectrum scale over the plot height; -30 dB lands at 224
    // - 141.3 ≈ 83.
    analyser.processed.assign (SpectrumAnalyser::numBins, -30.0f);   // row 224 - 212 * 60 / 90
    // Between two handles, so the probe meets the spectrum line, not a handle.
    const int x = (int) xOf (std::sqrt (bandHz[2] * bandHz[3]));
    // The spectrum line is the info colour at alpha 0x59 over the background, fainter than a
    // handle fill.
    const auto line = juce::Colour (Palette::background).overlaidWith (juce::Colour (Palette::info).withAlpha ((juce::uint8) 0x59));

    editor->showSpectrum = true;
    // Searches rows 20..110, above the flat curve at 118.
    EXPECT_NEAR (rowNearestTo (shot(), x, line, 20, 110), 83, 1);
    editor->showSpectrum = false;
    const auto without = shot();
    // With the spectrum hidden no pixel in that column comes near the line colour.
    EXPECT_GT (colourDistance (nearestPixelIn (without, { x, 20, 1, 90 }, line), line), 60);
}

//------------------------------------------------------------------------------
TEST_F (CurveEditor, DraggingAHandleEditsItsBandThroughTheState)
{
    struct Case
    {
        const char* name;
        int band;
        EqBand before;
        juce::Point<float> to;
        float freq, gain;
    };
    // Bands read {enabled, type, freq, gainDb, q}; type 0 is a bell, 1 a low shelf, 2 a high
    // shelf, 3 a high-pass, as the menu order shows. Past the plot edges the frequency clamps to
    // 20 Hz..20 kHz and the gain to ±18 dB.
    const Case cases[] {
        { "bell to 1 kHz, +6 dB", 2, { true, 0, 125, 0, 1 }, { xOf (1000), yOf (6) }, 1000, 6.0f },
        { "low shelf to 200 Hz, -4.5 dB", 4, { true, 1, 500, 0, 1 }, { xOf (200), yOf (-4.5) }, 200, -4.5f },
        { "high-pass keeps its gain", 6, { true, 3, 2000, 3, 1 }, { xOf (150), yOf (12) }, 150, 3.0f },
        { "a disabled band is switched on", 8, { false, 0, 8000, 0, 1 }, { xOf (6000), yOf (-6) }, 6000, -6.0f },
        { "beyond the right edge and above the plot", 9, { true, 2, 16000, 0, 1 }, { 700, -30 }, 20000, 18.0f },
        { "beyond the left edge and below the plot", 0, { true, 0, 31, 0, 1 }, { 0, 300 }, 20, -18.0f },
    };
    for (const auto& c : cases)
    {
        setBand (c.band, c.before);
        selected.clear();
        changes = notifications = 0;
        state->modified = false;

        // Types up to 2 place the handle at their gain; other types sit on the 0 dB row, so the
        // press must start there.
        const auto from = editor->handlePosition (c.band);
        EXPECT_EQ (from.y, yOf (c.before.type <= 2 ? c.before.gainDb : 0.0f)) << c.name;
        // The press alone selects the band and reports it through onBandSelected before any drag.
        editor->mouseDown (mouseAt (*editor, from));
        EXPECT_EQ (selected, std::vector<int> { c.band }) << c.name;
        EXPECT_EQ (editor->selectedBand, c.band) << c.name;
        // The press point is passed as the drag's start, as a real drag would carry it.
        editor->mouseDrag (mouseAt (*editor, c.to, juce::ModifierKeys::leftButtonModifier, from));
        EXPECT_EQ (changes, 0) << c.name << ": nothing finished during the drag";
        editor->mouseUp (mouseAt (*editor, c.to, {}, from));
        // Release finishes the edit: exactly one onChange per gesture.
        EXPECT_EQ (changes, 1) << c.name;

        const auto& b = band (c.band);
        EXPECT_TRUE (b.enabled) << c.name;
        EXPECT_FLOAT_EQ (b.freq, c.freq) << c.name;
        EXPECT_FLOAT_EQ (b.gainDb, c.gain) << c.name;
        // A drag moves frequency and gain but keeps the type; a high-pass keeps its stored gain of
        // 3 though dragged to +12.
        EXPECT_EQ (b.type, c.before.type) << c.name;
        EXPECT_TRUE (state->modified) << c.name;
        // One listener notification per gesture, not one per drag step.
        EXPECT_EQ (notifications, 1) << c.name;
        EXPECT_EQ (publishedLive().eq.bands[(size_t) c.band], b) << c.name << ": the engine has it";
    }
}

TEST_F (CurveEditor, APressTakesTheNearestHandleWithin14Px)
{
    band (5).freq = 1000.0f;
    // 600 × log(1.04)/log(1000) ≈ 3.4 px, so the two handles overlap.
    band (6).freq = 1040.0f;   // about 3.4 px to the right
    const float x5 = xOf (1000), x6 = xOf (1040), y = yOf (0);
    struct Case { const char* name; juce::Point<float> at; int expected; };
    // The hit radius is 14 px and exclusive: 13.9 hits, 14.0 misses; a tie goes to the lower band
    // number.
    const Case cases[] {
        { "nearer the second", { x6 + 2, y + 3 }, 6 },
        { "nearer the first", { x5 - 1, y - 3 }, 5 },
        { "equally near: the lower number", { (x5 + x6) / 2, y + 5 }, 5 },
        { "13.9 px away", { xOf (250), y + 13.9f }, 3 },
        { "14 px away is a miss", { xOf (250), y - 14.0f }, -1 },
        { "empty plot", { xOf (700), yOf (12) }, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor->bandAtPoint (c.at), c.expected) << c.name;

    band (3).enabled = false;
    // Disabled bands can still be picked, so they can be dragged or switched back on.
    EXPECT_EQ (editor->bandAtPoint ({ xOf (250), y }), 3) << "disabled bands are hit too";

    editor->selectedBand = 4;
    const auto before = state->params;
    // Press, drag and release all on empty plot, with band 4 selected beforehand.
    editor->mouseDown (mouseAt (*editor, { xOf (700), yOf (12) }));
    editor->mouseDrag (mouseAt (*editor, { xOf (900), yOf (12) }, juce::ModifierKeys::leftButtonModifier, { xOf (700), yOf (12) }));
    editor->mouseUp (mouseAt (*editor, { xOf (900), yOf (12) }, {}, { xOf (700), yOf (12) }));
    EXPECT_EQ (editor->selectedBand, 4) << "a press on empty plot selects nothing";
    EXPECT_TRUE (selected.empty());
    EXPECT_EQ (changes, 0);
    // Only the EQ part is compared, the section this editor writes.
    EXPECT_TRUE (state->params.eq == before.eq);
}

TEST_F (CurveEditor, TheWheelScalesTheSelectedBandsQWhereverTheMouseIs)
{
    struct Case { float q, delta, expected; };
    // The cases show Q's limits: 17 raised by 0.5 stops at 18, and 0.2 lowered by 3 stops at 0.1.
    const Case cases[] { { 2.0f, 0.25f, 2.3f }, { 17.0f, 0.5f, 18.0f }, { 1.0f, -0.5f, 0.7f }, { 0.2f, -3.0f, 0.1f } };
    editor->selectedBand = 3;
    for (const auto& c : cases)
    {
        band (3).q = c.q;
        changes = 0;
        // The wheel acts on the selected band, not on anything under the pointer.
        wheel (*editor, { 5.0f, 240.0f }, c.delta);   // outside the plot, far from the band
        EXPECT_NEAR (band (3).q, c.expected, 1e-5f) << c.q << " " << c.delta;
        EXPECT_EQ (changes, 1);
        EXPECT_NEAR (publishedLive().eq.bands[3].q, c.expected, 1e-5f);
    }
    EXPECT_FLOAT_EQ (band (2).q, 1.0f) << "other bands keep their Q";
}

TEST_F (CurveEditor, ADoubleClickOnAHandleSwitchesItsBand)
{
    const auto at = editor->handlePosition (4);
    auto doubleClick = [&] (juce::Point<float> p) { editor->mouseDoubleClick (mouseAt (*editor, p, juce::ModifierKeys::leftButtonModifier, p, 2)); };
    // Each double-click on a handle flips its enabled flag and counts one change.
    doubleClick (at);
    EXPECT_FALSE (band (4).enabled);
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (publishedLive().eq.bands[4].enabled);
    doubleClick (at);
    EXPECT_TRUE (band (4).enabled);
    EXPECT_EQ (changes, 2);

    doubleClick ({ xOf (700), yOf (12) });
    EXPECT_EQ (changes, 2) << "nothing on empty plot";
}

TEST_F (CurveEditor, ARightClickOpensTheBandMenuWithoutStartingADrag)
{
    const auto at = editor->handlePosition (6);
    const auto before = state->params.eq;
    // The right button selects the band and asks for the menu at once, without entering drag mode.
    editor->mouseDown (mouseAt (*editor, at, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (editor->menuBands, std::vector<int> { 6 });
    EXPECT_EQ (editor->selectedBand, 6);
    EXPECT_EQ (selected, std::vector<int> { 6 });
    EXPECT_FALSE (editor->dragging);
    // A following right-button drag and release must not move the band.
    editor->mouseDrag (mouseAt (*editor, { xOf (100), yOf (9) }, juce::ModifierKeys::rightButtonModifier, at));
    editor->mouseUp (mouseAt (*editor, { xOf (100), yOf (9) }, {}, at));
    EXPECT_TRUE (state->params.eq == before);
    EXPECT_EQ (changes, 0);

    // A right-click away from every handle asks for no menu.
    editor->mouseDown (mouseAt (*editor, { xOf (700), yOf (12) }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (editor->menuBands.size(), 1u) << "no menu away from the handles";
}

TEST_F (CurveEditor, TheBandMenuOffersTypesSwitchAndReset)
{
    // Type 3 is the high-pass, so its entry with id 4 is ticked: type ids are type + 1.
    band (2).type = 3;
    auto items = [&] (int b)
    {
        std::vector<std::tuple<int, juce::String, bool, bool>> list;   // id, text, ticked, separator
        const auto menu = editor->makeBandMenu (b);
        // The iterator walks the built menu without showing it.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            list.emplace_back (item.itemID, item.text, item.isTicked, item.isSeparator);
        }
        return list;
    };
    const auto list = items (2);
    const std::vector<std::tuple<int, juce::String, bool, bool>> expected {
        { 1, "Glocke (Bell)", false, false }, { 2, "Low-Shelf", false, false }, { 3, "High-Shelf", false, false },
        { 4, "Hochpass", true, false }, { 5, "Tiefpass", false, false }, { 6, "Bandpass", false, false },
        { 7, "Kerbfilter (Notch)", false, false }, { 0, "", false, true },
        { 100, "Band ausschalten", false, false },
        { 101, juce::String::fromUTF8 ("Band auf 0 dB zurücksetzen"), false, false },
    };
    EXPECT_EQ (list, expected);
    band (2).enabled = false;
    // Index 8 is the switch entry after seven types and the separator; its wording follows the
    // band's enabled state.
    EXPECT_EQ (std::get<1> (items (2)[8]), "Band einschalten");

    struct Case { const char* name; int result; bool enabled; int type; float gain; int changes; };
    // 0 and negatives are dismissals; a type id sets type id - 1 and switches the band on; 100
    // switches this off band on; 101 zeroes the gain and leaves enabled as it was.
    const Case cases[] {
        { "dismissed", 0, false, 3, 5.0f, 0 },
        { "dismissed otherwise", -1, false, 3, 5.0f, 0 },
        { "a type switches the band on", 6, true, 5, 5.0f, 1 },
        { "switch on", 100, true, 3, 5.0f, 1 },
        { "reset to 0 dB", 101, false, 3, 0.0f, 1 },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an off high-pass at +5 dB, so every field shows whether it
        // changed.
        setBand (2, { .enabled = false, .type = 3, .freq = 125, .gainDb = 5.0f, .q = 1 });
        changes = 0;
        editor->applyMenuResult (2, c.result);
        EXPECT_EQ (band (2).enabled, c.enabled) << c.name;
        EXPECT_EQ (band (2).type, c.type) << c.name;
        EXPECT_EQ (band (2).gainDb, c.gain) << c.name;
        EXPECT_EQ (changes, c.changes) << c.name;
        // Every result, a dismissal included, leaves the engine copy equal to the params.
        EXPECT_EQ (publishedLive().eq.bands[2], band (2)) << c.name;
    }
}

//------------------------------------------------------------------------------
TEST_F (CurveEditor, APlotWithoutAreaDrawsNoCurveAndTakesNoEdits)
{
    // 72 px wide leaves zero plot width (672 - 600), 38 px high leaves zero plot height (250 -
    // 212), and 30 x 20 is smaller than the margins.
    for (auto size : { juce::Point<int> (72, 250), juce::Point<int> (672, 38), juce::Point<int> (30, 20) })
    {
        editor->setSize (size.x, size.y);
        const auto path = editor->makeResponsePath();
        // With no area there is no path, and even so its bounds must stay finite.
        EXPECT_TRUE (path.isEmpty()) << size.x << " x " << size.y;
        const auto bounds = path.getBounds();
        EXPECT_TRUE (std::isfinite (bounds.getX()) && std::isfinite (bounds.getY()));

        const auto before = state->params.eq;
        for (int b : { 0, 5, 9 })
        {
            const auto at = editor->handlePosition (b);
            EXPECT_TRUE (std::isfinite (at.x) && std::isfinite (at.y));
            // A handle without a plot is never hit, even at its own position.
            EXPECT_EQ (editor->bandAtPoint (at), -1);
            editor->selectedBand = b;
            // Forcing the drag state reaches mouseDrag's edit path without a press, and it must
            // still write nothing.
            editor->dragging = true;   // as if a press had hit it
            editor->mouseDrag (mouseAt (*editor, at + juce::Point<float> (3, -7), juce::ModifierKeys::leftButtonModifier, at));
        }
        EXPECT_TRUE (state->params.eq == before) << size.x << " x " << size.y;

        const auto image = shot();
        // No pixel comes within 100 of the accent, so neither curve nor handles were drawn.
        EXPECT_GT (colourDistance (nearestPixelIn (image, image.getBounds(), juce::Colour (Palette::accent)),
                                   juce::Colour (Palette::accent)), 100) << "no curve, no handles";
    }
}

} // namespace
} // namespace tvp::ui
