#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace tvp::ui
{

// The raw take (A) above the processed take (B) as overviews of 1200 columns, with
// the play cursor, the selection and the highlighted track. Positions are fractions
// 0..1 of the take, so both tracks must be equally long.
class WaveformView : public juce::Component
{
public:
    static constexpr int columns = 1200;
    using Overview = std::vector<std::pair<float, float>>;   // (minimum, maximum)

    WaveformView();

    // New takes: both overviews rebuilt, no selection, cursor at the start.
    void setTracks (const std::vector<float>& a, const std::vector<float>& b);

    // Smallest and largest sample under each column, both including 0.
    static Overview makeOverview (const std::vector<float>& samples);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    std::function<void (double position)> onPositionClicked;
    Overview overviewA, overviewB;
    double playPosition = 0.0;
    double anchor = 0.0;
    double selectionStart = 0.0, selectionEnd = 0.0;   // equal: nothing selected
    int activeTrack = 1;                               // 0 A, 1 B, else neither

private:
    // The take position under x; 0 while the view has no room for the tracks.
    double positionAt (float x) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (WaveformView)
};

} // namespace tvp::ui
