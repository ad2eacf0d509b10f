/*
 * Tests the text helpers that show and read frequencies, the hint label factory, and
 * ControlBindings, which ties sliders, toggles and combo boxes to members of the shared
 * ChainParams. The Bindings fixture builds two pages on one state, binds the same three input
 * members on both and syncs them. It then counts state notifications through a listener that is
 * added last. Tests edit one page's controls, then check the state, the other page, the modified
 * mark and the notification count.
 */
#include "ui/ControlBindings.h"
#include "ui/StudioLookAndFeel.h"
#include "UiStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tvp::ui
{
namespace
{

TEST (FormatFrequency, HertzBelowAThousandKilohertzAbove)
{
    struct Case { double hz; const char* text; };
    // Below 1000 the value is rounded to whole hertz, so 999.5 reads 1000 Hz because the unit is
    // chosen from the unrounded value. From 1000 there are two decimals and from 10000 one, so
    // 9999 shows 10.00 kHz. -2.5 rounds to -3, -0.4 gives 0 Hz without a minus sign, and NaN gives
    // 0 Hz.
    const Case cases[] {
        { 0.0, "0 Hz" },        { 20.0, "20 Hz" },          { 250.0, "250 Hz" },
        { 999.4, "999 Hz" },    { 999.5, "1000 Hz" },       { 80.5, "81 Hz" },
        { 1000.0, "1.00 kHz" }, { 1234.5, "1.23 kHz" },     { 1500.0, "1.50 kHz" },
        { 9999.0, "10.00 kHz" }, { 10000.0, "10.0 kHz" },   { 12345.0, "12.3 kHz" },
        { 20000.0, "20.0 kHz" }, { -0.4, "0 Hz" },          { -2.5, "-3 Hz" },
        { std::numeric_limits<double>::quiet_NaN(), "0 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatFrequency (c.hz), c.text) << c.hz;
}

TEST (ParseFrequencyText, KeepsDigitsAndReadsKAsThousand)
{
    struct Case { const char* text; double hz; };
    // A comma counts as a decimal point, k in either case multiplies by 1000, and letters and the
    // minus sign are dropped, so -50 reads 50. Text with no digits reads 0, and a second separator
    // ends the number, so 1,5,3 reads 1.5.
    const Case cases[] {
        { "2,5k", 2500.0 },   { "1.5 KHz", 1500.0 }, { "300", 300.0 },   { "300 Hz", 300.0 },
        { "kHz", 0.0 },       { "", 0.0 },           { "1.50 kHz", 1500.0 }, { "12.0 kHz", 12000.0 },
        { "etwa 440", 440.0 }, { "-50", 50.0 },      { "1,5,3", 1.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (parseFrequencyText (c.text), c.hz) << c.text;

    // Every text that formatFrequency shows, the kHz forms included, must read back to the exact
    // value.
    for (double hz : { 20.0, 250.0, 1500.0, 12000.0 })
        EXPECT_DOUBLE_EQ (parseFrequencyText (formatFrequency (hz)), hz) << "what is shown reads back";
}

TEST (HintLabel, IsSmallGreyAndNeverSqueezed)
{
    const auto label = makeHintLabel (juce::String::fromUTF8 ("Höher = empfindlicher"));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), juce::String::fromUTF8 ("Höher = empfindlicher"));
    EXPECT_TRUE (label->getName().isEmpty());
    EXPECT_EQ (label->getFont(), makeFont (13.0f, false));
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), Palette::textDim);
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::topLeft));
    // A minimum horizontal scale of 1 stops the label from squeezing its text to fit.
    EXPECT_EQ (label->getMinimumHorizontalScale(), 1.0f);
}

//==============================================================================
// Two pages as the program has them: every page re-reads its controls on each change.
class Bindings : public test::UiState
{
protected:
    void SetUp() override
    {
        UiState::SetUp();
        first = std::make_unique<test::ProbePage> (*state);
        second = std::make_unique<test::ProbePage> (*state);
        for (auto* page : { first.get(), second.get() })
        {
            // The accessor returns a reference into ChainParams, so one lambda serves both for
            // reading on sync and for writing an edit.
            page->bindings.bindSlider (page->gain, [] (ChainParams& p) -> float& { return p.input.gainDb; });
            page->bindings.bindToggle (page->mute, [] (ChainParams& p) -> bool& { return p.input.mute; });
            // Combos take a getter and a setter instead of a reference; the selected id is the
            // channel plus 1.
            page->bindings.bindCombo (page->channel, [] (const ChainParams& p) { return p.input.channel; },
                                      [] (ChainParams& p, int i) { p.input.channel = i; });
            page->bindings.syncAll();
        }
        // The listener is added after both pages have synced, so notifications counts only what a
        // test itself triggers.
        counter.onParams = [this] { ++notifications; };
        state->addListener (&counter);
    }
    void TearDown() override { state->removeListener (&counter); }

    std::unique_ptr<test::ProbePage> first, second;
    std::vector<std::string> counterLog;
    // counterLog is declared above counter because members are built in declaration order and
    // counter is given counterLog.
    tvp::test::LoggingListener counter { counterLog, "count" };
    int notifications = 0;
};

TEST_F (Bindings, ControlsShowTheParametersFromTheStart)
{
    EXPECT_EQ (first->gain.getValue(), state->params.input.gainDb);
    EXPECT_EQ (first->channel.getSelectedId(), state->params.input.channel + 1);
    EXPECT_EQ (first->mute.getToggleState(), state->params.input.mute);
    EXPECT_TRUE (first->mute.getClickingTogglesState());
}

TEST_F (Bindings, TwoControlsBoundToOneMemberFollowEachOther)
{
    // sendNotificationSync runs the binding's handler before setValue returns, so the checks below
    // already see its effects.
    first->gain.setValue (6.5, juce::sendNotificationSync);   // as a drag step reports it
    EXPECT_FLOAT_EQ (state->params.input.gainDb, 6.5f);
    EXPECT_TRUE (state->modified);
    EXPECT_DOUBLE_EQ (second->gain.getValue(), 6.5);
    // One edit gives exactly one notification, even though it re-syncs both pages.
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (publishedLive().input.gainDb, 6.5f);

    test::click (second->mute);
    EXPECT_TRUE (state->params.input.mute);
    EXPECT_TRUE (first->mute.getToggleState());

    second->channel.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (state->params.input.channel, 2);
    EXPECT_EQ (first->channel.getSelectedId(), 3);
}

TEST_F (Bindings, ClampedValuesComeBackToTheEditedControl)
{
    struct Case { double typed; float stored; };
    // 50 and -60 lie outside what the state stores, so they come back as 36 and -24; 12 is inside
    // and stays.
    const Case cases[] { { 50.0, 36.0f }, { -60.0, -24.0f }, { 12.0, 12.0f } };
    for (const auto& c : cases)
    {
        first->gain.setValue (c.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (state->params.input.gainDb, c.stored) << c.typed;
        EXPECT_DOUBLE_EQ (first->gain.getValue(), c.stored) << c.typed << ": the edited control shows the clamped value";
        EXPECT_DOUBLE_EQ (second->gain.getValue(), c.stored) << c.typed;
    }
}

TEST_F (Bindings, SyncingNeverStartsAnEdit)
{
    // Changes from elsewhere re-sync every control; none of them may edit in turn.
    MacroParams macros = state->params.macros;
    macros.warmth = 80.0f;
    // setMacros notifies once without setting modified; if re-syncing a control fired its handler,
    // that handler would edit and set the mark.
    state->setMacros (macros);
    EXPECT_EQ (notifications, 1);
    EXPECT_FALSE (state->modified) << "macros leave the mark alone; an edit from a sync would set it";

    state->setParamsKeepInput ([] { ChainParams p; p.input.gainDb = 9.0f; p.input.channel = 1; return p; }(), "X");
    EXPECT_EQ (notifications, 2);
    EXPECT_FALSE (state->modified);

    // Writing params directly notifies no listener, so only the explicit syncAll below brings the
    // controls up to date.
    state->params.input.gainDb = 3.0f;
    state->params.input.mute = true;
    state->params.input.channel = 1;
    const auto before = state->params;
    first->bindings.syncAll();
    // The sync moves all three controls, yet the count stays at 2 and the params equal the copy
    // taken before.
    EXPECT_EQ (notifications, 2);
    EXPECT_EQ (state->params, before);
    EXPECT_DOUBLE_EQ (first->gain.getValue(), 3.0);
    EXPECT_TRUE (first->mute.getToggleState());
    EXPECT_EQ (first->channel.getSelectedId(), 2);
}

TEST_F (Bindings, AnEmptyComboChoiceEditsNothing)
{
    // Id 0 clears the selection; the binding must not turn that into an edit.
    first->channel.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (notifications, 0);
    EXPECT_FALSE (state->modified);
    first->bindings.syncAll();
    EXPECT_EQ (first->channel.getSelectedId(), state->params.input.channel + 1) << "the next sync selects again";
}

TEST_F (Bindings, AccessorsFollowPageStateAndSettersMayChangeMore)
{
    // As on an equaliser page: the knob edits whichever band is selected.
    int band = 0;
    juce::Slider bandGain;
    juce::ComboBox bandType;
    bandType.addItemList ({ "Glocke", "Tiefen", "Höhen" }, 1);
    // The accessor captures band by reference and is called again on each sync and edit, so
    // changing band points the knob at another band without binding again.
    first->bindings.bindSlider (bandGain, [&band] (ChainParams& p) -> float& { return p.eq.bands[(size_t) band].gainDb; });
    first->bindings.bindCombo (bandType, [&band] (const ChainParams& p) { return p.eq.bands[(size_t) band].type; },
                               [&band] (ChainParams& p, int i)
                               {
                                   p.eq.bands[(size_t) band].type = i;
                                   p.eq.bands[(size_t) band].enabled = true;
                               });
    bandGain.setRange (-18.0, 18.0, 0.0);

    // updateParams notifies, the pages re-sync, and bandGain shows band 0's 4 dB.
    state->updateParams ([] (ChainParams& p) { p.eq.bands[0].gainDb = 4.0f; p.eq.bands[3].gainDb = -7.0f; });
    EXPECT_DOUBLE_EQ (bandGain.getValue(), 4.0);
    band = 3;
    first->bindings.syncAll();
    EXPECT_DOUBLE_EQ (bandGain.getValue(), -7.0) << "the newly chosen band, without binding again";

    // Band 3 is first switched off with type 0, so that both effects of the setter can be seen.
    state->updateParams ([] (ChainParams& p) { p.eq.bands[3].enabled = false; p.eq.bands[3].type = 0; });
    const auto bandZero = state->params.eq.bands[0];
    // Id 2 is type 1; the setter also switches band 3 on, while band 0 must stay as it was.
    bandType.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (state->params.eq.bands[3].type, 1);
    EXPECT_TRUE (state->params.eq.bands[3].enabled);
    EXPECT_EQ (state->params.eq.bands[0], bandZero);
}

TEST_F (Bindings, AControlBoundAgainLeavesItsOldHandler)
{
    bool oldHandlerCalled = false;
    juce::ToggleButton button;
    button.onClick = [&] { oldHandlerCalled = true; };
    // Binding replaces the button's onClick, so the handler set above no longer runs.
    first->bindings.bindToggle (button, [] (ChainParams& p) -> bool& { return p.hum.enabled; });
    test::click (button);
    EXPECT_FALSE (oldHandlerCalled);
    EXPECT_TRUE (state->params.hum.enabled);
}

} // namespace
} // namespace tvp::ui
