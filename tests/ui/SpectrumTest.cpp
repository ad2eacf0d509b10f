/*
 * Tests the spectrum analyser, the grid and curve drawing functions, and SpectrumView. The
 * analyser builds its window and both spectra on the first update and reads the raw and processed
 * levels from the engine at the input rate, using 48 kHz when no input is open. Each bin rises to
 * a louder level at once and falls a quarter of the way per update. The drawing tests render into
 * images and probe pixels at positions computed from a logarithmic axis from 20 Hz to 20 kHz and a
 * linear dB axis.
 */
#include "ui/SpectrumView.h"
#include "ui/StudioLookAndFeel.h"
#include "PixelProbes.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tvp::ui
{
namespace
{
using namespace test;

constexpr int bins = SpectrumAnalyser::numBins;

// Fills exactly one analyser frame, starting at phase 0.
std::vector<float> sine (double hz, float amplitude, double rate = 48000.0)
{
    std::vector<float> s (SpectrumAnalyser::size);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / rate);
    return s;
}

int loudestBin (const std::vector<float>& spectrum)
{
    // The search starts at bin 1 so that the DC bin is never the peak. The offset from begin() is
    // the bin number.
    return (int) (std::max_element (spectrum.begin() + 1, spectrum.end()) - spectrum.begin());
}

// An analyser whose window exists: one update on an engine without an open input.
class Analysis : public UiState
{
protected:
    SpectrumAnalyser analyser;
    void SetUp() override
    {
        UiState::SetUp();
        // One update with no input open builds the window before a test calls analyse directly.
        analyser.update (*engine);
    }
};

//------------------------------------------------------------------------------
TEST_F (UiState, AnalyserBuildsItsSpectraOnTheFirstUpdateAndFallsBackTo48k)
{
    SpectrumAnalyser analyser;
    EXPECT_TRUE (analyser.window.empty());
    EXPECT_TRUE (analyser.raw.empty());
    EXPECT_TRUE (analyser.processed.empty());

    // No open input means a rate of 0, so the preset 12345 must be replaced by 48000.
    ASSERT_EQ (engine->getInputSampleRate(), 0.0) << "no input is open";
    analyser.sampleRate = 12345.0;
    analyser.update (*engine);
    EXPECT_EQ (analyser.sampleRate, 48000.0);
    ASSERT_EQ (analyser.window.size(), 4096u);
    // The three samples fit a raised-cosine window of period 4096: 0 at the start, 1 in the middle
    // and 0.5 a quarter of the way in.
    EXPECT_FLOAT_EQ (analyser.window[0], 0.0f);
    EXPECT_FLOAT_EQ (analyser.window[2048], 1.0f);
    EXPECT_NEAR (analyser.window[1024], 0.5f, 1e-6f);
    ASSERT_EQ (analyser.raw.size(), (size_t) bins);
    ASSERT_EQ (analyser.processed.size(), (size_t) bins);

    // silence reads -180 dB; from the starting -120 a quarter of the way per update
    EXPECT_FLOAT_EQ (analyser.raw[100], -135.0f);
    EXPECT_FLOAT_EQ (analyser.processed[2048], -135.0f);
    // After 80 more updates the remaining 45 dB has shrunk by 0.75 to the power 80, well under
    // 0.01.
    for (int i = 0; i < 80; ++i)
        analyser.update (*engine);
    EXPECT_NEAR (analyser.raw[500], -180.0f, 0.01f);
    EXPECT_NEAR (analyser.processed[1], -180.0f, 0.01f);
}

TEST_F (Analysis, ASineReadsItsLevelInItsBin)
{
    struct Case { const char* name; double hz; float amplitude; float expectedDb; float tolerance; };
    // 48000 / 4096 = 11.71875 Hz per bin. 1000 Hz falls near bin 85.3, between two bins, so its
    // peak may read up to 1.4 dB low.
    const double binHz = 48000.0 / 4096.0;
    const Case cases[] {
        { "full scale on bin 64", 64 * binHz, 1.0f, 0.0f, 0.01f },
        { "half scale on bin 300", 300 * binHz, 0.5f, -6.02f, 0.02f },
        { "full-scale 1 kHz between bins", 1000.0, 1.0f, -0.7f, 0.7f },
    };
    for (const auto& c : cases)
    {
        // Starts at -120 dB. A louder level is taken at once, so one call is enough to read the
        // peak.
        std::vector<float> spectrum (bins, -120.0f);
        analyser.analyse (sine (c.hz, c.amplitude), spectrum);
        const int peak = loudestBin (spectrum);
        EXPECT_NEAR (peak * binHz, c.hz, binHz) << c.name;
        EXPECT_NEAR (spectrum[(size_t) peak], c.expectedDb, c.tolerance) << c.name;
        // Three times the peak's bin must be below -100 dB, far down the window's skirts.
        EXPECT_LT (spectrum[(size_t) std::min (peak * 3, bins - 1)], -100.0f) << c.name << ": far from the tone";
    }
}

TEST_F (Analysis, ALevelRisesAtOnceAndFallsAQuarterOfTheWayPerUpdate)
{
    // 128 × 11.71875 = 1500 Hz.
    const double hz = 128 * 48000.0 / 4096.0;   // on bin 128
    std::vector<float> spectrum (bins, 0.0f);
    const auto quiet = sine (hz, 1.0e-5f);      // -100 dB
    // The level falls from 0 toward -100 a quarter per call: 0 - 25 = -25, then -25 - 75 / 4 =
    // -43.75, then -43.75 - 56.25 / 4 = -57.8125.
    const float expected[] { -25.0f, -43.75f, -57.8125f };
    for (float e : expected)
    {
        analyser.analyse (quiet, spectrum);
        EXPECT_NEAR (spectrum[128], e, 0.01f);
    }
    analyser.analyse (sine (hz, 1.0f), spectrum);
    EXPECT_NEAR (spectrum[128], 0.0f, 0.01f) << "a louder level is taken at once";
}

TEST_F (UiState, UpdateReadsTheRawAndTheProcessedRingAtTheInputRate)
{
    auto& mic = world->addDevice ({ .name = "Mic", .numInputChannels = 2, .sampleRates = { 44100.0 },
                                    .defaultSampleRate = 44100.0, .defaultBufferSize = 512 });
    mic.setInputGenerator ([] (int, std::int64_t frame)
    {
        return 0.5f * (float) std::sin (2.0 * std::numbers::pi * 3000.0 * (double) frame / 44100.0);
    });
    // Muting keeps the processed ring silent while the raw ring carries the tone.
    state->setMuted (true);   // the processed ring carries silence
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    ASSERT_EQ (engine->getInputSampleRate(), 44100.0);
    ASSERT_GT (mic.step (40), 0);

    SpectrumAnalyser analyser;
    analyser.update (*engine);
    EXPECT_EQ (analyser.sampleRate, 44100.0);
    const int peak = loudestBin (analyser.raw);
    EXPECT_NEAR (peak * 44100.0 / 4096.0, 3000.0, 44100.0 / 4096.0);
    // An amplitude of 0.5 is about -6 dB.
    EXPECT_NEAR (analyser.raw[(size_t) peak], -6.0f, 1.5f);
    // The silent processed spectrum fell from -120 toward -180 in one update, to -135.
    EXPECT_LT (analyser.processed[(size_t) peak], -120.0f);
    // An empty name closes the input again.
    engine->openInput ("");
}

//------------------------------------------------------------------------------
TEST (SpectrumGrid, LinesLieAtTheirFrequenciesAndLevels)
{
    const juce::Rectangle<float> plot (36, 10, 600, 180);
    const auto image = render (700, 230, [&] (juce::Graphics& g) { drawSpectrumGrid (g, plot, -90, 0, 15); });
    const auto vertical = withAlphaByte (Palette::outline, 0x99);

    for (double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        // On the log axis, 1000 Hz maps to 36 + 600 × log(50) / log(1000) ≈ 375.
        const int x = (int) (36 + 600 * std::log (hz / 20) / std::log (1000.0));
        // Each vertical line is one pixel wide in the outline colour at alpha 0x99, with
        // transparent columns on both sides.
        EXPECT_TRUE (colourNear (image.getPixelAt (x, 55), vertical, 2)) << hz;
        EXPECT_EQ (image.getPixelAt (x - 1, 55).getAlpha(), 0) << hz;
        EXPECT_EQ (image.getPixelAt (x + 1, 55).getAlpha(), 0) << hz;
        // Labels lie in the strip from row 191, just below the plot's bottom at row 190.
        const auto label = strongestPixel (image, { x - 20, 191, 40, 12 });
        EXPECT_GT (label.getAlpha(), 0x80) << hz << ": its label below the plot";
    }
    EXPECT_EQ (375, (int) (36 + 600 * std::log (50.0) / std::log (1000.0))) << "1 kHz about 340 px in";

    // -90 .. 0 every 15 dB: rows 190, 160, ..., 10; 0 dB brighter and opaque
    EXPECT_TRUE (colourNear (image.getPixelAt (60, 10), brighterBy (Palette::outline, 0.2), 2));
    // From -90 to 0 dB in 15 dB steps over 180 pixels gives 30 pixels per step. -45 dB lies on row
    // 100, and rows 99 and 101 stay empty.
    EXPECT_TRUE (colourNear (image.getPixelAt (60, 100), withAlphaByte (Palette::outline, 0x73), 2));
    EXPECT_TRUE (colourNear (image.getPixelAt (60, 190), withAlphaByte (Palette::outline, 0x73), 2));
    EXPECT_EQ (image.getPixelAt (60, 99).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (60, 101).getAlpha(), 0);
    EXPECT_GT (strongestPixel (image, { 2, 94, 30, 12 }).getAlpha(), 0x80) << "the -45 label left of the plot";
    EXPECT_TRUE (isBlank (image, { 0, 94, 2, 12 }));
}

TEST (SpectrumCurve, EachColumnShowsItsLoudestBinButNeverBinZero)
{
    std::vector<float> spectrum (bins, -90.0f);
    spectrum[0] = 0.0f;
    // 1500 × 11.71875 Hz ≈ 17.6 kHz, which the curve maps to about x 588.
    spectrum[1500] = 0.0f;   // 17.6 kHz, one of several bins under its column
    const juce::Rectangle<float> plot (0, 0, 600, 180);
    const auto image = render (600, 182, [&] (juce::Graphics& g)
    {
        drawSpectrumCurve (g, spectrum, 48000.0 / 4096.0, plot, -90, 0, juce::Colours::red, false);
    });

    const int x = (int) (600 * std::log (1500 * 48000.0 / 4096.0 / 20) / std::log (1000.0));
    EXPECT_GT (strongestPixel (image, { x - 3, 0, 6, 3 }).getAlpha(), 0) << "the narrow peak reaches the top";
    // The 0 dB in bin 0 must not raise the curve at the low end.
    EXPECT_TRUE (isBlank (image, { 0, 0, 20, 170 })) << "bin 0 does not lift the low end";
    EXPECT_GT (image.getPixelAt (300, 179).getAlpha(), 0x80) << "-90 dB lies on the bottom line";
}

TEST (SpectrumCurve, NothingToDrawGivesNoPath)
{
    const std::vector<float> full (bins, -30.0f);
    struct Case { const char* name; std::vector<float> spectrum; juce::Rectangle<float> plot; };
    const Case cases[] {
        { "empty spectrum", {}, { 0, 0, 300, 100 } },
        { "plot without width", full, { 36, 10, 0, 100 } },
        { "plot without height", full, { 36, 10, 300, 0 } },
        { "plot of size 0", full, { 36, 10, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // Each case must give an empty path and draw nothing, even with fill on.
        EXPECT_TRUE (makeSpectrumCurvePath (c.spectrum, 48000.0 / 4096.0, c.plot, -90, 0).isEmpty()) << c.name;
        const auto image = render (400, 120, [&] (juce::Graphics& g)
        {
            drawSpectrumCurve (g, c.spectrum, 48000.0 / 4096.0, c.plot, -90, 0, juce::Colours::red, true);
        });
        EXPECT_TRUE (isBlank (image, image.getBounds())) << c.name;
    }
}

//------------------------------------------------------------------------------
TEST (SpectrumViewPaint, BeforeTheFirstUpdateOnlyTheGridAndTheLegend)
{
    // An analyser that has not been updated has empty spectra, so the view must paint the same as
    // a view without an analyser.
    SpectrumAnalyser fresh;
    SpectrumView view, withoutAnalyser;
    view.analyser = &fresh;
    view.showRaw = withoutAnalyser.showRaw = true;
    view.setSize (672, 244);
    withoutAnalyser.setSize (672, 244);
    const auto shot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (sameImage (shot, withoutAnalyser.createComponentSnapshot (view.getLocalBounds(), true, 1.0f)));

    // legend: r = 636; "bearbeitet" ends at 556, "original" at 632
    const auto processed = nearestPixelIn (shot, { 486, 12, 70, 14 }, juce::Colour (Palette::accent));
    // The right-justified "bearbeitet" ends at x 556. Beyond that, the pixel nearest the accent
    // colour is plain background.
    EXPECT_TRUE (colourNear (processed, juce::Colour (Palette::accent), 40)) << hex (processed);
    EXPECT_TRUE (colourNear (nearestPixelIn (shot, { 556, 12, 10, 14 }, juce::Colour (Palette::accent)),
                             juce::Colour (Palette::background), 0)) << "right-justified up to x 556";
    const auto original = nearestPixelIn (shot, { 566, 12, 66, 14 }, juce::Colour (Palette::muted));
    EXPECT_TRUE (colourNear (original, juce::Colour (Palette::muted), 30)) << hex (original);
}

TEST (SpectrumViewPaint, CurvesLieAtTheirLevelsAndTheOriginalOnlyWhenWanted)
{
    // plot (36, 10, 600, 210): -30 dB at row 80, -60 dB at row 150, -90 dB at row 220
    SpectrumAnalyser analyser;
    analyser.processed.assign (bins, -30.0f);
    analyser.raw.assign (bins, -60.0f);
    SpectrumView view;
    view.analyser = &analyser;
    view.setSize (672, 244);

    view.showRaw = true;
    const auto both = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    view.showRaw = false;
    const auto processedOnly = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

    // The plot spans rows 10 to 220 for 90 dB, 7/3 pixel per dB: -30 dB lies on row 80 and -60 dB
    // on row 150.
    EXPECT_NEAR (rowNearestTo (both, 280, juce::Colour (Palette::accent), 12, 218), 80, 1);
    EXPECT_FALSE (colourNear (both.getPixelAt (280, 150), processedOnly.getPixelAt (280, 150), 8))
        << "the original's line at -60 dB";
    // Row 120 lies between the two lines, so both images must match there.
    EXPECT_TRUE (colourNear (both.getPixelAt (280, 120), processedOnly.getPixelAt (280, 120), 0));
    EXPECT_GT (colourDistance (nearestPixelIn (processedOnly, { 566, 12, 66, 14 }, juce::Colour (Palette::muted)),
                               juce::Colour (Palette::muted)), 150) << "no \"original\" in the legend";

    // Levels below -90 dB are drawn on the bottom line, row 220.
    analyser.processed.assign (bins, -180.0f);   // silence
    const auto silent = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_NEAR (rowNearestTo (silent, 280, juce::Colour (Palette::accent), 12, 230), 220, 1)
        << "on the -90 dB bottom line";
}

TEST (SpectrumViewPaint, TooSmallForAPlotDrawsNoCurve)
{
    SpectrumAnalyser loud, fresh;
    loud.processed.assign (bins, -10.0f);
    loud.raw.assign (bins, -20.0f);
    // At each size there is no room for a plot, so the loud analyser must paint exactly what the
    // fresh one does.
    for (auto size : { juce::Point<int> (72, 200), juce::Point<int> (400, 34), juce::Point<int> (20, 10) })
    {
        SpectrumView a, b;
        a.analyser = &loud;
        b.analyser = &fresh;
        a.showRaw = b.showRaw = true;
        a.setSize (size.x, size.y);
        b.setSize (size.x, size.y);
        EXPECT_TRUE (sameImage (a.createComponentSnapshot (a.getLocalBounds(), true, 1.0f),
                                b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f)))
            << size.x << " x " << size.y;
    }
}

} // namespace
} // namespace tvp::ui
