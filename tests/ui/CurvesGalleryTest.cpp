/*
 * Renders the spectrum, EQ curve, compressor curve and waveform widgets together in one fixed
 * layout, fed with a synthetic voice, and saves the result as a screenshot. The test first fills a
 * SpectrumAnalyser with raw and processed spectra and boosts one EQ band in the app state. It then
 * builds the Gallery, whose constructor sets each widget's display state and whose resized places
 * them. The snapshot is written to the test output directory, read back to check its size, and
 * probed for the colours the landmarks should show.
 */
#include "engine/params/FactoryPresets.h"
#include "ui/CompCurveView.h"
#include "ui/EqCurveEditor.h"
#include "ui/SpectrumView.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/WaveformView.h"
#include "PixelProbes.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace tvp::ui
{
namespace
{
using namespace test;

// A voiced sound: harmonics of `pitch` falling by 6 dB an octave, over faint noise.
std::vector<float> voiced (double pitch, float level, float noise, int length, double rate = 48000.0)
{
    // The fixed seed makes the noise, and so the screenshot, the same on every run.
    std::mt19937 random (7);
    std::normal_distribution<float> gauss (0.0f, noise);
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        // Harmonics stop below 8 kHz: at a pitch of 140 Hz, h runs from 1 to 57 (57 × 140 = 7980).
        // Dividing by h halves each harmonic's amplitude per octave, which is the 6 dB fall.
        for (int h = 1; h * pitch < 8000.0; ++h)
            v += std::sin (2.0 * std::numbers::pi * h * pitch * i / rate) / h;
        // Only the harmonic sum is scaled by `level`; the Gaussian noise is added at its own
        // standard deviation.
        s[(size_t) i] = level * (float) v + gauss (random);
    }
    return s;
}

// Syllables of that sound with pauses, as a take of `seconds`.
std::vector<float> take (double seconds, float level)
{
    // At 48 kHz, a 6 s take is 288000 samples.
    const int n = (int) (seconds * 48000.0);
    auto s = voiced (140.0, level, 0.004f, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / 48000.0;
        // The rectified 1.3 Hz sine is zero over each negative half, which makes the pauses
        // between syllables. The second factor swings between 0.2 and 1.0, so the syllables vary
        // in loudness.
        s[(size_t) i] *= (float) std::max (0.0, std::sin (2.0 * std::numbers::pi * 1.3 * t)) * (0.6 + 0.4 * std::sin (t * 0.9));
    }
    return s;
}

// Every widget of this family in a typical state, as the pages show them.
struct Gallery : juce::Component
{
    SpectrumView spectrum;
    EqCurveEditor eq;
    CompCurveView comp, compOff;
    WaveformView waveform;

    Gallery (AppState& state, SpectrumAnalyser& analyser) : eq (state, &analyser)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> { &spectrum, &eq, &comp, &compOff, &waveform })
            addAndMakeVisible (c);
        spectrum.analyser = &analyser;
        spectrum.showRaw = true;
        eq.selectedBand = 3;
        comp.levelDb = -16.0f;
        compOff.params.enabled = false;
        compOff.params.thresholdDb = -36.0f;
        compOff.params.ratio = 8.0f;
        compOff.params.kneeDb = 0.0f;
        compOff.params.autoMakeup = true;
        compOff.levelDb = 3.0f;   // above 0 dB: on the right edge

        // The copy is saturated with tanh and scaled by 0.7, so the second track never exceeds 0.7
        // and looks denser than the first.
        auto a = take (6.0, 0.25f), b = a;
        for (auto& v : b)
            v = std::tanh (2.5f * v) * 0.7f;
        waveform.setTracks (a, b);
        waveform.selectionStart = 0.3;
        waveform.selectionEnd = 0.52;
        waveform.playPosition = 0.42;
        // The size leaves a 20-pixel margin around the widget bounds set in resized: the waveform
        // ends at 820 of 840.
        setSize (1320, 840);
    }

    // Fills with the card colour, so the spaces between widgets match the pages' backgrounds.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (Palette::card)); }

    void resized() override
    {
        spectrum.setBounds (20, 20, 1280, 220);
        eq.setBounds (20, 260, 840, 300);
        comp.setBounds (880, 260, 200, 300);
        compOff.setBounds (1100, 260, 200, 300);
        waveform.setBounds (20, 580, 1280, 240);
    }
};

TEST_F (UiState, CurvesGalleryShowsEveryWidgetInATypicalState)
{
    // spectra of a voice: the original with room noise, the processed one cleaner
    SpectrumAnalyser analyser;
    analyser.update (*engine);
    // Both spectra are fed several frames, rather than one, before the snapshot is taken.
    for (int i = 0; i < 8; ++i)
    {
        // The raw voice is quieter and ten times noisier than the processed one, so the two curves
        // separate visibly.
        analyser.analyse (voiced (140.0, 0.08f, 0.01f, SpectrumAnalyser::size), analyser.raw);
        analyser.analyse (voiced (140.0, 0.12f, 0.001f, SpectrumAnalyser::size), analyser.processed);
    }

    state->updateParams ([] (ChainParams& p)
    {
        // Starts from the default EQ, then boosts band 3, the band the Gallery selects, by 4.5 dB
        // at 2.5 kHz.
        p.eq = defaultParamsWithEq().eq;
        p.eq.bands[3] = { .enabled = true, .type = 0, .freq = 2500.0f, .gainDb = 4.5f, .q = 1.2f };
        p.eq.bands[8].enabled = false;
    });

    StudioLookAndFeel lf;
    Gallery gallery (*state, analyser);
    gallery.setLookAndFeel (&lf);
    // A scale of 1.0 keeps snapshot pixels equal to component coordinates, which the probe
    // rectangles below rely on.
    const auto shot = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);

    ASSERT_TRUE (writeScreenshot (shot, "widgets-curves.png"));
    const auto file = juce::File (TVP_TEST_OUTPUT_DIR).getChildFile ("widgets-curves.png");
    // Reading the file back confirms it decodes to an image of the same size as the snapshot.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getBounds(), shot.getBounds());

    // a few landmarks: the processed spectrum, the response curve, the dot, both tracks
    auto has = [&] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        // Passes when the pixel in `area` whose colour is nearest to `colour` lies within
        // `tolerance` of it.
        return colourDistance (nearestPixelIn (shot, area, colour), colour) <= tolerance;
    };
    // The spectrum area lies inside the spectrum bounds (20..240 vertically). The wider tolerance
    // allows for a blended accent curve.
    EXPECT_TRUE (has ({ 56, 30, 1208, 180 }, juce::Colour (Palette::accent), 30));
    EXPECT_TRUE (has ({ 56, 272, 768, 250 }, juce::Colour (Palette::accent), 10));
    // Searches the whole first compressor view for the white level dot.
    EXPECT_TRUE (has ({ 880, 260, 200, 300 }, juce::Colours::white, 10));
    // The upper part of the waveform view must hold the exact muted colour, and the lower part the
    // exact accent, so the two tracks are drawn in those colours.
    EXPECT_TRUE (has ({ 28, 590, 1264, 100 }, juce::Colour (Palette::muted), 0));
    EXPECT_TRUE (has ({ 28, 700, 1264, 110 }, juce::Colour (Palette::accent), 0));

    // Detaches the look and feel, so the gallery holds no pointer to `lf`.
    gallery.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
