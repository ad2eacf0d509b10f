#pragma once

#include "ui/SpectrumAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tvp::ui
{

// The axes every spectrum and curve plot shares: 20 Hz .. 20 kHz logarithmically
// across, levels linearly from maxDb at the top to minDb at the bottom.
float frequencyToX (double hz, juce::Rectangle<float> plot) noexcept;
// 20 Hz on a plot without width.
double xToFrequency (float x, juce::Rectangle<float> plot) noexcept;
float levelToY (float db, juce::Rectangle<float> plot, float minDb, float maxDb) noexcept;

// Frequency lines 50 Hz .. 10 kHz and level lines minDb .. maxDb every stepDb, with
// their labels below and left of the plot.
void drawSpectrumGrid (juce::Graphics&, juce::Rectangle<float> plot, float minDb, float maxDb, float stepDb);

// The outline of a dB spectrum, one point every 2 px, each the loudest bin under its
// column (bin 0 left out). Empty for an empty spectrum or a plot without area.
juce::Path makeSpectrumCurvePath (const std::vector<float>& spectrumDb, double binHz,
                                  juce::Rectangle<float> plot, float minDb, float maxDb);

// Strokes that outline in `colour`; with `fill` a fading area below it first.
void drawSpectrumCurve (juce::Graphics&, const std::vector<float>& spectrumDb, double binHz,
                        juce::Rectangle<float> plot, float minDb, float maxDb,
                        juce::Colour colour, bool fill);

// A page's analyser drawn over the grid: the processed spectrum filled, the original
// one as a grey line when wanted.
class SpectrumView : public juce::Component
{
public:
    SpectrumView() = default;

    void paint (juce::Graphics&) override;

    bool showRaw = false;
    SpectrumAnalyser* analyser = nullptr;   // not owned

private:
    JUCE_DECLARE_NON_COPYABLE (SpectrumView)
};

} // namespace tvp::ui
