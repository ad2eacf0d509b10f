/*
 * Tests DynamicsPage, the page of five processing cards, against the application state and the
 * engine's meters. A table lists each card's title, description, item order, item widths and side
 * component; another table walks every knob through range, step, double-click value, an edit that
 * lands in the parameters, and a parameter change shown back. Further tests cover the gate mode
 * switch and its depth rule, combo and toggle choices reaching the published parameters, meter
 * ballistics over successive tick() calls, the level marker on the compressor curve, the
 * one-column layout and a screenshot with a live voice. tick() is the step that pulls meters and
 * effective parameters into the page.
 */
#include "engine/params/Macros.h"
#include "ui/pages/DynamicsPage.h"
#include "ui/StudioLookAndFeel.h"
#include "PixelProbes.h"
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

// PageOnState supplies the page, state, engine and world that every test here uses.
class DynamicsPageTest : public PageOnState<DynamicsPage>
{
protected:
    // Gives the tests the engine's meter atomics, which they write directly with no audio running.
    ChainMeters& meters() { return engine->meters(); }
};

TEST_F (DynamicsPageTest, FiveCardsWithTheirItemsAndSides)
{
    // items lists a card's components in their expected order; side is nullptr for a card without
    // a side component, as the leveler shows.
    struct Case
    {
        Section* card;
        const char* title;
        const char* description;
        std::vector<juce::Component*> items;
        juce::Component* side;
    };
    auto& p = *page;
    const Case cases[] {
        { &p.gateCard, "Mikrofon-Aktivierung / Noise Gate",
          "Sprachaktivierung: unter der Schwelle ist das Mikro komplett stumm, kurze Klicks öffnen es nicht. Sanft: Pausen "
          "werden nur abgesenkt.",
          { &p.gateModeControl, &p.gateThreshold, &p.gateRange, &p.gateHold, &p.gateRelease, &p.gateMinOpen, &p.gateLookahead,
            &p.gateAttack, &p.gateRatio, &p.gateHysteresis },
          &p.gateMeter },
        { &p.deEsserCard, "De-Esser", "Reduziert scharfe S-, Sch- und Zischlaute nur dann, wenn sie zu laut werden.",
          { &p.deEsserModeControl, &p.deEsserFreq, &p.deEsserThreshold, &p.deEsserIntensity }, &p.deEsserMeter },
        { &p.compCard, "Kompressor", "Gleicht Lautstärkeschwankungen aus und macht die Stimme dichter und präsenter.",
          { &p.compStyleControl, &p.compThreshold, &p.compRatio, &p.compAttack, &p.compRelease, &p.compKnee, &p.compMakeup,
            &p.autoMakeupControl, &p.compMeter },
          &p.curveView },
        { &p.levelerCard, "Auto-Pegel (Vocal Leveler)",
          "Regelt die Sprachlautstärke langsam nach – nur während du sprichst, ohne Pumpen.",
          { &p.levelerTarget, &p.levelerMaxGain }, nullptr },
        { &p.limiterCard, "Limiter / Clipping-Schutz",
          "Lookahead-Limiter: verhindert Übersteuerung, bevor sie entsteht. Sollte immer aktiv sein.",
          { &p.limiterCeiling, &p.limiterRelease, &p.limiterLookahead }, &p.limiterMeter },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.card->title, utf8 (c.title));
        EXPECT_EQ (c.card->description, utf8 (c.description)) << c.title;
        // Every card has an enable toggle, and all are labelled "Aktiv".
        EXPECT_TRUE (c.card->hasToggle) << c.title;
        EXPECT_EQ (c.card->enableToggle.getButtonText(), "Aktiv");
        ASSERT_EQ (c.card->items.size(), c.items.size()) << c.title;
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ (c.card->items[i].component, c.items[i]) << c.title << " item " << i;
        EXPECT_EQ (c.card->sideComponent, c.side) << c.title;
    }
    // Widths set per item: the mode and style controls at the front take 210, 170 and 190;
    // compCard's item 7 is the auto make-up control at 130 and item 8 its meter at 40.
    EXPECT_EQ (p.gateCard.items[0].width, 210);
    EXPECT_EQ (p.deEsserCard.items[0].width, 170);
    EXPECT_EQ (p.compCard.items[0].width, 190);
    EXPECT_EQ (p.compCard.items[7].width, 130);
    EXPECT_EQ (p.compCard.items[8].width, 40);
    EXPECT_EQ (p.levelerCard.items[1].width, 110);
    EXPECT_EQ (p.compCard.sideWidth, 230);
    EXPECT_EQ (p.gateCard.sideWidth, 40);

    EXPECT_EQ (p.gateModeControl.caption.getText(), "Modus");
    EXPECT_EQ (p.compStyleControl.caption.getText(), "Klangcharakter");
    EXPECT_EQ (p.autoMakeupControl.caption.getText(), "Makeup");
    EXPECT_EQ (p.autoMakeupToggle.getButtonText(), "Automatisch");
    // Combo ids are the item index plus one, which the mode tests below rely on when they choose
    // by id.
    EXPECT_EQ (p.gateModeCombo.getItemText (0), "Sprachaktivierung (hart)");
    EXPECT_EQ (p.gateModeCombo.getItemText (1), "Sanfter Expander");
    EXPECT_EQ (p.deEsserModeCombo.getItemText (0), "Frequenzselektiv");
    EXPECT_EQ (p.deEsserModeCombo.getItemText (1), "Breitband");
    const char* styles[] { "Transparent", "Broadcast", "Vocal", "Schnell (FET-Stil)", "Weich (Opto-Stil)", "Vintage-Charakter" };
    ASSERT_EQ (p.compStyleCombo.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (p.compStyleCombo.getItemText (i), styles[i]);

    // Tooltips are checked for the gate knobs whose captions alone do not explain them.
    EXPECT_EQ (p.gateThreshold.slider.getTooltip(), utf8 ("Aktivierungsschwelle: erst darüber geht das Mikro auf"));
    EXPECT_EQ (p.gateMinOpen.slider.getTooltip(),
               utf8 ("So lange muss der Pegel über der Schwelle liegen – kurze Tastatur-/Mausklicks werden ignoriert"));
    EXPECT_EQ (p.gateLookahead.slider.getTooltip(),
               utf8 ("Verzögert das Signal minimal, damit Wortanfänge trotz Klickfilter nicht abgeschnitten werden"));
    EXPECT_EQ (p.gateHold.slider.getTooltip(), "So lange bleibt das Mikro nach dem letzten Wort offen");
}

// Each knob covers its parameter's range, edits it through the state and shows it back;
// a double-click goes where the knob rule puts it, at the range's end where it has no
// zero or midpoint inside.
TEST_F (DynamicsPageTest, KnobsCoverTheirParametersBothWays)
{
    using Field = std::function<float& (ChainParams&)>;
    // reset is the expected double-click value; tryValue lies on the step grid inside the range,
    // so the knob stores it unchanged.
    struct Case
    {
        Knob* knob;
        const char* caption;
        Field field;
        double min, max, step, reset;
        float tryValue;
    };
    auto& p = *page;
    const Case cases[] {
        { &p.gateThreshold, "Schwelle", [] (ChainParams& c) -> float& { return c.gate.thresholdDb; }, -90, 0, 0.5, -90, -37.5f },
        { &p.gateRatio, "Verhältnis", [] (ChainParams& c) -> float& { return c.gate.ratio; }, 1, 20, 0.1, 4, 6.5f },
        // the gate's depth parameter goes to 90 dB, and so does its knob
        { &p.gateRange, "Tiefe", [] (ChainParams& c) -> float& { return c.gate.rangeDb; }, 0, 90, 0.5, 0, 85.5f },
        { &p.gateAttack, "Attack", [] (ChainParams& c) -> float& { return c.gate.attackMs; }, 0.1, 50, 0.1, 5, 2.5f },
        { &p.gateHold, "Hold", [] (ChainParams& c) -> float& { return c.gate.holdMs; }, 0, 1000, 1, 150, 400.0f },
        { &p.gateRelease, "Release", [] (ChainParams& c) -> float& { return c.gate.releaseMs; }, 5, 2000, 1, 200, 333.0f },
        { &p.gateHysteresis, "Hysterese", [] (ChainParams& c) -> float& { return c.gate.hysteresisDb; }, 0, 12, 0.5, 0, 7.5f },
        { &p.gateMinOpen, "Klickfilter", [] (ChainParams& c) -> float& { return c.gate.minOpenMs; }, 0, 60, 1, 0, 25.0f },
        { &p.gateLookahead, "Vorlauf", [] (ChainParams& c) -> float& { return c.gate.lookaheadMs; }, 0, 30, 1, 0, 12.0f },
        { &p.deEsserFreq, "Frequenz", [] (ChainParams& c) -> float& { return c.deEsser.freq; }, 2000, 12000, 10, 6000, 7420.0f },
        { &p.deEsserThreshold, "Schwelle", [] (ChainParams& c) -> float& { return c.deEsser.thresholdDb; }, -60, 0, 0.5, -60, -12.5f },
        { &p.deEsserIntensity, "Intensität", [] (ChainParams& c) -> float& { return c.deEsser.maxReductionDb; }, 0, 18, 0.5, 0, 10.5f },
        { &p.compThreshold, "Threshold", [] (ChainParams& c) -> float& { return c.comp.thresholdDb; }, -60, 0, 0.5, -60, -30.5f },
        { &p.compRatio, "Ratio", [] (ChainParams& c) -> float& { return c.comp.ratio; }, 1, 20, 0.1, 4, 8.5f },
        { &p.compAttack, "Attack", [] (ChainParams& c) -> float& { return c.comp.attackMs; }, 0.05, 200, 0.05, 10, 25.0f },
        { &p.compRelease, "Release", [] (ChainParams& c) -> float& { return c.comp.releaseMs; }, 5, 2000, 1, 150, 640.0f },
        { &p.compKnee, "Knee", [] (ChainParams& c) -> float& { return c.comp.kneeDb; }, 0, 24, 0.5, 0, 11.5f },
        { &p.compMakeup, "Makeup", [] (ChainParams& c) -> float& { return c.comp.makeupDb; }, -12, 24, 0.1, 0, -4.5f },
        { &p.levelerTarget, "Zielpegel", [] (ChainParams& c) -> float& { return c.leveler.targetDb; }, -40, -6, 0.5, -40, -18.5f },
        { &p.levelerMaxGain, "Max. Korrektur", [] (ChainParams& c) -> float& { return c.leveler.maxGainDb; }, 0, 18, 0.5, 0, 13.0f },
        { &p.limiterCeiling, "Obergrenze", [] (ChainParams& c) -> float& { return c.limiter.ceilingDb; }, -12, 0, 0.1, -12, -3.5f },
        { &p.limiterRelease, "Release", [] (ChainParams& c) -> float& { return c.limiter.releaseMs; }, 5, 1000, 1, 80, 250.0f },
        { &p.limiterLookahead, "Lookahead", [] (ChainParams& c) -> float& { return c.limiter.lookaheadMs; }, 0.1, 5, 0.1, 0.1, 3.5f },
    };
    for (const auto& c : cases)
    {
        auto& s = c.knob->slider;
        EXPECT_EQ (c.knob->caption.getText(), utf8 (c.caption));
        EXPECT_DOUBLE_EQ (s.getMinimum(), c.min) << c.caption;
        EXPECT_DOUBLE_EQ (s.getMaximum(), c.max) << c.caption;
        EXPECT_DOUBLE_EQ (s.getInterval(), c.step) << c.caption;
        EXPECT_NEAR (s.getDoubleClickReturnValue(), c.reset, 1e-9) << c.caption;

        // The synchronous notification makes the knob's handler write the parameter before the
        // checks run.
        s.setValue (c.tryValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.field (state->params), c.tryValue) << c.caption << ": the knob edits its parameter";
        // The stored value and the knob's value must match after any snapping to the step.
        EXPECT_FLOAT_EQ (c.field (state->params), (float) s.getValue()) << c.caption;

        // and shows a change made elsewhere: the range's top must be reachable
        state->updateParams ([&c] (ChainParams& params) { c.field (params) = (float) c.max; });
        EXPECT_DOUBLE_EQ (s.getValue(), c.max) << c.caption << ": the knob shows its parameter";
    }
    // Formatters: frequency in kHz with two decimals, ratio as n:1, ceiling in dBFS with one
    // decimal, time in whole ms.
    EXPECT_EQ (p.deEsserFreq.slider.getTextFromValue (6500.0), "6.50 kHz");
    EXPECT_EQ (p.gateRatio.slider.getTextFromValue (2.5), "2.5:1");
    EXPECT_EQ (p.limiterCeiling.slider.getTextFromValue (-1.0), "-1.0 dBFS");
    EXPECT_EQ (p.gateHold.slider.getTextFromValue (250.0), "250 ms");
}

TEST_F (DynamicsPageTest, HardAndSoftGateModes)
{
    // hard: silent below the threshold; the depth knob shows the stored 90 dB
    state->updateParams ([] (ChainParams& p) { p.gate.mode = 0; p.gate.rangeDb = 12.0f; });
    EXPECT_EQ (page->gateModeCombo.getSelectedId(), 2);
    choose (page->gateModeCombo, 1);
    EXPECT_EQ (state->params.gate.mode, 1);
    EXPECT_FLOAT_EQ (state->params.gate.rangeDb, 90.0f);
    EXPECT_DOUBLE_EQ (page->gateRange.slider.getValue(), 90.0);

    struct Case { float depth, kept; };
    // Going back to soft caps the depth at 18 dB: 40 and 90 come back as 18, while 12 is kept, and
    // the knob shows the same value.
    for (const auto& c : { Case { 40.0f, 18.0f }, Case { 12.0f, 12.0f }, Case { 90.0f, 18.0f } })
    {
        state->updateParams ([&c] (ChainParams& p) { p.gate.mode = 1; p.gate.rangeDb = c.depth; });
        choose (page->gateModeCombo, 2);
        EXPECT_EQ (state->params.gate.mode, 0) << c.depth;
        EXPECT_FLOAT_EQ (state->params.gate.rangeDb, c.kept) << c.depth;
        EXPECT_DOUBLE_EQ (page->gateRange.slider.getValue(), c.kept) << c.depth;
    }

    // Only mode 1 counts as hard; any other value, inside the known modes or not, maps to index 1.
    for (int mode : { 0, 2, 7 })
    {
        ChainParams p;
        p.gate.mode = mode;
        EXPECT_EQ (DynamicsPage::gateModeIndex (p), 1) << "mode " << mode << " shows the soft expander";
    }
}

TEST_F (DynamicsPageTest, CombosAndTogglesStoreTheirChoice)
{
    // Id 2 is "Breitband" and stores mode 1; id 1 stores mode 0.
    choose (page->deEsserModeCombo, 2);
    EXPECT_EQ (state->params.deEsser.mode, 1);
    choose (page->deEsserModeCombo, 1);
    EXPECT_EQ (state->params.deEsser.mode, 0);
    for (int id = 1; id <= 6; ++id)
    {
        // Each of the six styles is stored as its id minus one.
        choose (page->compStyleCombo, id);
        EXPECT_EQ (state->params.comp.style, id - 1);
    }

    struct Case { juce::ToggleButton* toggle; std::function<bool (const ChainParams&)> field; const char* name; };
    const Case cases[] {
        { &page->gateCard.enableToggle, [] (const ChainParams& p) { return p.gate.enabled; }, "gate" },
        { &page->deEsserCard.enableToggle, [] (const ChainParams& p) { return p.deEsser.enabled; }, "de-esser" },
        { &page->compCard.enableToggle, [] (const ChainParams& p) { return p.comp.enabled; }, "compressor" },
        { &page->levelerCard.enableToggle, [] (const ChainParams& p) { return p.leveler.enabled; }, "leveler" },
        { &page->limiterCard.enableToggle, [] (const ChainParams& p) { return p.limiter.enabled; }, "limiter" },
        { &page->autoMakeupToggle, [] (const ChainParams& p) { return p.comp.autoMakeup; }, "auto make-up" },
    };
    for (const auto& c : cases)
    {
        const bool before = c.field (state->params);
        EXPECT_EQ (c.toggle->getToggleState(), before) << c.name;
        // triggerClick delivers the click through the message loop, so the loop is flushed before
        // checking that both the stored and the published values are the opposite of before.
        c.toggle->triggerClick();
        tvp::test::flushMessageLoop();
        EXPECT_EQ (c.field (state->params), ! before) << c.name;
        EXPECT_EQ (c.field (publishedLive()), ! before) << c.name;
    }
}

// More reduction shows at once, less recovers 35 % of the way per tick; each meter
// reads its own stage.
TEST_F (DynamicsPageTest, MetersFollowTheirStagesAndRecoverSmoothly)
{
    // sign: how the stage publishes a gain change (the compressor counts its reduction
    // as a positive number of dB)
    struct Case { std::atomic<float>* source; float sign; LevelMeter* meter; const char* name; };
    // Each meter reads its own source; sign turns a gain change into the way that stage publishes
    // it.
    const Case cases[] {
        { &meters().gateGainDb, 1.0f, &page->gateMeter, "gate" },
        { &meters().deEsserReductionDb, 1.0f, &page->deEsserMeter, "de-esser" },
        { &meters().compReductionDb, -1.0f, &page->compMeter, "compressor" },
        { &meters().limiterGainDb, 1.0f, &page->limiterMeter, "limiter" },
    };
    for (const auto& c : cases)
    {
        // Every source and meter goes back to zero, so each case starts clean and a meter that
        // moves shows a wrong wiring.
        for (const auto& other : cases)
        {
            other.source->store (0.0f);
            other.meter->reductionDb = 0.0f;
        }

        // −12 dB of gain: the compressor's source gets +12 because its sign is −1, yet its meter
        // must still read −12 after one tick.
        c.source->store (-12.0f * c.sign);
        page->tick();
        EXPECT_FLOAT_EQ (c.meter->reductionDb, -12.0f) << c.name;
        for (const auto& other : cases)
        {
            if (other.meter != c.meter)
            {
                EXPECT_FLOAT_EQ (other.meter->reductionDb, 0.0f) << c.name << " moved " << other.name;
            }
        }

        c.source->store (0.0f);
        // With the source back at 0 the meter keeps 65 % of its reduction per tick: −12 × 0.65 =
        // −7.8, then −7.8 × 0.65 = −5.07.
        page->tick();
        EXPECT_NEAR (c.meter->reductionDb, -7.8f, 1e-4) << c.name;
        page->tick();
        EXPECT_NEAR (c.meter->reductionDb, -5.07f, 1e-4) << c.name;

        c.source->store (-20.0f * c.sign);
        // A deeper −20 replaces the recovering value on the very next tick.
        page->tick();
        EXPECT_FLOAT_EQ (c.meter->reductionDb, -20.0f) << c.name;
    }
}

TEST_F (DynamicsPageTest, TheCurveShowsTheRunningCompressorAndTheLiveLevel)
{
    struct Case { float inputRms, outputRms, inputGainDb, level; const char* name; };
    // Worked cases: 0.1 RMS is −20 dB, read 3 dB higher as −17, or −11 with 6 dB input gain; an
    // output at or below −90 dBFS (1e-5 is −100) pulls the marker to −90, while 3.2e-5, just
    // above, leaves −17; with no input the marker sits at −87.
    const Case cases[] {
        { 0.1f, 0.05f, 0.0f, -17.0f, "-20 dB RMS reads 3 dB higher" },
        { 0.1f, 0.05f, 6.0f, -11.0f, "after the input gain" },
        { 0.1f, 0.0f, 0.0f, -90.0f, "silent output" },
        { 0.1f, 1.0e-5f, 0.0f, -90.0f, "output below -90 dBFS" },
        { 0.1f, 3.2e-5f, 0.0f, -17.0f, "output just above -90 dBFS" },
        { 0.0f, 0.05f, 0.0f, -87.0f, "no input: the 1e-9 floor" },
    };
    for (const auto& c : cases)
    {
        state->updateParams ([&c] (ChainParams& p) { p.input.gainDb = c.inputGainDb; });
        meters().inputRms.store (c.inputRms);
        meters().outputRms.store (c.outputRms);
        page->tick();
        EXPECT_NEAR (page->curveView.levelDb, c.level, 1e-3) << c.name;
    }
    // The last case's meter values are still stored, so the marker must equal curveLevelDb for
    // them, computed with the effective parameters.
    EXPECT_EQ (page->curveView.levelDb, DynamicsPage::curveLevelDb (0.0f, 0.05f, state->effectiveParams()));

    // the compression macro moves the curve; the knobs keep the stored values
    state->updateParams ([] (ChainParams& p) { p.macros.compression = 90.0f; });
    page->tick();
    const auto effective = state->effectiveParams().comp;
    EXPECT_TRUE (page->curveView.params == effective);
    EXPECT_LT (effective.thresholdDb, state->params.comp.thresholdDb);
    EXPECT_GT (effective.ratio, state->params.comp.ratio);
    EXPECT_DOUBLE_EQ (page->compThreshold.slider.getValue(), state->params.comp.thresholdDb);
    EXPECT_NEAR (page->compRatio.slider.getValue(), state->params.comp.ratio, 1e-6);
}

TEST_F (DynamicsPageTest, OneColumnAtAnyWidthAndNothingOverlaps)
{
    for (int width : { 700, 1083, 1600, 2400 })
    {
        page->setSize (width, 800);
        // Cards stack in this order whatever the width: compressor first, leveler last.
        const std::vector<Section*> order { &page->compCard, &page->gateCard, &page->deEsserCard, &page->limiterCard,
                                            &page->levelerCard };
        // The first card starts 20 px down; each next one follows 16 px below the previous bottom.
        int y = 20;
        for (auto* card : order)
        {
            EXPECT_EQ (card->getX(), 20) << width;
            EXPECT_EQ (card->getY(), y) << width << " " << card->title;
            EXPECT_EQ (card->getWidth(), page->content.getWidth() - 40) << width;
            y = card->getBottom() + 16;
        }
        // The content's height ends 16 px below the last card, which is where the loop leaves y.
        EXPECT_EQ (page->content.getHeight(), y) << width;
    }
    // The fixture's layout check runs after the last width set in the loop.
    expectCleanLayout (*page, page->content);
}

TEST_F (UiState, ScreenshotOfTheDynamicsPage)
{
    // A voice on the microphone gives the meters and the curve real levels to draw.
    openVoiceMicrophone (*engine, *world);
    StudioWindow window (*state);
    // Page 4 is the dynamics page; page<> gives nullptr otherwise, which the next line guards
    // against.
    auto* page = window.page<DynamicsPage> (4);
    ASSERT_NE (page, nullptr);

    const auto shot = screenshotOfPage (window.main, 4, "dynamics-page.png", [&]
    {
        for (int i = 0; i < 4; ++i)
            page->tick();   // the window is not on screen, so its timer would tick no page
    });

    EXPECT_LT (page->compMeter.reductionDb, -0.5f) << "the voice is compressed";
    EXPECT_GT (page->curveView.levelDb, -60.0f) << "and its level is marked on the curve";

    // the compressor card is first, with its curve at the right
    const auto curve = page->curveView.getBounds() + page->compCard.getPosition() + page->getPosition();
    EXPECT_EQ (curve.getRight(), page->getX() + page->compCard.getRight() - 16);
    const auto meter = page->compMeter.getBounds() + page->compCard.getPosition() + page->getPosition();
    // Within 12 of orange somewhere inside the meter's rectangle means the reduction bar was
    // drawn.
    EXPECT_LE (colourDistance (nearestPixelIn (shot, meter, juce::Colour (Palette::orange)), juce::Colour (Palette::orange)), 12)
        << "the compressor's reduction bar";
}

} // namespace
} // namespace tvp::ui
