// The drawing a visible page repeats on every 33 ms tick: one update of the spectrum
// analyser, and one paint of the spectrum view and of the EQ curve editor at the main
// window's width of 1320 px into an image. The analyser reads speech-like scope
// samples of a virtual microphone; the settings live in a temporary home.
#include "BenchRig.h"
#include "ui/EqCurveEditor.h"
#include "ui/SpectrumView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
using namespace tvp;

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
