/*
 * Builds one component holding a section of knobs and a combo box, four status tiles, level and
 * reduction meters, three activation meters and a preset list. Each widget is set to fixed values
 * and placed at fixed coordinates on a 1000 x 760 canvas, then rendered with the program's look
 * and feel. The snapshot is written to widgets.png for a person to inspect. A few pixel landmarks
 * are also checked, so the test fails when those colours change.
 */
#include "ui/ActivationMeter.h"
#include "ui/Knob.h"
#include "ui/LabeledControl.h"
#include "ui/LevelMeter.h"
#include "ui/Section.h"
#include "ui/StatusTile.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/pages/PresetsPage.h"
#include "UiTestSupport.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{
using test::colourNear;

// Every widget in the states a page shows them in, for a person to look at.
struct Gallery : juce::Component
{
    Section section { "Eingang", juce::String::fromUTF8 ("Verstärkung und Filter des Mikrofonsignals."), true };
    Knob gain { juce::String::fromUTF8 ("Verstärkung"), -24, 24, 0.5, " dB", 0, 1, false };
    Knob frequency { "Frequenz", 20, 20000, 1, " Hz", 1000, 0, true };
    Knob amount { juce::String::fromUTF8 ("Stärke"), 0, 100, 1, " %", 50, 0, false };
    juce::ComboBox channelBox;
    LabeledControl channel { "Kanal", &channelBox };

    StatusTile micTile { "Mikrofon" }, cableTile { "Virtuelles Mikrofon" }, latencyTile { "Latenz (gemessen/berechnet)" },
        dropoutTile { "Aussetzer" };

    // These four meters are driven through setLevels, and the next four through reductionDb.
    LevelMeter input { "Eingang", 0 }, output { "Ausgang", 0 }, narrow { "Schmal", 0 }, wide { {}, 0 };
    LevelMeter gate { "Gate", 1 }, deEss { "De-Ess", 1 }, comp { "Komp.", 1 }, limit { "Limit", 1 };

    ActivationMeter openMeter, closedMeter, offMeter;

    PresetsPage::Model presetModel;
    juce::ListBox presetList { {}, &presetModel };

    Gallery()
    {
        addAndMakeVisible (section);
        section.addItem (&gain, 110);
        section.addItem (&frequency, 110);
        section.addItem (&amount, 110);
        section.addItem (&channel, 180);
        // dontSendNotification sets each value without calling any listener.
        gain.slider.setValue (6.0, juce::dontSendNotification);
        frequency.slider.setValue (1500.0, juce::dontSendNotification);
        amount.slider.setValue (70.0, juce::dontSendNotification);
        channelBox.addItemList ({ "Mittelwert", "Links", "Rechts" }, 1);
        channelBox.setSelectedId (1, juce::dontSendNotification);
        section.enableToggle.setToggleState (true, juce::dontSendNotification);

        for (auto* tile : { &micTile, &cableTile, &latencyTile, &dropoutTile })
            addAndMakeVisible (tile);
        micTile.setValue ("USB Mikrofon", juce::Colour (Palette::good));
        cableTile.setValue ("Nicht verbunden", juce::Colour (Palette::warning));
        latencyTile.setValue ("18 ms / 16 ms", juce::Colour (Palette::good));
        dropoutTile.setValue ("3 seit Start", juce::Colour (Palette::error));

        for (auto* m : { &input, &output, &narrow, &wide, &gate, &deEss, &comp, &limit })
            addAndMakeVisible (m);
        input.setLevels (-14.0f, -6.0f);
        output.setLevels (-4.0f, 0.0f);     // clipped
        narrow.setLevels (-30.0f, -20.0f);
        wide.setLevels (-50.0f, -40.0f);
        gate.reductionDb = -3.5f;
        deEss.reductionDb = -12.0f;
        comp.reductionDb = 0.0f;
        limit.reductionDb = -30.0f;

        for (auto* a : { &openMeter, &closedMeter, &offMeter })
            addAndMakeVisible (a);
        openMeter.setState (-24.0f, -45.0f, true, true);
        closedMeter.setState (-58.0f, -45.0f, false, true);
        offMeter.setState (-35.0f, -80.0f, true, false);

        presetModel.presets.add ({ "Natural Studio", juce::String::fromUTF8 ("Klar und natürlich."), true, {}, {} });
        presetModel.presets.add ({ "Podcast Warm", juce::String::fromUTF8 ("Warm und präsent."), true, {}, {} });
        // Unlike the two before it, the third preset has the flag false and a file path, so the
        // list shows both kinds of row.
        presetModel.presets.add ({ "Mein Preset", "Eigene Einstellung.", false, "/tmp/Mein Preset.tvpreset", {} });
        presetModel.currentName = "Podcast Warm";
        presetList.setRowHeight (46);
        presetList.updateContent();
        addAndMakeVisible (presetList);
        // Row 2 is selected while currentName names row 1, so the selected and current states
        // appear on two different rows.
        presetList.selectRow (2);

        // setSize calls resized, which places every child before the test takes its snapshot.
        setSize (1000, 760);
    }

    // Detaches the list from its model before the members are destroyed.
    ~Gallery() override { presetList.setModel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (Palette::background)); }

    void resized() override
    {
        // The section's height comes from its own layout at the given width.
        section.setBounds (20, 20, 600, section.preferredHeight (600));
        const int tileWidth = 220;
        int x = 20;
        for (auto* tile : { &micTile, &cableTile, &latencyTile, &dropoutTile })
        {
            // Tiles step 232 px, to x 20, 252, 484 and 716, all in the band from y 210 to 282.
            tile->setBounds (x, 210, tileWidth, 72);
            x += tileWidth + 12;
        }
        input.setBounds (20, 300, 50, 270);
        output.setBounds (76, 300, 50, 270);
        gate.setBounds (140, 300, 42, 270);
        deEss.setBounds (186, 300, 42, 270);
        comp.setBounds (232, 300, 42, 270);
        limit.setBounds (278, 300, 42, 270);
        narrow.setBounds (340, 300, 44, 270);
        wide.setBounds (400, 300, 80, 270);
        presetList.setBounds (500, 300, 480, 150);
        openMeter.setBounds (20, 590, 960, 56);
        closedMeter.setBounds (20, 650, 600, 56);
        offMeter.setBounds (640, 650, 340, 56);
    }
};

TEST (WidgetGallery, ShowsEveryWidgetInItsTypicalStates)
{
    StudioLookAndFeel lf;
    Gallery gallery;
    // The look and feel is set on the gallery only; children without their own reach it through
    // their parent.
    gallery.setLookAndFeel (&lf);

    // The snapshot is clipped to the bounds at scale 1, so the pixel coordinates below are gallery
    // coordinates.
    const auto shot = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (test::writeScreenshot (shot, "widgets.png"));

    // a few landmarks: the card, a tile's dot, a clipped output, an orange reduction bar
    EXPECT_TRUE (colourNear (shot.getPixelAt (600, 30), juce::Colour (Palette::card)));
    // (36, 228) is 16 px right of and 18 px below micTile's corner, where the colour passed to
    // setValue is expected.
    EXPECT_TRUE (colourNear (shot.getPixelAt (36, 228), juce::Colour (Palette::good)));
    // The pixel 3 px below the output meter's top is expected in the error colour, since setLevels
    // (-4, 0) drove that meter to clip.
    EXPECT_TRUE (colourNear (shot.getPixelAt (gallery.output.getX() + 14, gallery.output.getY() + 3), juce::Colour (Palette::error)));
    // The -30 dB limit bar is expected to cover y 340, 40 px below the meter's top at 300.
    EXPECT_TRUE (colourNear (shot.getPixelAt (gallery.limit.getX() + 21, 340), juce::Colour (Palette::orange)));

    // Clears the gallery's pointer to lf before the scope ends.
    gallery.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
