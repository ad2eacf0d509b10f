/*
 * Describes the thirteen signal-chain blocks by index: their titles, whether each runs, and how a
 * click bypasses it. Block paints one card with a title, either a summary or the inactive text,
 * and an orange reduction bar. The page creates the blocks and sends each click to
 * AppState::updateParams with toggleBypass. On every tick it reads the effective parameters and
 * the engine meters, builds summaries and reductions, and passes them to setBlock, which skips
 * blocks whose display is unchanged. The titles, signalBlockActive, toggleBypass and both per-tick
 * arrays must all use the same index order.
 */
#include "ui/pages/SignalChainPage.h"

#include "engine/audio/AudioEngine.h"
#include "engine/params/Macros.h"
#include "ui/CountText.h"
#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace tvp::ui
{

namespace
{
    juce::String oneDecimal (double v) { return juce::String (v, 1); }

    int effectiveNoiseLevel (const ChainParams& stored)
    {
        // The level the chain really uses: the stored level with its macros applied, since the
        // noise macro can shift it.
        return applyMacros (stored, stored.macros).noise.level;
    }
}

juce::String signalBlockTitle (int index)
{
    // The array is sized by numBlocks, so more titles than blocks will not compile.
    static const char* const titles[SignalChainPage::numBlocks] = {
        "Eingang", "Hochpass", "Brummfilter", "Rauschunterdrückung", "Expander/Gate", "Auto-Pegel", "Equalizer",
        "De-Esser", "Kompressor", "Enhancer", "Ausgang", "Limiter", "Virtuelles Mikrofon",
    };
    // An index out of range gives an empty title.
    return juce::isPositiveAndBelow (index, SignalChainPage::numBlocks) ? juce::String::fromUTF8 (titles[index])
                                                                         : juce::String();
}

bool signalBlockActive (const ChainParams& p, int index)
{
    switch (index)
    {
        case 0: return ! p.input.mute;
        case 1: return p.highPass.enabled;
        case 2: return p.hum.enabled;
        // Noise suppression has no enable flag; level 0 means it is off.
        case 3: return p.noise.level != 0;
        case 4: return p.gate.enabled;
        case 5: return p.leveler.enabled;
        case 6: return p.eq.enabled;
        case 7: return p.deEsser.enabled;
        case 8: return p.comp.enabled;
        case 9: return p.enhancer.enabled;
        // The output stage always runs. The cable block and any unknown index fall to false, and
        // tick decides the cable block itself.
        case 10: return true;
        case 11: return p.limiter.enabled;
        default: return false;
    }
}

void toggleBypass (ChainParams& p, int index)
{
    switch (index)
    {
        case 0: p.input.mute = ! p.input.mute; break;
        case 1: p.highPass.enabled = ! p.highPass.enabled; break;
        case 2: p.hum.enabled = ! p.hum.enabled; break;
        case 3:
        {
            // The noise macro shifts the level by up to two steps: the click flips what
            // runs, so a macro that would keep it as it is goes back to neutral.
            const bool wasRunning = effectiveNoiseLevel (p) != 0;
            // Switching on picks level 2. The effective state is then checked again, and if the
            // macro kept it unchanged, the macro is set to 50.
            p.noise.level = wasRunning ? 0 : 2;
            if ((effectiveNoiseLevel (p) != 0) == wasRunning)
                p.macros.noise = 50.0f;
            break;
        }
        case 4: p.gate.enabled = ! p.gate.enabled; break;
        case 5: p.leveler.enabled = ! p.leveler.enabled; break;
        case 6: p.eq.enabled = ! p.eq.enabled; break;
        case 7: p.deEsser.enabled = ! p.deEsser.enabled; break;
        case 8: p.comp.enabled = ! p.comp.enabled; break;
        case 9: p.enhancer.enabled = ! p.enhancer.enabled; break;
        case 11: p.limiter.enabled = ! p.limiter.enabled; break;
        // The output and cable blocks reach this default and change nothing.
        default: break;
    }
}

//==============================================================================
SignalChainPage::Block::Block (const juce::String& t) : title (t) {}

void SignalChainPage::Block::mouseUp (const juce::MouseEvent&)
{
    // JUCE sends mouseUp to the component that got the press, even when the mouse is released
    // outside it.
    if (onClick)
        onClick();
}

void SignalChainPage::Block::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The card is inset by 2 px on each side; sizes are clamped at 0 so a tiny block gives an
    // empty rectangle rather than a negative one.
    const auto r = juce::Rectangle<float> (2.0f, 2.0f, (float) std::max (0, w - 4), (float) std::max (0, h - 4));
    g.setColour (juce::Colour (active ? Palette::widget : Palette::card));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (juce::Colour (active ? Palette::accent : Palette::outline));
    g.drawRoundedRectangle (r, 8.0f, active ? 1.6f : 1.0f);

    g.setFont (makeFont (14.0f, true));
    g.setColour (juce::Colour (active ? Palette::text : Palette::muted));
    g.drawText (title,
                juce::Rectangle<float> (12.0f, 8.0f, (float) std::max (0, w - 24),
                                        (float) std::min (20, std::max (0, h - 16))),
                juce::Justification::centredLeft, true);

    g.setFont (makeFont (12.0f, false));
    g.setColour (juce::Colour (Palette::textDim));
    // Shows the summary, or inactiveText while the block is off, fitted into at most two lines.
    g.drawFittedText (active ? summary : inactiveText,
                      juce::Rectangle<int> (12, 30, std::max (0, w - 24), std::max (0, h - 38)),
                      juce::Justification::topLeft, 2);

    // The bar appears only for an active block with more than 0.2 dB of reduction. Its length is
    // -reductionDb / 20, clamped to 0..1, of (w - 4 - 20); at w 210 and -5 dB that is 0.25 × 186 =
    // 46.5 px.
    if (active && reductionDb < -0.2f)
    {
        g.setColour (juce::Colour (Palette::orange));
        const float fraction = std::min (1.0f, std::max (0.0f, -reductionDb / 20.0f));
        g.fillRoundedRectangle (12.0f, (float) std::max (0, h - 4) - 7.0f,
                                fraction * (float) (std::max (0, w - 4) - 20), 4.0f, 2.0f);
    }
}

//==============================================================================
SignalChainPage::SignalChainPage (AppState& state)
    : Page (state)
{
    for (int i = 0; i < numBlocks; ++i)
    {
        // The OwnedArray owns each block; the index is captured by value so every click reports
        // its own block.
        auto* block = blocks.add (new Block (signalBlockTitle (i)));
        content.addAndMakeVisible (block);
        block->onClick = [this, i] { blockClicked (i); };
    }
    // The virtual microphone is not bypassed but not connected.
    blocks[cableBlock]->inactiveText = "nicht verbunden";
    hint = makeHintLabel (juce::String::fromUTF8 (
        "Klicke auf einen Block, um ihn zu umgehen (Bypass). Der orangefarbene Balken zeigt die aktuelle Absenkung. "
        "Die Reihenfolge entspricht dem empfohlenen Signalweg; frei änderbare Reihenfolge ist für eine spätere "
        "Version geplant."));
    content.addAndMakeVisible (*hint);
}

void SignalChainPage::blockClicked (int index)
{
    // "Ausgang" and the virtual microphone have no switch: nothing to change, and the
    // preset must not count as modified.
    if (index == outputBlock || index == cableBlock)
        return;
    // The toggle is applied to the stored parameters, not the effective ones, which is why
    // toggleBypass checks the macro result itself.
    appState->updateParams ([index] (ChainParams& p) { toggleBypass (p, index); });
}

void SignalChainPage::setBlock (int index, bool active, const juce::String& summary, float reductionDb)
{
    auto* block = blocks[index];
    if (block == nullptr)
        return;
    // A reduction change within 0.1 dB is treated as unchanged, so small meter jitter does not
    // cause repaints.
    if (block->active == active && block->summary == summary && std::abs (reductionDb - block->reductionDb) <= 0.1f)
        return;
    block->active = active;
    block->summary = summary;
    block->reductionDb = reductionDb;
    block->repaint();
}

void SignalChainPage::tick()
{
    // The display uses the effective parameters, so macro-shifted values show as the chain runs
    // them.
    const ChainParams p = appState->effectiveParams();
    EngineStatus status;
    // Without an engine, every reduction stays 0, the status stays default-constructed and the
    // cable block stays inactive.
    float noiseDb = 0.0f, gateDb = 0.0f, levelerDb = 0.0f, deEsserDb = 0.0f, compDb = 0.0f, limiterDb = 0.0f;
    bool cableActive = false;
    if (auto* engine = appState->engine)
    {
        status = engine->getStatus();
        auto& m = engine->meters();
        noiseDb = m.noiseReductionDb.load();
        gateDb = m.gateGainDb.load();
        levelerDb = m.levelerGainDb.load();
        deEsserDb = m.deEsserReductionDb.load();
        // The compressor meter is negated so that, like the others, a reduction is a negative dB
        // value for the bar test.
        compDb = -m.compReductionDb.load();
        limiterDb = m.limiterGainDb.load();
        // The virtual microphone counts as connected only when routing to the cable is on and the
        // engine reports it open.
        cableActive = engine->isCableRouting() && status.cableOpen;
    }

    // The level is clamped to 0..3 where it is used, so an out-of-range stored level still names a
    // valid entry.
    static const char* const levelNames[] = { "Aus", "Leicht", "Ausgeglichen", "Stark" };
    int bandsInUse = 0;
    for (const auto& band : p.eq.bands)
        if (band.enabled && band.gainDb != 0.0f)   // a NaN gain counts as in use
            ++bandsInUse;

    // Entry i is the summary for block i. A high-pass slope below 2 reads as 12 dB/Okt, anything
    // else as 24. The hum summary counts harmonics - 1 overtones, since the first harmonic is the
    // base frequency.
    const juce::String summaries[numBlocks] = {
        oneDecimal (p.input.gainDb) + " dB Gain",
        formatFrequency (p.highPass.freq) + ", " + (p.highPass.slope < 2 ? "12" : "24") + " dB/Okt",
        juce::String ((int) p.hum.baseFreq) + " Hz + " + countText (p.hum.harmonics - 1, "Oberwelle", "Oberwellen"),
        juce::String (levelNames[juce::jlimit (0, 3, p.noise.level)]) + juce::String::fromUTF8 (" · Latenz ")
            + oneDecimal (status.chainLatencyMs) + " ms",
        "Schwelle " + oneDecimal (p.gate.thresholdDb) + " dB",
        "Ziel " + oneDecimal (p.leveler.targetDb) + " dB",
        countText (bandsInUse, "Band", "Bänder") + " wirksam",
        formatFrequency (p.deEsser.freq),
        oneDecimal (p.comp.ratio) + ":1 ab " + oneDecimal (p.comp.thresholdDb) + " dB",
        juce::String::fromUTF8 ("Präsenz ") + oneDecimal (p.enhancer.presenceDb) + " dB",
        oneDecimal (p.output.gainDb) + " dB",
        "Obergrenze " + oneDecimal (p.limiter.ceilingDb) + " dBFS",
        cableActive ? juce::String::fromUTF8 ("CABLE Output · ") + oneDecimal (status.latencyMs) + " ms gesamt"
                    : juce::String ("nicht verbunden"),
    };
    // Stages with no meter get 0, which never shows a bar.
    const float reductions[numBlocks] = { 0, 0, 0, noiseDb, gateDb, levelerDb, 0, deEsserDb, compDb, 0, 0, limiterDb, 0 };

    for (int i = 0; i < numBlocks; ++i)
        setBlock (i, i == cableBlock ? cableActive : signalBlockActive (p, i), summaries[i], reductions[i]);
}

int SignalChainPage::layoutContent (int width)
{
    // Blocks are 210 px wide on a 224 px pitch. Width 700 gives (700 - 26) / 224 = 3 columns, and
    // there is never fewer than one.
    const int cols = std::max (1, (width - 26) / 224);
    for (int i = 0; i < blocks.size(); ++i)
        blocks[i]->setBounds (20 + (i % cols) * 224, 20 + (i / cols) * 88, 210, 74);
    // The row count is rounded up: 13 blocks in 3 columns make 5 rows, 440 px.
    const int rowsHeight = ((numBlocks + cols - 1) / cols) * 88;
    hint->setBounds (20, rowsHeight + 26, width - 40, 60);
    // The height returned is the hint's bottom (rowsHeight + 26 + 60) plus 14.
    return rowsHeight + 100;
}

} // namespace tvp::ui
