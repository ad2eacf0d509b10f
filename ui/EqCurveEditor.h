#pragma once

#include "app/AppState.h"
#include "ui/SpectrumAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tvp::ui
{

// The seven filter types in the order of EqBand::type, as the user reads them.
juce::StringArray eqFilterTypeNames();

// The summed response of the ten equaliser bands with a numbered handle per band,
// over the processed spectrum. Dragging a handle moves its band's frequency (and gain
// for bells and shelves), the wheel changes the selected band's Q (on a page, once its
// wheel guard allows), a double-click
// switches a band on or off and a right click offers its filter type. Every edit goes
// through AppState::updateParams; the bands are read from the state each time.
class EqCurveEditor : public juce::Component
{
public:
    EqCurveEditor (AppState& state, SpectrumAnalyser* spectrum);
    ~EqCurveEditor() override;

    // The plot inside the component: 36 px left and right, 12 px above, 26 px below.
    juce::Rectangle<float> plotArea() const noexcept;
    // Where a band's handle sits: at its frequency, and at its gain for bells and
    // shelves, on the 0 dB line otherwise.
    juce::Point<float> handlePosition (int band) const;
    // The band whose handle is nearest to the point and closer than 14 px (the lower
    // number on a tie), or -1. Nothing is hit while the plot has no area.
    int bandAtPoint (juce::Point<float> point) const;

    // The right-click menu of one band and what its items do.
    juce::PopupMenu makeBandMenu (int band) const;
    void applyMenuResult (int band, int result);

    // The response at 48 kHz, one point every 2 px; empty while the plot has no area.
    juce::Path makeResponsePath() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    int selectedBand = 0;
    std::function<void (int band)> onBandSelected;
    std::function<void()> onChange;       // after each completed edit
    bool showSpectrum = true;
    AppState* appState;                   // not owned
    const AppState::Listener* editOrigin = nullptr;   // the page showing it: its edits are the page's
    SpectrumAnalyser* analyser;           // not owned; may be null
    bool dragging = false;

protected:
    // Shows makeBandMenu (band) at the mouse without waiting; the choice goes to
    // applyMenuResult.
    virtual void showBandMenu (int band);

private:
    void edit (const std::function<void (ChainParams&)>& mutator);
    void drawHandles (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE (EqCurveEditor)
};

} // namespace tvp::ui
