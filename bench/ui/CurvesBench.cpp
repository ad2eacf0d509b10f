// The drawing a visible page repeats on every 33 ms tick: one update of the spectrum
// analyser, and one paint of the spectrum view and of the EQ curve editor at the main
// window's width of 1320 px into an image. The analyser reads speech-like scope
// samples of a virtual microphone; the settings live in a temporary home.
#include "app/AppState.h"
#include "engine/audio/AudioEngine.h"
#include "engine/params/FactoryPresets.h"
#include "platform/TempDir.h"
#include "support/TestAudioDeviceType.h"
#include "tests/engine/TestSignals.h"
#include "ui/EqCurveEditor.h"
#include "ui/SpectrumView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
using namespace tvp;

// An engine whose scope rings hold speech, with an AppState over it.
struct Rig
{
    test::TempDir home;
    test::ScopedEnv homeVar { "HOME", home.path().string() };
    test::ScopedEnv configVar { "XDG_CONFIG_HOME", (home.path() / "config").string() };
    std::shared_ptr<test::TestDeviceWorld> world = std::make_shared<test::TestDeviceWorld>();
    std::vector<float> speech = test::speechLikeSignal (48000.0, 2.0, 1.5, 0.5f, 0.01f);
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AppState> state;

    Rig()
    {
        auto& mic = world->addDevice ({ .name = "Mic", .numInputChannels = 2 });
        mic.setInputGenerator ([this] (int, std::int64_t frame) { return speech[(size_t) (frame % (std::int64_t) speech.size())]; });
        engine = std::make_unique<AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m); });
        engine->stopTimer();
        state = std::make_unique<AppState> (engine.get());
        state->updateParams ([] (ChainParams& p) { p.eq = defaultParamsWithEq().eq; });
        ok = engine->openInput ("Mic").isEmpty() && mic.step (40) > 0;
    }
    ~Rig() { engine->openInput (""); }

    bool ok = false;
};

void spectrumAnalyserUpdate (benchmark::State& bench)
{
    Rig rig;
    if (! rig.ok)
        return bench.SkipWithError ("the virtual microphone did not run");
    ui::SpectrumAnalyser analyser;
    analyser.update (*rig.engine);
    for (auto _ : bench)
    {
        analyser.update (*rig.engine);
        benchmark::DoNotOptimize (analyser.processed.data());
    }
}

template <typename Setup>
void paintInto (benchmark::State& bench, juce::Component& component, Setup&& setup)
{
    component.setSize (1320, 300);
    setup();
    juce::Image image (juce::Image::ARGB, 1320, 300, true);
    for (auto _ : bench)
    {
        juce::Graphics g (image);
        component.paint (g);
    }
}

void spectrumViewPaint (benchmark::State& bench)
{
    Rig rig;
    ui::SpectrumAnalyser analyser;
    for (int i = 0; i < 4; ++i)
        analyser.update (*rig.engine);
    ui::SpectrumView view;
    paintInto (bench, view, [&] { view.analyser = &analyser; view.showRaw = true; });
}

void eqCurveEditorPaint (benchmark::State& bench)
{
    Rig rig;
    ui::SpectrumAnalyser analyser;
    for (int i = 0; i < 4; ++i)
        analyser.update (*rig.engine);
    ui::EqCurveEditor editor (*rig.state, &analyser);
    paintInto (bench, editor, [&] { editor.showSpectrum = true; editor.selectedBand = 2; });
}

BENCHMARK (spectrumAnalyserUpdate)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectrumViewPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (eqCurveEditorPaint)->Unit (benchmark::kMicrosecond);

} // namespace
