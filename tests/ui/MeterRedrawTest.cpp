/*
 * Drives a level meter, a gain-reduction meter and an activation meter together in a recording
 * window, as a page does on each tick, and checks which area each feed marks for repaint. Feeding
 * an unchanged value must mark nothing. A step too small to see must also mark nothing. Small
 * steps that add up to a visible change since the last drawing must repaint every meter they
 * reached. A moved threshold must repaint the activation meter alone.
 */
#include "ui/ActivationMeter.h"
#include "ui/LevelMeter.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

// Pages feed their meters on every tick; only a change one could see is redrawn, and
// small steps add up until it is.
TEST (MeterRedraw, OnlyWhatMovedAndSmallStepsAddUp)
{
    test::RecordingWindow window (300, 300);
    LevelMeter level ("Eingang", 0);
    LevelMeter reduction ("Komp.", 1);
    ActivationMeter activation;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &level, &reduction, &activation })
        window.addAndMakeVisible (c);
    level.setBounds (0, 0, 50, 270);
    reduction.setBounds (60, 0, 42, 270);
    activation.setBounds (110, 0, 180, 56);

    auto feed = [&] (float db)
    {
        level.setLevels (db, db);
        reduction.setReduction (db / 10.0f);
        activation.setState (db, -40.0f, true, true);
    };
    for (int i = 0; i < 5; ++i)
        feed (-20.0f);
    // Discards the repaint area gathered while the meters settled on -20 dB, so the checks below
    // see only what each later feed adds.
    window.recorder->takeArea();

    feed (-20.0f);
    EXPECT_TRUE (window.recorder->takeArea().isEmpty()) << "at rest nothing is redrawn";

    feed (-19.97f);
    EXPECT_TRUE (window.recorder->takeArea().isEmpty()) << "0.03 dB is far below a pixel";
    feed (-19.94f);
    // The expected rectangle is the union of the three bounds: x 0 to 50, 60 to 102 and 110 to
    // 290, giving 0..290 wide and 270 tall. So each meter counts the distance from its last drawn
    // value, not from the previous feed.
    EXPECT_EQ (window.recorder->takeArea(), juce::Rectangle<int> (0, 0, 290, 270))
        << "two such steps are 0.06 dB from what was drawn: all three redraw";

    activation.setState (-19.94f, -39.5f, true, true);
    EXPECT_EQ (window.recorder->takeArea(), activation.getBounds()) << "a moved threshold always redraws";
}

} // namespace
} // namespace tvp::ui
