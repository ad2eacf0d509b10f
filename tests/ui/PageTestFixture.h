// A page on a real AppState whose engine runs on virtual devices: a microphone that
// speaks, the virtual cable and headphones, stepped by the test.
#pragma once

#include "app/AppStateFixture.h"
#include "UiStateFixture.h"
#include "support/MessageLoop.h"
#include "ui/StudioLookAndFeel.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>

namespace tvp::ui::test
{

// A voice-like test signal: a few harmonics of 160 Hz and some hiss, swelling and fading
// three times a second, at about -18 dBFS RMS at its loudest.
inline float voiceSample (std::int64_t frame)
{
    const double t = (double) frame / 48000.0;
    const double twoPi = 6.283185307179586;
    const double envelope = 0.55 + 0.45 * std::sin (twoPi * 3.0 * t);
    double v = 0.0;
    for (int h = 1; h <= 6; ++h)
        v += std::sin (twoPi * 160.0 * h * t + h) / h;
    // deterministic hiss from a hashed frame number
    auto x = (std::uint32_t) frame * 2654435761u;
    x ^= x >> 15;
    const double hiss = ((double) (x & 0xffff) / 65535.0 - 0.5) * 0.02;
    return (float) (0.12 * envelope * v + hiss);
}

class PageFixture : public tvp::test::AppStateFixture
{
protected:
    static constexpr const char* micName = "Studio Mic (USB Audio)";
    static constexpr const char* cableName = "CABLE Input (VB-Audio Virtual Cable)";
    static constexpr const char* phonesName = "USB Headset (Stereo)";

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override
    {
        state.reset();
        engine.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The microphone (speaking), the cable and the headphones present; the state
    // restored as at a program start, and the watchdog's first look taken.
    void startWithDevices (bool withCable = true)
    {
        auto& m = addInput (micName);
        m.setInputGenerator ([] (int, std::int64_t frame) { return voiceSample (frame); });
        if (withCable)
            addOutput (cableName);
        addOutput (phonesName);
        makeState();
        state->restoreAudioSetup();
        watchdog();
    }

    tvp::test::TestDevice& mic() { return *world->findDevice (micName); }
    void watchdog() { engine->timerCallback(); }
    // Blocks of the microphone (256 samples each at the engine's buffer size).
    void speak (int blocks) { mic().step (blocks); }

    static void writePng (const juce::Image& image, const juce::String& fileName)
    {
        ASSERT_TRUE (writeScreenshot (image, fileName)) << fileName;
    }

    StudioLookAndFeel lookAndFeel;
};

} // namespace tvp::ui::test
