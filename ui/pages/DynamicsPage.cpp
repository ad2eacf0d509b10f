/*
 * Builds the dynamics page: gate, de-esser, compressor, leveler and limiter cards. Each card's
 * enable toggle, knobs and choice boxes are bound to its part of ChainParams, and the page also
 * holds reduction meters and a compressor curve. The constructor adds the controls to the cards,
 * binds them, and finishes with syncAll so every control starts from the current params. The gate
 * mode goes through gateModeIndex and setGateMode, because that one choice writes two fields. tick
 * feeds the reduction meters from the engine and hands the curve the effective compressor settings
 * plus the current input level from curveLevelDb.
 */
#include "ui/pages/DynamicsPage.h"

#include "engine/audio/AudioEngine.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
// Builds a juce::String from UTF-8 bytes, so the umlauts and dashes in the German labels are
// decoded as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

} // namespace

// Each knob is given its label, range, step and suffix here. The range is all a user can reach,
// for example the gate threshold from -90 to 0 dB in 0.5 dB steps.
DynamicsPage::DynamicsPage (AppState& state)
    : Page (state),
      gateCard ("Mikrofon-Aktivierung / Noise Gate",
                utf8 ("Sprachaktivierung: unter der Schwelle ist das Mikro komplett stumm, kurze Klicks öffnen es nicht. "
                      "Sanft: Pausen werden nur abgesenkt."),
                true),
      deEsserCard ("De-Esser", utf8 ("Reduziert scharfe S-, Sch- und Zischlaute nur dann, wenn sie zu laut werden."), true),
      compCard ("Kompressor", utf8 ("Gleicht Lautstärkeschwankungen aus und macht die Stimme dichter und präsenter."), true),
      levelerCard ("Auto-Pegel (Vocal Leveler)",
                   utf8 ("Regelt die Sprachlautstärke langsam nach – nur während du sprichst, ohne Pumpen."), true),
      limiterCard ("Limiter / Clipping-Schutz",
                   utf8 ("Lookahead-Limiter: verhindert Übersteuerung, bevor sie entsteht. Sollte immer aktiv sein."), true),
      gateThreshold (utf8 ("Schwelle"), -90.0, 0.0, 0.5, " dB", 0.0, 1, false),
      gateRatio (utf8 ("Verhältnis"), 1.0, 20.0, 0.1, ":1", 4.0, 1, false),
      // the full range of the parameter: the hard mode stores 90 dB
      gateRange (utf8 ("Tiefe"), 0.0, 90.0, 0.5, " dB", 0.0, 1, false),
      gateAttack (utf8 ("Attack"), 0.1, 50.0, 0.1, " ms", 5.0, 1, false),
      gateHold (utf8 ("Hold"), 0.0, 1000.0, 1.0, " ms", 150.0, 0, false),
      gateRelease (utf8 ("Release"), 5.0, 2000.0, 1.0, " ms", 200.0, 0, false),
      gateHysteresis (utf8 ("Hysterese"), 0.0, 12.0, 0.5, " dB", 0.0, 1, false),
      gateMinOpen (utf8 ("Klickfilter"), 0.0, 60.0, 1.0, " ms", 0.0, 0, false),
      gateLookahead (utf8 ("Vorlauf"), 0.0, 30.0, 1.0, " ms", 0.0, 0, false),
      gateModeControl ("Modus", &gateModeCombo),
      deEsserFreq ("Frequenz", 2000.0, 12000.0, 10.0, {}, 6000.0, 0, true),
      deEsserThreshold (utf8 ("Schwelle"), -60.0, 0.0, 0.5, " dB", 0.0, 1, false),
      deEsserIntensity (utf8 ("Intensität"), 0.0, 18.0, 0.5, " dB", 0.0, 1, false),
      compThreshold (utf8 ("Threshold"), -60.0, 0.0, 0.5, " dB", 0.0, 1, false),
      compRatio (utf8 ("Ratio"), 1.0, 20.0, 0.1, ":1", 4.0, 1, false),
      compAttack (utf8 ("Attack"), 0.05, 200.0, 0.05, " ms", 10.0, 1, false),
      compRelease (utf8 ("Release"), 5.0, 2000.0, 1.0, " ms", 150.0, 0, false),
      compKnee (utf8 ("Knee"), 0.0, 24.0, 0.5, " dB", 0.0, 1, false),
      compMakeup (utf8 ("Makeup"), -12.0, 24.0, 0.1, " dB", 0.0, 1, false),
      autoMakeupToggle ("Automatisch"),
      deEsserModeControl ("Modus", &deEsserModeCombo),
      compStyleControl ("Klangcharakter", &compStyleCombo),
      autoMakeupControl ("Makeup", &autoMakeupToggle),
      levelerTarget (utf8 ("Zielpegel"), -40.0, -6.0, 0.5, " dB", 0.0, 1, false),
      levelerMaxGain (utf8 ("Max. Korrektur"), 0.0, 18.0, 0.5, " dB", 0.0, 1, false),
      limiterCeiling (utf8 ("Obergrenze"), -12.0, 0.0, 0.1, " dBFS", 0.0, 1, false),
      limiterRelease (utf8 ("Release"), 5.0, 1000.0, 1.0, " ms", 80.0, 0, false),
      limiterLookahead (utf8 ("Lookahead"), 0.1, 5.0, 0.1, " ms", 0.0, 1, false),
      gateMeter ({}, 1),
      deEsserMeter ({}, 1),
      compMeter ({}, 1),
      limiterMeter ({}, 1)
{
    // The cards are children of the scrolling content, and layoutContent places them.
    for (auto* card : { &gateCard, &deEsserCard, &compCard, &levelerCard, &limiterCard })
        content.addAndMakeVisible (card);

    // gate
    gateModeCombo.addItem ("Sprachaktivierung (hart)", 1);
    gateModeCombo.addItem ("Sanfter Expander", 2);
    // The mode box takes a 210 px slot against the knobs' 84 px, and the knobs go into the card in
    // the order listed.
    gateCard.addItem (&gateModeControl, 210);
    for (auto* knob : { &gateThreshold, &gateRange, &gateHold, &gateRelease, &gateMinOpen, &gateLookahead, &gateAttack,
                        &gateRatio, &gateHysteresis })
        gateCard.addItem (knob, 84);
    gateThreshold.slider.setTooltip (utf8 ("Aktivierungsschwelle: erst darüber geht das Mikro auf"));
    gateMinOpen.slider.setTooltip (
        utf8 ("So lange muss der Pegel über der Schwelle liegen – kurze Tastatur-/Mausklicks werden ignoriert"));
    gateLookahead.slider.setTooltip (
        utf8 ("Verzögert das Signal minimal, damit Wortanfänge trotz Klickfilter nicht abgeschnitten werden"));
    gateHold.slider.setTooltip ("So lange bleibt das Mikro nach dem letzten Wort offen");
    // The gate mode is bound through the two static functions rather than a single field, because
    // choosing a mode also rewrites the gate's depth.
    bindings.bindCombo (gateModeCombo, gateModeIndex, setGateMode);
    bindings.bindSlider (gateMinOpen.slider, [] (ChainParams& p) -> float& { return p.gate.minOpenMs; });
    bindings.bindSlider (gateLookahead.slider, [] (ChainParams& p) -> float& { return p.gate.lookaheadMs; });
    gateCard.setSideComponent (&gateMeter, 40);
    bindings.bindToggle (gateCard.enableToggle, [] (ChainParams& p) -> bool& { return p.gate.enabled; });
    bindings.bindSlider (gateThreshold.slider, [] (ChainParams& p) -> float& { return p.gate.thresholdDb; });
    bindings.bindSlider (gateRatio.slider, [] (ChainParams& p) -> float& { return p.gate.ratio; });
    bindings.bindSlider (gateRange.slider, [] (ChainParams& p) -> float& { return p.gate.rangeDb; });
    bindings.bindSlider (gateAttack.slider, [] (ChainParams& p) -> float& { return p.gate.attackMs; });
    bindings.bindSlider (gateHold.slider, [] (ChainParams& p) -> float& { return p.gate.holdMs; });
    bindings.bindSlider (gateRelease.slider, [] (ChainParams& p) -> float& { return p.gate.releaseMs; });
    bindings.bindSlider (gateHysteresis.slider, [] (ChainParams& p) -> float& { return p.gate.hysteresisDb; });

    // de-esser
    deEsserModeCombo.addItem ("Frequenzselektiv", 1);
    deEsserModeCombo.addItem ("Breitband", 2);
    deEsserCard.addItem (&deEsserModeControl, 170);
    for (auto* knob : { &deEsserFreq, &deEsserThreshold, &deEsserIntensity })
        deEsserCard.addItem (knob, 84);
    deEsserCard.setSideComponent (&deEsserMeter, 40);
    bindings.bindToggle (deEsserCard.enableToggle, [] (ChainParams& p) -> bool& { return p.deEsser.enabled; });
    // The de-esser mode is stored exactly as the value the binding passes, with no mapping, unlike
    // the gate mode.
    bindings.bindCombo (deEsserModeCombo,
                        [] (const ChainParams& p) { return p.deEsser.mode; },
                        [] (ChainParams& p, int index) { p.deEsser.mode = index; });
    bindings.bindSlider (deEsserFreq.slider, [] (ChainParams& p) -> float& { return p.deEsser.freq; });
    bindings.bindSlider (deEsserThreshold.slider, [] (ChainParams& p) -> float& { return p.deEsser.thresholdDb; });
    bindings.bindSlider (deEsserIntensity.slider, [] (ChainParams& p) -> float& { return p.deEsser.maxReductionDb; });

    // compressor
    compStyleCombo.addItemList ({ "Transparent", "Broadcast", "Vocal", "Schnell (FET-Stil)", "Weich (Opto-Stil)",
                                  "Vintage-Charakter" },
                                1);
    compCard.addItem (&compStyleControl, 190);
    for (auto* knob : { &compThreshold, &compRatio, &compAttack, &compRelease, &compKnee, &compMakeup })
        compCard.addItem (knob, 84);
    // The compressor card carries its meter among the items and uses its 230 px side slot for the
    // curve view, since its side is already taken.
    compCard.addItem (&autoMakeupControl, 130);
    compCard.addItem (&compMeter, 40);
    compCard.setSideComponent (&curveView, 230);
    bindings.bindToggle (compCard.enableToggle, [] (ChainParams& p) -> bool& { return p.comp.enabled; });
    bindings.bindCombo (compStyleCombo,
                        [] (const ChainParams& p) { return p.comp.style; },
                        [] (ChainParams& p, int index) { p.comp.style = index; });
    bindings.bindSlider (compThreshold.slider, [] (ChainParams& p) -> float& { return p.comp.thresholdDb; });
    bindings.bindSlider (compRatio.slider, [] (ChainParams& p) -> float& { return p.comp.ratio; });
    bindings.bindSlider (compAttack.slider, [] (ChainParams& p) -> float& { return p.comp.attackMs; });
    bindings.bindSlider (compRelease.slider, [] (ChainParams& p) -> float& { return p.comp.releaseMs; });
    bindings.bindSlider (compKnee.slider, [] (ChainParams& p) -> float& { return p.comp.kneeDb; });
    bindings.bindSlider (compMakeup.slider, [] (ChainParams& p) -> float& { return p.comp.makeupDb; });
    bindings.bindToggle (autoMakeupToggle, [] (ChainParams& p) -> bool& { return p.comp.autoMakeup; });

    // leveler
    levelerCard.addItem (&levelerTarget, 84);
    levelerCard.addItem (&levelerMaxGain, 110);
    bindings.bindToggle (levelerCard.enableToggle, [] (ChainParams& p) -> bool& { return p.leveler.enabled; });
    bindings.bindSlider (levelerTarget.slider, [] (ChainParams& p) -> float& { return p.leveler.targetDb; });
    bindings.bindSlider (levelerMaxGain.slider, [] (ChainParams& p) -> float& { return p.leveler.maxGainDb; });

    // limiter
    for (auto* knob : { &limiterCeiling, &limiterRelease, &limiterLookahead })
        limiterCard.addItem (knob, 84);
    limiterCard.setSideComponent (&limiterMeter, 40);
    bindings.bindToggle (limiterCard.enableToggle, [] (ChainParams& p) -> bool& { return p.limiter.enabled; });
    bindings.bindSlider (limiterCeiling.slider, [] (ChainParams& p) -> float& { return p.limiter.ceilingDb; });
    bindings.bindSlider (limiterRelease.slider, [] (ChainParams& p) -> float& { return p.limiter.releaseMs; });
    bindings.bindSlider (limiterLookahead.slider, [] (ChainParams& p) -> float& { return p.limiter.lookaheadMs; });

    // syncAll runs last, after every binding is in place, so each control shows the current
    // params.
    bindings.syncAll();
}

int DynamicsPage::gateModeIndex (const ChainParams& params)
{
    // Mode 1 is the hard voice activation and shows as index 0. Every other mode value shows as
    // the soft expander, index 1.
    return params.gate.mode == 1 ? 0 : 1;
}

void DynamicsPage::setGateMode (ChainParams& params, int index)
{
    // Hard mode stores mode 1 with the full 90 dB depth. Soft mode stores mode 0 and caps the
    // depth at 18 dB, so switching from hard turns 90 into 18, while a soft depth of 12 stays 12.
    if (index == 0)
    {
        params.gate.mode = 1;
        params.gate.rangeDb = 90.0f;
    }
    else
    {
        params.gate.mode = 0;
        params.gate.rangeDb = std::min (params.gate.rangeDb, 18.0f);
    }
}

// Places the input on the compressor curve. It takes the input RMS in dB (10·log10 of its square,
// floored at 1e-9, which is -90 dB), adds the input gain, then adds 3 dB. An RMS of 0.1 with +6 dB
// gain gives -20 + 6 + 3 = -11 dB.
float DynamicsPage::curveLevelDb (float inputRms, float outputRms, const ChainParams& effective)
{
    // When the output is silent the curve gets the -90 floor. That covers an output RMS that is
    // zero, negative or NaN (the negated comparison catches NaN) and one at or below -90 dBFS.
    if (! (outputRms > 0.0f) || std::max (20.0f * std::log10 (outputRms), -120.0f) <= -90.0f)
        return -90.0f;
    // the compressor's RMS detector reads 3 dB above the plain RMS
    return 10.0f * std::log10 (std::max (inputRms * inputRms, 1.0e-9f)) + effective.input.gainDb + 3.0f;
}

void DynamicsPage::tick()
{
    // With no engine there are no meters to read, so the meters and the curve keep their last
    // display.
    if (appState->engine == nullptr)
        return;

    auto& meters = appState->engine->meters();
    // The meter atomics are only loaded here, not reset, so each tick shows the engine's latest
    // published values.
    gateMeter.setReduction (meters.gateGainDb.load());
    deEsserMeter.setReduction (meters.deEsserReductionDb.load());
    // the compressor publishes its reduction as a positive number of dB
    compMeter.setReduction (-meters.compReductionDb.load());
    limiterMeter.setReduction (meters.limiterGainDb.load());

    // The curve's settings are copied from effectiveParams on every tick, so parameter changes
    // reach the curve without a separate refresh.
    const auto effective = appState->effectiveParams();
    curveView.params = effective.comp;
    curveView.levelDb = curveLevelDb (meters.inputRms.load(), meters.outputRms.load(), effective);
    curveView.repaint();
}

int DynamicsPage::layoutContent (int width)
{
    // one column at any width: the compressor's row of knobs and its curve need it
    return layoutSectionGrid ({ &compCard, &gateCard, &deEsserCard, &limiterCard, &levelerCard }, width, 20, 1);
}

} // namespace tvp::ui
