/*
 * Checks the noise, hum and enhancer page against a shared UI state. It covers the card texts and
 * controls, how each control writes ChainParams and follows later changes, the noise text chosen
 * from engine, level and input rate, the reduction meter's smoothing, the spectrum fed by tick(),
 * and the pixel layout. The fixture supplies page, state, engine and a simulated device world.
 * runInputAt opens a device at a given rate so rate-dependent texts can be reached, and lit reads
 * the level buttons back. Changes go in through updateParams or a control and the page or the
 * params are read afterwards.
 */
#include "ui/pages/EnhancePage.h"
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

class EnhancePageTest : public PageOnState<EnhancePage>
{
protected:
    // The input at `rate`, or none at 0.
    void runInputAt (double rate)
    {
        // A rate of zero or below closes the input by opening an empty name, which the noise-text
        // cases use to model having no microphone at all.
        if (rate <= 0.0)
        {
            engine->openInput ("");
            return;
        }
        // The device name carries the rate, so each rate gets its own device, created on first use
        // and reused later; 44100 and 48000 become two distinct devices.
        const auto name = "Mikrofon " + juce::String (rate);
        if (world->findDevice (name) == nullptr)
            world->addDevice ({ .name = name, .numInputChannels = 2, .sampleRates = { rate }, .defaultSampleRate = rate });
        // An empty string from openInput means success; on failure ASSERT returns from this helper
        // only, since gtest's fatal assertions leave just the current function.
        ASSERT_EQ (engine->openInput (name), juce::String());
        // The noise text depends on the rate, so the test must be sure the engine actually runs at
        // the requested one.
        ASSERT_EQ (engine->getInputSampleRate(), rate);
    }

    // Toggle states of the level buttons in button order, for comparison with a literal vector.
    std::vector<bool> lit() const
    {
        std::vector<bool> states;
        for (auto* b : page->levelButtons)
            states.push_back (b->getToggleState());
        return states;
    }
};

TEST_F (EnhancePageTest, CardsControlsAndTheirTexts)
{
    auto& p = *page;
    EXPECT_EQ (p.noiseCard.title, utf8 ("Rauschunterdrückung"));
    EXPECT_EQ (p.noiseCard.description,
               utf8 ("Entfernt Lüfter, Rauschen und Umgebungsgeräusche – lokal und in Echtzeit, ohne Cloud."));
    EXPECT_FALSE (p.noiseCard.hasToggle);
    EXPECT_EQ (p.humCard.title, "Brummfilter");
    EXPECT_EQ (p.humCard.description,
               utf8 ("Entfernt elektrisches Brummen (50 Hz in Europa, 60 Hz in Nordamerika) samt Oberwellen."));
    EXPECT_TRUE (p.humCard.hasToggle);
    EXPECT_EQ (p.enhancerCard.title, "Studio-Enhancer");
    EXPECT_EQ (p.enhancerCard.description,
               utf8 ("Präsenz, Wärme, Bass, Brillanz, Obertöne und sanfte Sättigung – sparsam eingesetzt am wirkungsvollsten."));
    EXPECT_TRUE (p.enhancerCard.hasToggle);
    EXPECT_EQ (p.statusCard.title, "Status der Sprachfunktionen");
    EXPECT_TRUE (p.statusCard.description.isEmpty());
    EXPECT_FALSE (p.statusCard.hasToggle);

    // Button index equals the stored noise level, 0 off and 3 strongest, as the later click on
    // index 2 storing level 2 confirms.
    const char* levels[] { "Aus", "Leicht", "Ausgeglichen", "Stark" };
    ASSERT_EQ (p.levelButtons.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.levelButtons[i]->getButtonText(), levels[i]);
    // Item 0 is the AI engine and item 1 the classic one; the engine-combo test shows that
    // choosing id 2 stores engine 0.
    EXPECT_EQ (p.engineCombo.getItemText (0), utf8 ("KI (RNNoise) – beste Wirkung gegen Tastatur & Hintergrund"));
    EXPECT_EQ (p.engineCombo.getItemText (1), utf8 ("Klassisch (DSP) – geringere Latenz"));
    EXPECT_EQ (p.mainsCombo.getItemText (0), "50 Hz (Europa)");
    EXPECT_EQ (p.mainsCombo.getItemText (1), "60 Hz (Nordamerika)");
    EXPECT_EQ (p.saturationCombo.getItemText (0), utf8 ("Röhre (warm)"));
    EXPECT_EQ (p.saturationCombo.getItemText (1), "Band (weich)");
    EXPECT_EQ (p.mainsControl.caption.getText(), "Netzfrequenz");
    EXPECT_EQ (p.saturationControl.caption.getText(), utf8 ("Sättigungsart"));
    EXPECT_EQ (p.reductionMeter.caption, "Absenkung");
    EXPECT_NE (p.reductionMeter.kind, 0);
    EXPECT_TRUE (p.spectrumView.showRaw);
    EXPECT_EQ (p.spectrumView.analyser, &p.analyser);

    // The hum card lays out its controls in this order at fixed widths: 190 px for the mains
    // choice, 84 px for the harmonics knob.
    ASSERT_EQ (p.humCard.items.size(), 2u);
    EXPECT_EQ (p.humCard.items[0].component, &p.mainsControl);
    EXPECT_EQ (p.humCard.items[0].width, 190);
    EXPECT_EQ (p.humCard.items[1].component, &p.harmonicsKnob);
    EXPECT_EQ (p.humCard.items[1].width, 84);
    const std::vector<juce::Component*> enhancerItems { &p.presenceKnob, &p.warmthKnob, &p.bassKnob, &p.airKnob,
                                                         &p.exciterKnob, &p.saturationKnob, &p.saturationControl };
    ASSERT_EQ (p.enhancerCard.items.size(), enhancerItems.size());
    for (size_t i = 0; i < enhancerItems.size(); ++i)
    {
        EXPECT_EQ (p.enhancerCard.items[i].component, enhancerItems[i]) << i;
        // The six knobs take 84 px each; the seventh item, the saturation type, takes 150.
        EXPECT_EQ (p.enhancerCard.items[i].width, i < 6 ? 84 : 150) << i;
    }
}

// The status card names only what ships with the program: it used to send the user to
// a roadmap file that is not installed.
TEST_F (EnhancePageTest, TheStatusTextHasItsFourLinesAndNoFileReference)
{
    // fromLines splits on line breaks, so the text must hold exactly three of them.
    const auto lines = juce::StringArray::fromLines (page->statusText.getText());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], utf8 ("Verfügbar (lokal, Echtzeit, ohne Cloud):  KI-Rauschunterdrückung RNNoise (neuronales Netz von "
                               "Xiph.Org) mit Sprach-Isolation, klassischer Wiener-Filter, Sprachaktivierung mit Klickfilter "
                               "(Kompressor & Dynamik), Auto-Pegel, Brummfilter."));
    EXPECT_EQ (lines[1], utf8 ("Tipp für maximale Ruhe:  KI · Stark + Sprachaktivierung. Zwischen deinen Sätzen ist das Mikro "
                               "dann komplett stumm; während du sprichst, entfernt die KI Tastatur und Hintergrund."));
    EXPECT_EQ (lines[2], utf8 ("Die KI arbeitet nur mit 48 kHz – bei anderen Abtastraten wird automatisch der klassische Filter "
                               "verwendet."));
    EXPECT_EQ (lines[3], utf8 ("Geplant:  Raumhall-Reduktion und Echounterdrückung (WebRTC AEC3)."));
    // Compared case-insensitively, so no path or markdown file name appears in any casing.
    EXPECT_FALSE (page->statusText.getText().containsIgnoreCase ("docs/"));
    EXPECT_FALSE (page->statusText.getText().containsIgnoreCase (".md"));
    EXPECT_EQ (page->statusText.findColour (juce::Label::textColourId).getARGB(), Palette::textDim);
}

TEST_F (EnhancePageTest, TheNoiseTextSaysWhatRunsAndWarnsInOrange)
{
    const auto hint = utf8 ("Hinweis: Das Mikrofon läuft nicht mit 48 kHz – die KI ist nicht verfügbar, es wird der klassische "
                            "Filter verwendet (Einstellungen > Abtastrate 48000 Hz). ");
    const auto off = utf8 ("Aus: keine Rauschunterdrückung, keine zusätzliche Latenz.");
    const auto light = utf8 ("KI · Leicht: entfernt Geräusche, lässt etwas Raumklang drin. Zusätzliche Latenz ca. 20 ms.");
    const auto balanced = utf8 ("KI · Ausgeglichen: entfernt Tastatur, Lüfter und Hintergrund; Pausen ohne Sprache werden "
                                "zusätzlich um 30 dB abgesenkt. Zusätzliche Latenz ca. 20 ms.");
    const auto strong = utf8 ("KI · Stark: maximale Unterdrückung – KI + klassischer Filter, Pausen komplett stumm. Kann sehr "
                              "leise Silben und Atmer dämpfen. Zusätzliche Latenz ca. 31 ms.");
    const auto classic = utf8 ("Klassisch: zusätzliche Latenz ca. 10,7 ms.");
    const auto classicStrong = utf8 ("Klassisch · Stark: bis -42 dB, kann die Stimme leicht \"wässrig\" klingen lassen.");
    // Orange marks a warning: the strongest level, or AI chosen while the input does not run at 48
    // kHz.
    const auto dim = Palette::textDim, orange = Palette::warning;

    // engineChoice is the stored noise.engine value (1 AI, 0 classic), not a combo id.
    struct Case { int engineChoice; double rate; int level; juce::String text; juce::uint32 colour; };
    // With AI at 44100 Hz or with no input (rate 0) the hint is put in front and the classic texts
    // follow, since the classic filter runs instead. AI at level 0 and 44100 Hz shows only the off
    // text yet stays orange, while classic at 44100 Hz level 0 stays dim, so the warning follows
    // the engine choice together with the rate.
    const Case cases[] {
        { 1, 48000.0, 1, light, dim },
        { 1, 48000.0, 2, balanced, dim },
        { 1, 48000.0, 3, strong, orange },
        { 1, 48000.0, 0, off, dim },
        { 1, 44100.0, 1, hint + classic, orange },
        { 1, 44100.0, 2, hint + classic, orange },
        { 1, 44100.0, 3, hint + classicStrong, orange },
        { 1, 44100.0, 0, off, orange },
        { 1, 0.0, 1, hint + classic, orange },
        { 0, 48000.0, 1, classic, dim },
        { 0, 48000.0, 2, classic, dim },
        { 0, 48000.0, 3, classicStrong, orange },
        { 0, 44100.0, 0, off, dim },
    };
    for (const auto& c : cases)
    {
        // The input changes first and the params second, so the text is read after the last update
        // of both.
        runInputAt (c.rate);
        state->updateParams ([&c] (ChainParams& p) { p.noise.engine = c.engineChoice; p.noise.level = c.level; });
        // Label for failure messages, e.g. "1 at 44100 level 3".
        const auto name = juce::String (c.engineChoice) + " at " + juce::String (c.rate) + " level " + juce::String (c.level);
        EXPECT_EQ (page->noiseText.getText(), c.text) << name;
        EXPECT_EQ (page->noiseText.findColour (juce::Label::textColourId).getARGB(), c.colour) << name;
    }
}

TEST_F (EnhancePageTest, LevelButtonsShowTheEffectiveLevel)
{
    runInputAt (48000.0);
    // triggerClick posts the click asynchronously, so the message loop is flushed before the
    // stored level is read.
    page->levelButtons[2]->triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (state->params.noise.level, 2);
    EXPECT_EQ (lit(), (std::vector<bool> { false, false, true, false }));

    // the noise macro two steps up: "Leicht" stores 1 and lights "Stark"
    state->updateParams ([] (ChainParams& p) { p.macros.noise = 85.0f; });
    page->levelButtons[1]->triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (state->params.noise.level, 1);
    // Stored 1 with the macro gives effective 3; the lit button, the orange colour and the strong
    // text all follow the effective value, not the stored one.
    EXPECT_EQ (state->effectiveParams().noise.level, 3);
    EXPECT_EQ (lit(), (std::vector<bool> { false, false, false, true }));
    EXPECT_EQ (page->noiseText.findColour (juce::Label::textColourId).getARGB(), Palette::warning);
    EXPECT_TRUE (page->noiseText.getText().startsWith (utf8 ("KI · Stark")));

    // a click on the lit button leaves it lit: the buttons never toggle themselves
    page->levelButtons[3]->triggerClick();
    tvp::test::flushMessageLoop();
    // The click stores 3 directly; the effective level stays at the top, so the same button
    // remains lit.
    EXPECT_EQ (state->params.noise.level, 3);
    EXPECT_EQ (lit(), (std::vector<bool> { false, false, false, true }));
}

TEST_F (EnhancePageTest, TheEngineComboStoresAndShowsTheChoice)
{
    // choose selects by item id: id 2, the classic entry, stores engine 0, and publishedLive shows
    // the engine's copy received it too.
    choose (page->engineCombo, 2);
    EXPECT_EQ (state->params.noise.engine, 0);
    EXPECT_EQ (publishedLive().noise.engine, 0);
    choose (page->engineCombo, 1);
    EXPECT_EQ (state->params.noise.engine, 1);

    // The reverse direction: a params change reselects the matching id without any click.
    state->updateParams ([] (ChainParams& p) { p.noise.engine = 0; });
    EXPECT_EQ (page->engineCombo.getSelectedId(), 2);
    state->updateParams ([] (ChainParams& p) { p.noise.engine = 1; });
    EXPECT_EQ (page->engineCombo.getSelectedId(), 1);

    // Id 0 means no selection; calling the handler directly proves it leaves every parameter as it
    // was instead of picking some engine.
    page->engineCombo.setSelectedId (0, juce::dontSendNotification);
    const auto before = state->params;
    page->noiseEngineChosen();
    EXPECT_TRUE (state->params == before) << "with nothing chosen nothing changes";
}

TEST_F (EnhancePageTest, HumFilterBaseFrequencyAndHarmonics)
{
    // 55 Hz already shows 60 Hz while 54.9 shows 50 Hz, so the split lies between those two
    // values.
    state->params.hum.baseFreq = 55.0f;   // as an old file might hold it
    // Writing params directly bypasses updateParams, so notifyParamsChanged is what makes the page
    // refresh.
    state->notifyParamsChanged();
    EXPECT_EQ (page->mainsCombo.getText(), "60 Hz (Nordamerika)");
    state->params.hum.baseFreq = 54.9f;
    state->notifyParamsChanged();
    EXPECT_EQ (page->mainsCombo.getText(), "50 Hz (Europa)");

    // Id 2 stores exactly 60 Hz and id 1 exactly 50 Hz, replacing whatever odd value was held.
    choose (page->mainsCombo, 2);
    EXPECT_FLOAT_EQ (state->params.hum.baseFreq, 60.0f);
    choose (page->mainsCombo, 1);
    EXPECT_FLOAT_EQ (state->params.hum.baseFreq, 50.0f);

    auto& knob = page->harmonicsKnob.slider;
    EXPECT_DOUBLE_EQ (knob.getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 6.0);
    EXPECT_DOUBLE_EQ (knob.getInterval(), 1.0);
    EXPECT_DOUBLE_EQ (knob.getDoubleClickReturnValue(), 1.0);
    for (int n = 1; n <= 6; ++n)
    {
        // sendNotificationSync runs the slider callback immediately, so the stored value can be
        // read without flushing the loop.
        knob.setValue (n, juce::sendNotificationSync);
        EXPECT_EQ (state->params.hum.harmonics, n);
    }
    // 3.4 snaps to the 1.0 interval before it is stored, giving 3.
    knob.setValue (3.4, juce::sendNotificationSync);
    EXPECT_EQ (state->params.hum.harmonics, 3) << "whole steps only";
    EXPECT_EQ (knob.getTextFromValue (3.0), "3");

    state->updateParams ([] (ChainParams& p) { p.hum.harmonics = 5; });
    EXPECT_DOUBLE_EQ (knob.getValue(), 5.0) << "the knob shows the stored number";

    const bool wasOn = state->params.hum.enabled;
    // The card's toggle flips hum.enabled from whatever it was; the click is posted, hence the
    // flush.
    page->humCard.enableToggle.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (state->params.hum.enabled, ! wasOn);
}

TEST_F (EnhancePageTest, EnhancerControlsBothWays)
{
    using Field = std::function<float& (ChainParams&)>;
    struct Case { Knob* knob; const char* caption; Field field; double min, max, step, reset; float tryValue; const char* text; };
    auto& p = *page;
    // Gain knobs span -12..12 dB in 0.1 steps and print one decimal with a unit; exciter and
    // saturation span 0..1 in 0.01 steps and print two decimals; all reset to 0 on double-click.
    const Case cases[] {
        { &p.presenceKnob, "Präsenz", [] (ChainParams& c) -> float& { return c.enhancer.presenceDb; }, -12, 12, 0.1, 0, 3.5f, "3.5 dB" },
        { &p.warmthKnob, "Wärme", [] (ChainParams& c) -> float& { return c.enhancer.warmthDb; }, -12, 12, 0.1, 0, -2.5f, "-2.5 dB" },
        { &p.bassKnob, "Bass", [] (ChainParams& c) -> float& { return c.enhancer.bassDb; }, -12, 12, 0.1, 0, 4.0f, "4.0 dB" },
        { &p.airKnob, "Brillanz", [] (ChainParams& c) -> float& { return c.enhancer.airDb; }, -12, 12, 0.1, 0, 1.5f, "1.5 dB" },
        { &p.exciterKnob, "Exciter", [] (ChainParams& c) -> float& { return c.enhancer.exciter; }, 0, 1, 0.01, 0, 0.25f, "0.25" },
        { &p.saturationKnob, "Sättigung", [] (ChainParams& c) -> float& { return c.enhancer.saturation; }, 0, 1, 0.01, 0, 0.75f, "0.75" },
    };
    for (const auto& c : cases)
    {
        auto& s = c.knob->slider;
        EXPECT_EQ (c.knob->caption.getText(), utf8 (c.caption));
        EXPECT_DOUBLE_EQ (s.getMinimum(), c.min) << c.caption;
        EXPECT_DOUBLE_EQ (s.getMaximum(), c.max) << c.caption;
        EXPECT_DOUBLE_EQ (s.getInterval(), c.step) << c.caption;
        EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), c.reset) << c.caption;
        // Knob to params: the synchronous notification stores the value at once.
        s.setValue (c.tryValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.field (state->params), c.tryValue) << c.caption;
        EXPECT_EQ (s.getTextFromValue (s.getValue()), c.text) << c.caption;
        // Params to knob: writing the minimum must move the slider away from the try value, which
        // always differs from it.
        state->updateParams ([&c] (ChainParams& params) { c.field (params) = (float) c.min; });
        EXPECT_DOUBLE_EQ (s.getValue(), c.min) << c.caption;
    }

    // Id 2 stores satType 1 and id 1 stores satType 0.
    choose (page->saturationCombo, 2);
    EXPECT_EQ (state->params.enhancer.satType, 1);
    choose (page->saturationCombo, 1);
    EXPECT_EQ (state->params.enhancer.satType, 0);
    const bool wasOn = state->params.enhancer.enabled;
    page->enhancerCard.enableToggle.triggerClick();
    tvp::test::flushMessageLoop();
    EXPECT_EQ (state->params.enhancer.enabled, ! wasOn);
}

TEST_F (EnhancePageTest, TheReductionMeterFollowsTheSuppressor)
{
    auto& source = engine->meters().noiseReductionDb;
    // Starting at -2 dB lets the first tick show whether a deeper reading is taken over at once.
    page->reductionMeter.reductionDb = -2.0f;
    source.store (-12.0f);
    // A deeper source value is adopted in one tick: -2 jumps straight to -12.
    page->tick();
    EXPECT_FLOAT_EQ (page->reductionMeter.reductionDb, -12.0f);
    source.store (0.0f);
    // Going back toward 0 is smoothed: each tick keeps 65 % of the remaining distance, -12 × 0.65
    // = -7.8, then -7.8 × 0.65 = -5.07.
    page->tick();
    EXPECT_NEAR (page->reductionMeter.reductionDb, -7.8f, 1e-4);
    page->tick();
    EXPECT_NEAR (page->reductionMeter.reductionDb, -5.07f, 1e-4);
}

TEST_F (EnhancePageTest, TickShowsTheVoiceBeforeAndAfter)
{
    // The checks below expect this voice source to carry energy around 140 Hz.
    openVoiceMicrophone (*engine, *world);
    // A single tick fills the analyser, so raw already holds numBins values.
    page->tick();
    ASSERT_EQ ((int) page->analyser.raw.size(), SpectrumAnalyser::numBins);
    // Bin index for 140 Hz: frequency × FFT size / sample rate, rounded to the nearest bin.
    const int bin140 = (int) std::lround (140.0 * SpectrumAnalyser::size / 48000.0);
    EXPECT_GT (page->analyser.raw[(size_t) bin140], -40.0f);
    // The processed spectrum may sit lower after the chain, so its bound is 20 dB looser.
    EXPECT_GT (page->analyser.processed[(size_t) bin140], -60.0f);
}

TEST_F (EnhancePageTest, LayoutAsTheCardsAskAndNothingOverlaps)
{
    // Cards sit 20 px in on each side and their contents 16 px in, so inner = 1073 - 40 - 32 =
    // 1001 and f = 1001 - 44 = 957, the width left beside the 44 px meter.
    const int w = page->content.getWidth();   // 1073
    const int inner = w - 40 - 32;
    const int f = inner - 44;
    EXPECT_EQ (page->noiseCard.getBounds(), juce::Rectangle<int> (20, 20, w - 40, 260));
    // The meter hugs the right inner edge: x = 16 + 957 = 973.
    EXPECT_EQ (page->reductionMeter.getBounds(), juce::Rectangle<int> (16 + inner - 44, 78, 44, 170));
    EXPECT_EQ (page->engineCombo.getBounds(), juce::Rectangle<int> (16, 78, 520, 30));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (page->levelButtons[i]->getBounds(), juce::Rectangle<int> (16 + i * 148, 116, 140, 36)) << i;
    // The text stops 20 px short of the meter: width 957 - 20 = 937.
    EXPECT_EQ (page->noiseText.getBounds(), juce::Rectangle<int> (16, 160, f - 20, 88));
    // 20 px top margin + 260 px noise card + 16 px gap = 296.
    EXPECT_EQ (page->humCard.getY(), 296);
    EXPECT_EQ (page->statusCard.getBounds(), juce::Rectangle<int> (20, page->enhancerCard.getBottom() + 16, w - 40, 180));
    EXPECT_EQ (page->statusText.getBounds(), juce::Rectangle<int> (16, 40, inner, 128));
    EXPECT_EQ (page->spectrumView.getBounds(), juce::Rectangle<int> (20, page->statusCard.getBottom() + 16, w - 40, 220));
    // The content ends 20 px below the spectrum, the same margin as above the first card.
    EXPECT_EQ (page->content.getHeight(), page->spectrumView.getBottom() + 20);

    page->setSize (1400, 800);   // the hum and enhancer cards side by side
    EXPECT_EQ (page->humCard.getY(), page->enhancerCard.getY());

    // Runs the shared layout check on the page and its content at the 1400 x 800 size.
    expectCleanLayout (*page, page->content);
}

// Renders the whole window on page 5 and probes its pixels, so drawing is tested, not just bounds.
TEST_F (UiState, ScreenshotOfTheNoiseAndTonePage)
{
    openVoiceMicrophone (*engine, *world);
    // Level 2 should light the third button, which the probes below check.
    state->updateParams ([] (ChainParams& p) { p.hum.enabled = true; p.noise.level = 2; });
    StudioWindow window (*state);
    auto* page = window.page<EnhancePage> (5);
    ASSERT_NE (page, nullptr);

    const auto shot = screenshotOfPage (window.main, 5, "noise-and-tone-page.png", [&]
    {
        for (int i = 0; i < 4; ++i)
            page->tick();   // the window is not on screen, so its timer would tick no page
    });

    // Button bounds are relative to the noise card, which is relative to the page, so both offsets
    // are added to reach screenshot coordinates.
    const auto origin = page->getPosition() + page->noiseCard.getPosition();
    const auto lit = page->levelButtons[2]->getBounds() + origin;
    // Six pixels in from the left edge at mid-height lies on the button fill, away from its text;
    // the lit one must match the accent within 2.
    EXPECT_TRUE (colourNear (shot.getPixelAt (lit.getX() + 6, lit.getCentreY()), juce::Colour (Palette::accent), 2))
        << "'Ausgeglichen' lit";
    const auto unlit = page->levelButtons[1]->getBounds() + origin;
    // The unlit one must stay far from the accent even with the wide tolerance of 40.
    EXPECT_FALSE (colourNear (shot.getPixelAt (unlit.getX() + 6, unlit.getCentreY()), juce::Colour (Palette::accent), 40));
    const auto text = page->noiseText.getBounds() + origin;
    // Some pixel in the top 20 px of the text must come within 12 of the dim text colour, showing
    // the text was drawn in it.
    EXPECT_LE (colourDistance (nearestPixelIn (shot, text.withHeight (20), juce::Colour (Palette::textDim)),
                               juce::Colour (Palette::textDim)), 12)
        << "the noise text";
}

} // namespace
} // namespace tvp::ui
