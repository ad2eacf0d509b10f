/*
 * Draws a panel of stock JUCE controls with StudioLookAndFeel, saves it and the app icon as PNG
 * files for a person to look at, and checks fixed pixels against the palette colours each control
 * should show. A second test puts a combo box into a real desktop window, moves keyboard focus
 * between the box, a button and the box's inline editor, and after each move redraws the box
 * off-screen to read its outline colour. Both tests attach the look-and-feel before drawing and
 * detach it before their components go away.
 */
#include "ui/AppIcon.h"
#include "ui/StudioLookAndFeel.h"
#include "UiTestSupport.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{
using test::colourNear;

// A handful of controls as a page would show them.
struct Demo : juce::Component
{
    // Three buttons give the plain, switched-on and disabled looks; only active gets a toggle
    // state, in the constructor.
    juce::TextButton save { "Speichern" }, active { "Aktiv" }, disabled { "Gesperrt" };
    juce::ToggleButton toggleOn { "Mikrofon aktiv" }, toggleOff { juce::String::fromUTF8 ("Mithören") };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider bipolar { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider fader { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ComboBox combo;
    juce::Label caption { {}, juce::String::fromUTF8 ("Eingangsverstärkung") };
    juce::Image logo = makeAppIcon();

    Demo()
    {
        // Every control must be a visible child, because the snapshot draws only visible children.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &save, &active, &disabled, &toggleOn, &toggleOff, &knob, &bipolar, &fader, &combo, &caption })
            addAndMakeVisible (c);

        // dontSendNotification: these calls only set what gets drawn, and no listener is attached
        // anyway.
        active.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        toggleOn.setToggleState (true, juce::dontSendNotification);
        knob.setRange (0, 100, 1);
        knob.setValue (70, juce::dontSendNotification);
        bipolar.setRange (-24, 24, 0.5);
        bipolar.setValue (6, juce::dontSendNotification);
        bipolar.setTextValueSuffix (" dB");
        fader.setRange (0, 1);
        fader.setValue (0.6, juce::dontSendNotification);
        // Item ids start at 1, so selecting id 1 shows "Natural Studio"; id 0 would leave the box
        // showing nothing.
        combo.addItemList ({ "Natural Studio", "Podcast", "Gaming" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        caption.setFont (makeFont (13.0f, false));
        caption.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
        // 460 × 250 is the width the test asserts on the snapshot; resized() keeps every control
        // inside it.
        setSize (460, 250);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (Palette::background));
        g.setColour (juce::Colour (Palette::card));
        // The card is inset by 8 px, which leaves a strip of background that the probe at (4, 4)
        // reads.
        g.fillRoundedRectangle (getLocalBounds().reduced (8).toFloat(), 10.0f);
        g.drawImageAt (logo, 380, 20);
    }

    void resized() override
    {
        // Fixed boxes put the test's probe points on known controls: (30, 40) lies in save (24–124
        // × 24–56), (140, 40) in active, (33, 84) and (227, 84) at the left ends of the two
        // toggles, (30, 127) in the combo and (50, 184) near the start of the fader.
        save.setBounds (24, 24, 100, 32);
        active.setBounds (134, 24, 100, 32);
        disabled.setBounds (244, 24, 100, 32);
        toggleOn.setBounds (24, 70, 170, 28);
        toggleOff.setBounds (200, 70, 170, 28);
        combo.setBounds (24, 112, 200, 30);
        caption.setBounds (24, 150, 200, 20);
        fader.setBounds (24, 172, 200, 24);
        knob.setBounds (250, 110, 90, 110);
        bipolar.setBounds (345, 110, 90, 110);
    }
};

// Writes the picture for a person to look at, and checks a few landmarks in it.
TEST (DemoScreenshot, ControlsDrawWithTheStudioLook)
{
    StudioLookAndFeel lf;
    Demo demo;
    // Set before the snapshot, so every child draws with the studio look and not the default one.
    demo.setLookAndFeel (&lf);

    // Scale 1 keeps image pixels equal to component coordinates, which the probe points rely on;
    // true includes the children.
    const auto shot = demo.createComponentSnapshot (demo.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), 460);

    ASSERT_TRUE (test::writeScreenshot (shot, "ui-demo.png"));
    ASSERT_TRUE (test::writeScreenshot (makeAppIcon(), "app-icon.png"));
    const auto file = juce::File (TVP_TEST_OUTPUT_DIR).getChildFile ("ui-demo.png");
    // Reading the PNG back from the output directory shows that a complete file with the
    // snapshot's size was written.
    const auto reread = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (reread.getBounds(), shot.getBounds());

    EXPECT_TRUE (colourNear (shot.getPixelAt (4, 4), juce::Colour (Palette::background)));
    EXPECT_TRUE (colourNear (shot.getPixelAt (30, 40), juce::Colour (Palette::widget)));     // button
    EXPECT_TRUE (colourNear (shot.getPixelAt (140, 40), juce::Colour (Palette::accent)));    // switched-on button
    EXPECT_TRUE (colourNear (shot.getPixelAt (33, 84), juce::Colour (Palette::accent)));     // toggle track, on
    EXPECT_TRUE (colourNear (shot.getPixelAt (227, 84), juce::Colour (Palette::outline)));   // toggle track, off
    EXPECT_TRUE (colourNear (shot.getPixelAt (30, 127), juce::Colour (Palette::widget)));    // combo box
    EXPECT_TRUE (colourNear (shot.getPixelAt (50, 184), juce::Colour (Palette::accent)));    // fader value bar

    // Detaches the look-and-feel before the locals are destroyed, so no component is left pointing
    // at it.
    demo.setLookAndFeel (nullptr);
}

// Keyboard focus exists only in a shown window, so this runs under a private X server.
TEST (ComboBoxOnDisplay, FocusedBoxShowsTheAccentOutline)
{
    // Without DISPLAY no window can be shown, so the test is skipped instead of failing.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    StudioLookAndFeel lf;
    juce::Component window;
    juce::ComboBox box;
    juce::TextButton other ("OK");
    window.setLookAndFeel (&lf);
    window.addAndMakeVisible (box);
    window.addAndMakeVisible (other);
    window.setBounds (0, 0, 200, 80);
    box.setBounds (10, 10, 160, 30);
    other.setBounds (10, 45, 60, 30);
    // addToDesktop gives the window a native peer, which keyboard focus needs.
    window.addToDesktop (0);
    window.setVisible (true);

    // Renders the box off-screen at its real 160 × 30 size and passes the box itself, so the
    // look-and-feel can read its focus state; (0, 15) is the middle of the left edge, where the
    // outline runs.
    auto outlineOf = [&]
    {
        const auto image = test::render (160, 30, [&] (juce::Graphics& g)
        {
            lf.drawComboBox (g, 160, 30, false, 130, 0, 30, 30, box);
        });
        return image.getPixelAt (0, 15);
    };

    // Focus can arrive through the message loop, so the loop runs in 20 ms slices, at most 100
    // times (about two seconds), until the component holds focus; false leaves out focus held by a
    // child.
    auto focus = [&] (juce::Component& c)
    {
        c.grabKeyboardFocus();
        for (int i = 0; i < 100 && ! c.hasKeyboardFocus (false); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return c.hasKeyboardFocus (false);
    };

    // Makes sure the button accepts focus, which gives the box something to lose focus to.
    other.setWantsKeyboardFocus (true);
    ASSERT_TRUE (focus (other));
    EXPECT_TRUE (colourNear (outlineOf(), juce::Colour (Palette::outline)));

    ASSERT_TRUE (focus (box));
    EXPECT_TRUE (colourNear (outlineOf(), juce::Colour (Palette::accent)));

    // typing into an editable box focuses the editor inside it, not the box
    ASSERT_TRUE (focus (other));
    // Focus was moved away from the box first, so the accent checked below comes from the editor
    // and not from the earlier focus.
    box.setEditableText (true);
    juce::Label* text = nullptr;
    // The loop keeps the last Label among the box's children; the test only needs one to exist.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text = label;
    ASSERT_NE (text, nullptr);
    text->showEditor();
    ASSERT_NE (text->getCurrentTextEditor(), nullptr);
    ASSERT_TRUE (focus (*text->getCurrentTextEditor()));
    // The box itself has lost focus but the outline stays accent, so the look-and-feel also counts
    // focus held inside the box.
    EXPECT_FALSE (box.hasKeyboardFocus (false));
    EXPECT_TRUE (colourNear (outlineOf(), juce::Colour (Palette::accent)));

    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
