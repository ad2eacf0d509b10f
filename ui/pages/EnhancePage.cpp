/*
 * Builds and runs the noise-and-tone page. The constructor fills the cards, bindings and
 * callbacks, syncs the bound controls and then calls refresh. The hum toggle, mains frequency,
 * enhancer and saturation controls go through the generic bindings. The noise level buttons,
 * engine combo and harmonics knob write through static Mutator factories passed to
 * appState->updateParams, and refresh sets them back from the params. noiseStatus turns level,
 * engine choice and input sample rate into the explanatory text and its colour. tick feeds the
 * reduction meter and the spectrum from the running engine.
 */
#include "ui/pages/EnhancePage.h"

#include "engine/audio/AudioEngine.h"
#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
// Several labels hold non-ASCII characters, so every such literal goes through fromUTF8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Returns the same label so styling can be chained inside addAndMakeVisible or setColour calls.
juce::Label& styleText (juce::Label& label)
{
    label.setFont (makeFont (13.0f, false));
    label.setJustificationType (juce::Justification::topLeft);
    // A scale of 1.0 keeps the text from being squeezed horizontally when it is too long for its
    // box.
    label.setMinimumHorizontalScale (1.0f);
    label.setBorderSize ({});   // the text lines up with the card's title
    return label;
}
} // namespace

EnhancePage::EnhancePage (AppState& state)
    : Page (state),
      noiseCard (utf8 ("Rauschunterdrückung"),
                 utf8 ("Entfernt Lüfter, Rauschen und Umgebungsgeräusche – lokal und in Echtzeit, ohne Cloud."), false),
      humCard ("Brummfilter",
               utf8 ("Entfernt elektrisches Brummen (50 Hz in Europa, 60 Hz in Nordamerika) samt Oberwellen."), true),
      enhancerCard ("Studio-Enhancer",
                    utf8 ("Präsenz, Wärme, Bass, Brillanz, Obertöne und sanfte Sättigung – sparsam eingesetzt am "
                          "wirkungsvollsten."),
                    true),
      statusCard ("Status der Sprachfunktionen", {}, false),
      reductionMeter ("Absenkung", 1),
      mainsControl ("Netzfrequenz", &mainsCombo),
      saturationControl (utf8 ("Sättigungsart"), &saturationCombo),
      harmonicsKnob ("Oberwellen", 1.0, 6.0, 1.0, {}, 0.0, 0, false),
      presenceKnob (utf8 ("Präsenz"), -12.0, 12.0, 0.1, " dB", 0.0, 1, false),
      warmthKnob (utf8 ("Wärme"), -12.0, 12.0, 0.1, " dB", 0.0, 1, false),
      bassKnob ("Bass", -12.0, 12.0, 0.1, " dB", 0.0, 1, false),
      airKnob ("Brillanz", -12.0, 12.0, 0.1, " dB", 0.0, 1, false),
      exciterKnob ("Exciter", 0.0, 1.0, 0.01, {}, 0.0, 2, false),
      saturationKnob (utf8 ("Sättigung"), 0.0, 1.0, 0.01, {}, 0.0, 2, false)
{
    for (auto* c : std::initializer_list<juce::Component*> { &noiseCard, &humCard, &enhancerCard, &statusCard, &spectrumView })
        content.addAndMakeVisible (c);

    // noise suppression: its children are placed by the page, not flowed by the card
    const char* levels[] { "Aus", "Leicht", "Ausgeglichen", "Stark" };
    // Button index i is the noise level it selects: 0 is off and 3 is the strongest.
    for (int i = 0; i < 4; ++i)
    {
        auto* button = levelButtons.add (new juce::TextButton (levels[i]));
        button->setClickingTogglesState (false);   // refresh shows the effective level
        // Clicking only requests the level; refresh then lights the button of the effective level.
        button->onClick = [this, i] { noiseLevelClicked (i); };
        noiseCard.addAndMakeVisible (button);
    }
    // Id 1 maps to engine 1 in setNoiseEngine, and id 2 to engine 0.
    engineCombo.addItem (utf8 ("KI (RNNoise) – beste Wirkung gegen Tastatur & Hintergrund"), 1);
    engineCombo.addItem (utf8 ("Klassisch (DSP) – geringere Latenz"), 2);
    engineCombo.onChange = [this] { noiseEngineChosen(); };
    noiseCard.addAndMakeVisible (styleText (noiseText));
    noiseCard.addAndMakeVisible (reductionMeter);
    noiseCard.addAndMakeVisible (engineCombo);

    // hum filter
    mainsCombo.addItem ("50 Hz (Europa)", 1);
    mainsCombo.addItem ("60 Hz (Nordamerika)", 2);
    humCard.addItem (&mainsControl, 190);
    humCard.addItem (&harmonicsKnob, 84);

    // enhancer
    for (auto* knob : { &presenceKnob, &warmthKnob, &bassKnob, &airKnob, &exciterKnob, &saturationKnob })
        enhancerCard.addItem (knob, 84);
    saturationCombo.addItem (utf8 ("Röhre (warm)"), 1);
    saturationCombo.addItem ("Band (weich)", 2);
    enhancerCard.addItem (&saturationControl, 150);

    styleText (statusText).setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    statusText.setText (statusLines(), juce::dontSendNotification);
    statusCard.addAndMakeVisible (statusText);

    // The view draws from this page's analyser, which tick updates.
    spectrumView.analyser = &analyser;
    spectrumView.showRaw = true;

    bindings.bindToggle (humCard.enableToggle, [] (ChainParams& p) -> bool& { return p.hum.enabled; });
    // The getter splits at 55 Hz, so a stored 50 Hz shows index 0 and 60 Hz shows index 1. The
    // setter only ever writes 50 or 60.
    bindings.bindCombo (mainsCombo,
                        [] (const ChainParams& p) { return p.hum.baseFreq >= 55.0f ? 1 : 0; },
                        [] (ChainParams& p, int index) { p.hum.baseFreq = index == 1 ? 60.0f : 50.0f; });
    // Harmonics goes through updateParams instead of a slider binding. The setHumHarmonics mutator
    // truncates the value to an int.
    harmonicsKnob.slider.onValueChange = [this] { humHarmonicsChanged(); };
    bindings.bindToggle (enhancerCard.enableToggle, [] (ChainParams& p) -> bool& { return p.enhancer.enabled; });
    bindings.bindSlider (presenceKnob.slider, [] (ChainParams& p) -> float& { return p.enhancer.presenceDb; });
    bindings.bindSlider (warmthKnob.slider, [] (ChainParams& p) -> float& { return p.enhancer.warmthDb; });
    bindings.bindSlider (bassKnob.slider, [] (ChainParams& p) -> float& { return p.enhancer.bassDb; });
    bindings.bindSlider (airKnob.slider, [] (ChainParams& p) -> float& { return p.enhancer.airDb; });
    bindings.bindSlider (exciterKnob.slider, [] (ChainParams& p) -> float& { return p.enhancer.exciter; });
    bindings.bindSlider (saturationKnob.slider, [] (ChainParams& p) -> float& { return p.enhancer.saturation; });
    bindings.bindCombo (saturationCombo,
                        [] (const ChainParams& p) { return p.enhancer.satType; },
                        [] (ChainParams& p, int index) { p.enhancer.satType = index; });

    // syncAll only covers the bound controls. The noise buttons, engine combo, text and harmonics
    // knob get their state from refresh.
    bindings.syncAll();
    refresh();
}

juce::String EnhancePage::statusLines()
{
    return utf8 ("Verfügbar (lokal, Echtzeit, ohne Cloud):  KI-Rauschunterdrückung RNNoise (neuronales Netz von Xiph.Org) "
                 "mit Sprach-Isolation, klassischer Wiener-Filter, Sprachaktivierung mit Klickfilter (Kompressor & Dynamik), "
                 "Auto-Pegel, Brummfilter.\n"
                 "Tipp für maximale Ruhe:  KI · Stark + Sprachaktivierung. Zwischen deinen Sätzen ist das Mikro dann komplett "
                 "stumm; während du sprichst, entfernt die KI Tastatur und Hintergrund.\n"
                 "Die KI arbeitet nur mit 48 kHz – bei anderen Abtastraten wird automatisch der klassische Filter verwendet.\n"
                 "Geplant:  Raumhall-Reduktion und Echounterdrückung (WebRTC AEC3).");
}

// The mutator factories are static and capture the value, so they can be built and applied without
// a page.
EnhancePage::Mutator EnhancePage::setNoiseLevel (int level)
{
    return [level] (ChainParams& p) { p.noise.level = level; };
}

EnhancePage::Mutator EnhancePage::setNoiseEngine (int id)
{
    // Any id other than 1, including 0 for "nothing selected", stores engine 0.
    return [id] (ChainParams& p) { p.noise.engine = id == 1 ? 1 : 0; };
}

EnhancePage::Mutator EnhancePage::setHumHarmonics (double value)
{
    // The cast truncates, so 3.7 would store 3. The knob's step of 1.0 normally gives whole
    // numbers.
    return [value] (ChainParams& p) { p.hum.harmonics = static_cast<int> (value); };
}

void EnhancePage::noiseLevelClicked (int level)
{
    appState->updateParams (setNoiseLevel (level));
}

void EnhancePage::noiseEngineChosen()
{
    const int id = engineCombo.getSelectedId();
    // ComboBox::getSelectedId returns 0 when no item is selected, and that case changes nothing.
    if (id >= 1)
        appState->updateParams (setNoiseEngine (id));
}

void EnhancePage::humHarmonicsChanged()
{
    appState->updateParams (setHumHarmonics (harmonicsKnob.slider.getValue()));
}

// The 1 Hz tolerance accepts only about 48000 Hz. A rate of 44100 with the network chosen gives
// fellBack, the warning colour and the hint prefix. So does a rate of 0 with no engine.
EnhancePage::NoiseStatus EnhancePage::noiseStatus (int level, bool rnnoiseChosen, double inputSampleRate)
{
    // the network runs at 48 kHz only; the classic filter takes over at any other rate
    const bool rnnoiseRuns = rnnoiseChosen && std::fabs (inputSampleRate - 48000.0) < 1.0;
    const bool fellBack = rnnoiseChosen && ! rnnoiseRuns;
    // The warning colour marks the strongest level or a fallback, even at a level that shows the
    // plain text.
    const auto colour = level == 3 || fellBack ? Palette::warning : Palette::textDim;

    // Off is decided before the engine, so the off text never carries the fallback hint, although
    // its colour can still be the warning one.
    if (level <= 0)
        return { utf8 ("Aus: keine Rauschunterdrückung, keine zusätzliche Latenz."), colour };

    if (rnnoiseRuns)
    {
        switch (level)
        {
            case 1:
                return { utf8 ("KI · Leicht: entfernt Geräusche, lässt etwas Raumklang drin. Zusätzliche Latenz ca. 20 ms."),
                         colour };
            case 2:
                return { utf8 ("KI · Ausgeglichen: entfernt Tastatur, Lüfter und Hintergrund; Pausen ohne Sprache werden "
                               "zusätzlich um 30 dB abgesenkt. Zusätzliche Latenz ca. 20 ms."),
                         colour };
            // Level 3 and any higher value take this branch.
            default:
                return { utf8 ("KI · Stark: maximale Unterdrückung – KI + klassischer Filter, Pausen komplett stumm. Kann "
                               "sehr leise Silben und Atmer dämpfen. Zusätzliche Latenz ca. 31 ms."),
                         colour };
        }
    }

    // Every non-off level other than 3 shares the same classic text.
    auto text = level == 3 ? utf8 ("Klassisch · Stark: bis -42 dB, kann die Stimme leicht \"wässrig\" klingen lassen.")
                           : utf8 ("Klassisch: zusätzliche Latenz ca. 10,7 ms.");
    if (fellBack)
        text = utf8 ("Hinweis: Das Mikrofon läuft nicht mit 48 kHz – die KI ist nicht verfügbar, es wird der klassische "
                     "Filter verwendet (Einstellungen > Abtastrate 48000 Hz). ")
             + text;
    return { text, colour };
}

void EnhancePage::refresh()
{
    // The buttons and the text follow the effective params. The engine combo and harmonics knob
    // show appState->params, which can differ from them.
    const auto effective = appState->effectiveParams();
    const int level = effective.noise.level;
    // With no engine the rate is 0, which noiseStatus treats as not 48 kHz.
    const double rate = appState->engine != nullptr ? appState->engine->getInputSampleRate() : 0.0;

    // Only the button whose index equals the level is lit. A level outside 0..3 lights none.
    for (int i = 0; i < levelButtons.size(); ++i)
        levelButtons[i]->setToggleState (i == level, juce::dontSendNotification);

    // dontSendNotification keeps noiseEngineChosen from firing and writing the value back.
    engineCombo.setSelectedId (appState->params.noise.engine == 1 ? 1 : 2, juce::dontSendNotification);

    const auto status = noiseStatus (level, effective.noise.engine == 1, rate);
    noiseText.setText (status.text, juce::dontSendNotification);
    noiseText.setColour (juce::Label::textColourId, juce::Colour (status.colour));

    // Without dontSendNotification, this would trigger humHarmonicsChanged and another params
    // update.
    harmonicsKnob.slider.setValue (appState->params.hum.harmonics, juce::dontSendNotification);
}

void EnhancePage::tick()
{
    if (appState->engine == nullptr)
        return;
    // The meter value is read with an atomic load, because the engine side writes it.
    reductionMeter.setReduction (appState->engine->meters().noiseReductionDb.load());
    analyser.update (*appState->engine);
    spectrumView.repaint();
}

// The noise card has a fixed height of 260, and its children use card-local coordinates with a 16
// px inset. cut trims each height so nothing reaches below bottom = 248. For example, cut(top,
// 170) gives exactly 170, and cut(116, 36) gives 36. At width 800 the card is 760 wide, w = 728
// and f = 684. The engine combo gets min(664, 520) = 520, and the four buttons sit at x = 16, 164,
// 312 and 460, each 140 wide.
int EnhancePage::layoutContent (int width)
{
    constexpr int noiseHeight = 260, top = 78, bottomMargin = 12;
    noiseCard.setBounds (20, 20, width - 40, noiseHeight);

    const int w = std::max (0, noiseCard.getWidth() - 32);
    const int bottom = noiseHeight - bottomMargin;
    auto cut = [bottom] (int y, int h) { return std::max (0, std::min (h, bottom - y)); };

    reductionMeter.setBounds (16 + w - 44, top, 44, cut (top, 170));
    const int f = w - 44;   // what is left beside the meter

    engineCombo.setBounds (16, top, std::max (0, std::min (f - 20, 520)), cut (top, 30));

    int x = 16;
    for (auto* button : levelButtons)
    {
        // On narrow cards a button shrinks to the space left up to 16 + f, down to zero.
        const int bw = std::max (0, std::min (140, 16 + f - x));
        button->setBounds (x, 116, bw, cut (116, 36));
        // x is clamped so later buttons start no further right than the meter's column.
        x = std::min (x + bw + 8, 16 + std::max (f, 0));
    }

    noiseText.setBounds (16, 160, std::max (0, f - 20), cut (160, bottom - 160));

    // The hum and enhancer cards share a grid starting 16 px below the noise card. Its result is
    // where the status card begins.
    const int statusTop = layoutSectionGrid ({ &humCard, &enhancerCard }, width, noiseCard.getBottom() + 16);

    constexpr int statusHeight = 180;
    statusCard.setBounds (20, statusTop, width - 40, statusHeight);
    // The text sits 40 px under the card top with 12 px below it: 180 - 40 - 12 = 128 px.
    statusText.setBounds (16, 40, std::max (0, statusCard.getWidth() - 32), statusHeight - 40 - 12);

    spectrumView.setBounds (20, statusCard.getBottom() + 16, width - 40, 220);
    // The content height is the bottom of the spectrum plus a 20 px margin.
    return spectrumView.getBottom() + 20;
}

} // namespace tvp::ui
