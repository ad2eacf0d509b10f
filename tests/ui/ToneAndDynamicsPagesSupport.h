// Screenshots and helpers shared by the equaliser, dynamics and noise-and-tone
// page tests.
#pragma once

#include "app/AppState.h"
#include "engine/audio/AudioEngine.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDeviceType.h"
#include "LayoutCheck.h"
#include "UiStateFixture.h"
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tvp::ui::test
{

inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Picks an item as the user does; the box tells its listeners from the message loop.
inline void choose (juce::ComboBox& box, int id)
{
    box.setSelectedId (id, juce::sendNotificationAsync);
    tvp::test::flushMessageLoop();
}

// One page on the application state, laid out in the default window's page area.
template <typename PageType>
class PageOnState : public UiState
{
protected:
    void SetUp() override
    {
        UiState::SetUp();
        page = std::make_unique<PageType> (*state);
        page->setBounds (defaultPageArea);
    }
    void TearDown() override
    {
        page.reset();
        engine->openInput ({});
        UiState::TearDown();
    }

    std::unique_ptr<PageType> page;
};

// A voice-like signal on a virtual microphone at `rate`: a 140 Hz tone with falling
// harmonics, swelling like syllables, over a little hiss. Opened as the engine's input
// and run for `blocks` blocks of 512, so that meters and scope rings hold it.
inline tvp::test::TestDevice& openVoiceMicrophone (AudioEngine& engine, tvp::test::TestDeviceWorld& world, double rate = 48000.0,
                                        int blocks = 40)
{
    auto& mic = world.addDevice ({ .name = "Stimme", .numInputChannels = 2, .sampleRates = { rate },
                                   .defaultSampleRate = rate, .defaultBufferSize = 512 });
    mic.setInputGenerator ([rate] (int, std::int64_t frame)
    {
        const double t = (double) frame / rate;
        double v = 0.0;
        for (int h = 1; h <= 24; ++h)
            v += std::sin (2.0 * std::numbers::pi * 140.0 * h * t) / h;
        const double swell = 0.55 + 0.45 * std::sin (2.0 * std::numbers::pi * 3.0 * t);
        const auto hiss = (double) ((frame * 1103515245 + 12345) % 2001 - 1000) / 1000.0;
        return (float) (0.12 * swell * v + 0.004 * hiss);
    });
    EXPECT_EQ (engine.openInput ("Stimme"), juce::String());
    mic.step (blocks);
    return mic;
}

// The main window in the studio look, as the program shows it.
struct StudioWindow
{
    explicit StudioWindow (AppState& state) : main (state, nullptr, nullptr, nullptr) { main.setLookAndFeel (&lookAndFeel); }
    ~StudioWindow() { main.setLookAndFeel (nullptr); }

    template <typename PageType>
    PageType* page (int index) { return dynamic_cast<PageType*> (main.pages[index]); }

    StudioLookAndFeel lookAndFeel;
    MainComponent main;
};

// The main window at 1320 x 860 in the studio mode, showing one page: what a user sees.
// Written to the build folder as `fileName` for a person to look at.
inline juce::Image screenshotOfPage (MainComponent& main, int pageIndex, const juce::String& fileName,
                                     const std::function<void()>& beforeShot = {})
{
    main.appState->setUiMode (2);
    main.showPage (pageIndex);
    if (beforeShot)
        beforeShot();
    auto write = [] (const juce::Image& image, const juce::String& name) { EXPECT_TRUE (writeScreenshot (image, name)) << name; };
    const auto stem = juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension();

    // the smallest window first, then the default one that is returned
    main.setSize (1020, 680);
    write (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), stem + "-smallest.png");
    main.setSize (1320, 860);
    const auto shot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    write (shot, fileName);

    // the whole scrolling content as well, for what lies below the window's edge
    auto& content = main.pages[pageIndex]->content;
    auto full = juce::Image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
    {
        juce::Graphics g (full);
        g.fillAll (juce::Colour (Palette::background));
        content.paintEntireComponent (g, true);
    }
    write (full, stem + "-full.png");
    return shot;
}

} // namespace tvp::ui::test
