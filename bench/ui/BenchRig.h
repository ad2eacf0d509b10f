// An engine on a virtual microphone that speaks, with an AppState over it in a
// temporary home: what the user-interface benchmarks draw from.
#pragma once

#include "app/AppState.h"
#include "engine/audio/AudioEngine.h"
#include "engine/params/FactoryPresets.h"
#include "platform/TempDir.h"
#include "support/TestAudioDeviceType.h"
#include "tests/engine/TestSignals.h"

#include <memory>
#include <vector>

namespace
{
using namespace tvp;

// The scope rings hold speech once the microphone ran 40 blocks.
struct Rig
{
    test::TempDir home;
    test::ScopedEnv homeVar { "HOME", home.path().string() };
    test::ScopedEnv configVar { "XDG_CONFIG_HOME", (home.path() / "config").string() };
    std::shared_ptr<test::TestDeviceWorld> world = std::make_shared<test::TestDeviceWorld>();
    std::vector<float> speech = test::speechLikeSignal (48000.0, 2.0, 1.5, 0.5f, 0.01f);
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AppState> state;

    Rig()
    {
        auto& mic = world->addDevice ({ .name = "Mic", .numInputChannels = 2 });
        mic.setInputGenerator ([this] (int, std::int64_t frame) { return speech[(size_t) (frame % (std::int64_t) speech.size())]; });
        engine = std::make_unique<AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m); });
        engine->stopTimer();
        state = std::make_unique<AppState> (engine.get());
        state->updateParams ([] (ChainParams& p) { p.eq = defaultParamsWithEq().eq; });
        ok = engine->openInput ("Mic").isEmpty() && mic.step (40) > 0;
    }
    ~Rig() { engine->openInput (""); }

    bool ok = false;
};

} // namespace
