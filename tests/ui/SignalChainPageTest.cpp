/*
 * Tests the signal-chain page against the shared UI state and audio engine that PageFixture
 * provides. Each test builds the page over that state and changes parameters, meters or routing.
 * It then calls tick() so the page takes the change up, and reads each block's title, summary,
 * active flag, reductionDb or painted pixels. Clicks go through a synthetic press and release, and
 * their effect is checked both in the parameters and in what the block shows after the next tick.
 * The remaining tests check the column layout that layoutContent produces and the accent outlines
 * in a screenshot of the whole window.
 */
#include "ui/pages/SignalChainPage.h"

#include "PageTestFixture.h"
#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "ToneAndDynamicsPagesSupport.h"
#include "UiTestSupport.h"
#include "engine/audio/AudioEngine.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

class SignalChain : public test::PageFixture
{
protected:
    // Builds the state only when none exists. A test that calls makeState first, as the macro
    // cases do to start each case fresh, keeps its own state. The bounds are set before any test
    // lays out or paints the page.
    std::unique_ptr<SignalChainPage> makePage()
    {
        if (state == nullptr)
            makeState();
        auto page = std::make_unique<SignalChainPage> (*state);
        page->setBounds (test::defaultPageArea);
        return page;
    }

    // A press and a release on the block, as the mouse delivers them.
    static void clickBlock (SignalChainPage::Block& block)
    {
        const auto centre = block.getLocalBounds().getCentre().toFloat();
        block.mouseDown (test::mouseAt (block, centre));
        block.mouseUp (test::mouseAt (block, centre, {}));
    }

    // The block as it draws itself, on the page's background.
    static juce::Image paintBlock (SignalChainPage::Block& block)
    {
        juce::Image image (juce::Image::ARGB, block.getWidth(), block.getHeight(), true);
        juce::Graphics g (image);
        // The background is filled first so that the colour probes in barLength compare against
        // the page background wherever the block paints with transparency.
        g.fillAll (juce::Colour (Palette::background));
        block.paintEntireComponent (g, true);
        return image;
    }

    // Columns of the bar row that show the reduction colour.
    static int barLength (const juce::Image& image)
    {
        int length = 0;
        // The probe row lies nine pixels above the bottom edge: a 74-pixel-high block is probed on
        // row 65.
        const int y = std::max (0, image.getHeight() - 4) - 5;
        // Counts every matching column in the row, not one contiguous run. A colour distance under
        // 40 from orange counts as bar.
        for (int x = 0; x < image.getWidth(); ++x)
            if (test::colourDistance (image.getPixelAt (x, y), juce::Colour (Palette::orange)) < 40)
                ++length;
        return length;
    }
};

TEST_F (SignalChain, ThirteenBlocksInChainOrderWithTheirSummaries)
{
    auto page = makePage();
    // A single update sets every field that a summary shows. The summaries change only after the
    // tick that follows.
    state->updateParams ([] (ChainParams& p)
    {
        p.input.gainDb = 3.3f;
        p.highPass.freq = 90.0f;
        p.highPass.slope = 1;
        p.hum.baseFreq = 50.0f;
        p.hum.harmonics = 4;
        p.noise.level = 3;
        p.gate.thresholdDb = -42.0f;
        p.leveler.targetDb = -18.0f;
        for (auto& band : p.eq.bands)
            band.gainDb = 0.0f;
        p.eq.bands[1].gainDb = 2.0f;
        p.eq.bands[4].gainDb = -1.5f;
        // With band 4 switched off, only bands 1 and 7 count, which gives "2 Bänder wirksam".
        p.eq.bands[4].enabled = false;   // off bands do not count
        p.eq.bands[7].gainDb = 1.0f;
        p.deEsser.freq = 6500.0f;
        p.comp.ratio = 3.0f;
        p.comp.thresholdDb = -20.0f;
        p.enhancer.presenceDb = 2.0f;
        p.output.gainDb = -1.0f;
        p.limiter.ceilingDb = -1.5f;
    });
    page->tick();

    const char* const titles[] = { "Eingang", "Hochpass", "Brummfilter", "Rauschunterdrückung", "Expander/Gate",
                                   "Auto-Pegel", "Equalizer", "De-Esser", "Kompressor", "Enhancer", "Ausgang",
                                   "Limiter", "Virtuelles Mikrofon" };
    ASSERT_EQ (page->blocks.size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (page->blocks[i]->title, test::utf8 (titles[i]));

    // Several of the expected strings come from effectiveParams, not from the stored values,
    // because the summary shows what actually runs.
    const auto p = state->effectiveParams();
    const juce::String expected[] = {
        "3.3 dB Gain", "90 Hz, 12 dB/Okt", "50 Hz + 3 Oberwellen", test::utf8 ("Stark · Latenz ") + juce::String (engine->getStatus().chainLatencyMs, 1) + " ms",
        juce::String ("Schwelle ") + juce::String (p.gate.thresholdDb, 1) + " dB", "Ziel -18.0 dB",
        test::utf8 ("2 Bänder wirksam"), "6.50 kHz",
        juce::String (p.comp.ratio, 1) + ":1 ab " + juce::String (p.comp.thresholdDb, 1) + " dB",
        test::utf8 ("Präsenz ") + juce::String (p.enhancer.presenceDb, 1) + " dB",
        juce::String (p.output.gainDb, 1) + " dB", "Obergrenze -1.5 dBFS", "nicht verbunden",
    };
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (page->blocks[i]->summary, expected[i]) << titles[i];
    // Without a started device the cable block is inactive and reads "nicht verbunden".
    EXPECT_FALSE (page->blocks[SignalChainPage::cableBlock]->active) << "no cable without an engine device";

    // A slope of 1 reads 12 dB/Okt and a slope of 2 reads 24 dB/Okt.
    state->updateParams ([] (ChainParams& q) { q.highPass.slope = 2; });
    page->tick();
    EXPECT_TRUE (page->blocks[1]->summary.endsWith ("24 dB/Okt"));

    // one harmonic and one band in use: the singular
    state->updateParams ([] (ChainParams& q)
    {
        q.hum.harmonics = 2;
        for (auto& b : q.eq.bands)
            b.gainDb = 0.0f;
        // The designated initialiser replaces the whole band. It is the only band with a gain
        // left, so the singular form appears.
        q.eq.bands[3] = { .enabled = true, .type = 0, .freq = 1000.0f, .gainDb = 2.0f, .q = 1.0f };
    });
    page->tick();
    EXPECT_EQ (page->blocks[2]->summary, "50 Hz + 1 Oberwelle");
    EXPECT_EQ (page->blocks[6]->summary, "1 Band wirksam");

    // every level the parameters allow has its name
    const char* const levels[] = { "Aus", "Leicht", "Ausgeglichen", "Stark" };
    // Covers all four noise levels, 0 to 3. Each level's summary must start with its name.
    for (int level = 0; level <= 3; ++level)
    {
        state->updateParams ([level] (ChainParams& q) { q.noise.level = level; });
        page->tick();
        EXPECT_TRUE (page->blocks[3]->summary.startsWith (levels[level])) << page->blocks[3]->summary;
    }
}

TEST_F (SignalChain, AClickSwitchesEachStageAndTheBlockShowsIt)
{
    auto page = makePage();
    page->tick();
    // Skips indices 10 and 12, the Ausgang and Virtuelles Mikrofon blocks, which have no switch.
    for (const int index : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11 })
    {
        const bool before = signalBlockActive (state->effectiveParams(), index);
        EXPECT_EQ (page->blocks[index]->active, before) << index;
        clickBlock (*page->blocks[index]);
        // The block's active flag follows the parameters only after a tick. The second click
        // restores the stage, so each index starts from the default.
        page->tick();
        EXPECT_NE (signalBlockActive (state->effectiveParams(), index), before) << index;
        EXPECT_EQ (page->blocks[index]->active, ! before) << index;
        clickBlock (*page->blocks[index]);
        page->tick();
        EXPECT_EQ (page->blocks[index]->active, before) << index << " back again";
    }

    // noise: level 3 goes off, the next click brings the balanced level, not 3
    state->updateParams ([] (ChainParams& p) { p.noise.level = 3; });
    clickBlock (*page->blocks[3]);
    EXPECT_EQ (state->params.noise.level, 0);
    clickBlock (*page->blocks[3]);
    EXPECT_EQ (state->params.noise.level, 2);

    // a muted microphone (from anywhere) shows as bypassed
    state->setMuted (true);
    page->tick();
    EXPECT_FALSE (page->blocks[0]->active);
}

// The noise macro moves the level by up to two steps: a click must still switch what
// runs, and what the block shows, in both directions.
TEST_F (SignalChain, BypassFollowsWhatRunsWhenAMacroHoldsTheNoiseStage)
{
    struct Case
    {
        const char* name;
        int storedLevel;
        float noiseMacro;
    };
    // Macros of 60 and 80 lift a stored level of 0 to a running stage. Macros of 0 and 20 pull a
    // stored level of 2 to off.
    for (const auto& c : { Case { "macro 80 lifts level 0 to running", 0, 80.0f },
                           Case { "macro 60 lifts level 0 to running", 0, 60.0f },
                           Case { "macro 0 pulls level 2 to off", 2, 0.0f },
                           Case { "macro 20 pulls level 2 to off", 2, 20.0f } })
    {
        // A fresh state for each case, so one case's clicks and macro do not carry into the next.
        makeState();
        auto page = makePage();
        state->updateParams ([&c] (ChainParams& p) { p.noise.level = c.storedLevel; p.macros.noise = c.noiseMacro; });
        page->tick();
        const bool shownBefore = page->blocks[3]->active;
        // The block shows the effective level, not the stored one, which the macro has moved.
        EXPECT_EQ (shownBefore, state->effectiveParams().noise.level != 0) << c.name;

        clickBlock (*page->blocks[3]);
        page->tick();
        EXPECT_NE (page->blocks[3]->active, shownBefore) << c.name << ": the click seems to do nothing";
        // publishedLive compares the block with the parameters that were published to the engine.
        EXPECT_EQ (page->blocks[3]->active, publishedLive().noise.level != 0) << c.name << ": the engine agrees";

        clickBlock (*page->blocks[3]);
        page->tick();
        EXPECT_EQ (page->blocks[3]->active, shownBefore) << c.name << ": and back";
    }
}

TEST_F (SignalChain, BlocksWithoutASwitchLeaveThePresetUnmodified)
{
    auto page = makePage();
    ASSERT_FALSE (state->modified);
    // A copy of the parameters to compare with, and a listener that records any change
    // notification.
    const auto before = state->params;
    std::vector<std::string> notes;
    tvp::test::LoggingListener listener (notes, "l");
    state->addListener (&listener);
    // Neither click may mark the preset as modified, change a parameter or notify a listener.
    for (const int index : { SignalChainPage::outputBlock, SignalChainPage::cableBlock })
    {
        clickBlock (*page->blocks[index]);
        EXPECT_FALSE (state->modified) << page->blocks[index]->title;
    }
    EXPECT_TRUE (state->params == before);
    EXPECT_TRUE (notes.empty());
    state->removeListener (&listener);

    clickBlock (*page->blocks[1]);
    EXPECT_TRUE (state->modified) << "a real switch does modify";
}

TEST_F (SignalChain, ReductionBarsAndTheVirtualMicrophone)
{
    startWithDevices();
    // An empty string from connectVirtualCable means the cable was connected.
    ASSERT_EQ (state->connectVirtualCable(), juce::String());
    watchdog();
    speak (8);
    auto page = makePage();

    auto& meters = engine->meters();
    // Writes the two meters directly and ticks. It returns the painted bar lengths of the
    // compressor block (8) and the gate block (4).
    auto barFor = [&] (float compReduction, float gateGain)
    {
        meters.compReductionDb.store (compReduction);
        meters.gateGainDb.store (gateGain);
        page->tick();
        return std::pair { barLength (paintBlock (*page->blocks[8])), barLength (paintBlock (*page->blocks[4])) };
    };
    // Blocks are 210 pixels wide and the bar spans 24 pixels less. A 10 dB reduction fills about
    // 93 of those 186 columns.
    const int full = 210 - 24;
    EXPECT_EQ (barFor (0.15f, 0.0f).first, 0) << "0.15 dB is no reduction to show";
    const auto [half, closedGate] = barFor (10.0f, -120.0f);
    EXPECT_NEAR (half, full / 2, 3);
    EXPECT_NEAR (closedGate, full, 3) << "a closed gate fills the bar";
    // The meter stores 10 as a positive reduction, and the block keeps -10.
    EXPECT_FLOAT_EQ (page->blocks[8]->reductionDb, -10.0f) << "the compressor's meter counts reduction positive";

    // the cable block: sending on and the cable open
    const auto& cable = *page->blocks[SignalChainPage::cableBlock];
    EXPECT_TRUE (cable.active);
    EXPECT_TRUE (cable.summary.startsWith (test::utf8 ("CABLE Output · "))) << cable.summary;
    EXPECT_TRUE (cable.summary.endsWith (" ms gesamt"));
    state->setCableRouting (false);
    page->tick();
    EXPECT_FALSE (cable.active);
    EXPECT_EQ (cable.summary, "nicht verbunden");

    // small reduction changes do not repaint
    meters.compReductionDb.store (10.05f);
    page->tick();
    EXPECT_FLOAT_EQ (page->blocks[8]->reductionDb, -10.0f);
}

TEST_F (SignalChain, LayoutFlowsIntoColumns)
{
    auto page = makePage();
    // Width 600 gives two columns in row order and width 1000 gives four. Rows lie at 20 + row ×
    // 88, with blocks 74 high. Block 12 is at row 6, column 0, and the hint sits 20 pixels below
    // the last row's 622.
    EXPECT_EQ (page->layoutContent (600), 716);
    EXPECT_EQ (page->blocks[12]->getBounds(), juce::Rectangle<int> (20, 20 + 6 * 88, 210, 74));
    EXPECT_EQ (page->hint->getY(), 642);
    EXPECT_EQ (page->layoutContent (1000), 452);
    EXPECT_EQ (page->blocks[4]->getBounds(), juce::Rectangle<int> (20, 108, 210, 74));
    test::expectCleanLayout (*page, page->content);
}

TEST_F (SignalChain, ScreenshotWithALiveVoice)
{
    startWithDevices();
    ASSERT_EQ (state->connectVirtualCable(), juce::String());
    watchdog();
    // The de-esser is switched off so that the screenshot shows one bypassed block.
    state->updateParams ([] (ChainParams& p) { p.deEsser.enabled = false; });
    test::StudioWindow window (*state);
    auto* page = window.page<SignalChainPage> (9);
    ASSERT_NE (page, nullptr);
    // Inside the screenshot callback the voice is spoken and the page is ticked ten times, so that
    // live meters and texts are present.
    const auto shot = test::screenshotOfPage (window.main, 9, "signal-chain-page.png", [&]
    {
        for (int i = 0; i < 10; ++i)
        {
            speak (6);
            page->tick();
        }
    });
    EXPECT_TRUE (page->blocks[12]->active);
    EXPECT_FALSE (page->blocks[7]->active);

    // the bypassed de-esser is drawn without the accent outline, the others with it
    const auto origin = page->content.getScreenPosition() - window.main.getScreenPosition();
    // Finds the pixel closest to the accent colour in a 6-pixel strip on the block's left edge,
    // with 20 pixels cut from the top and the bottom.
    auto edgeOf = [&] (int index)
    {
        const auto b = page->blocks[index]->getBounds() + origin;
        return test::nearestPixelIn (shot, b.withWidth (6).withTrimmedTop (20).withTrimmedBottom (20),
                                     juce::Colour (Palette::accent));
    };
    EXPECT_LT (test::colourDistance (edgeOf (6), juce::Colour (Palette::accent)), 90);
    EXPECT_GT (test::colourDistance (edgeOf (7), juce::Colour (Palette::accent)), 200);
}

} // namespace
} // namespace tvp::ui
