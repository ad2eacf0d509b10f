// An AppState in a temporary home on an engine whose device managers see only the
// virtual devices of `world`.
#pragma once

#include "app/AppState.h"
#include "engine/audio/AudioEngine.h"
#include "support/TestAudioDeviceType.h"
#include "TempHome.h"

#include <memory>
#include <string>
#include <vector>

namespace tvp::test
{

// Writes one line per notification into a shared log: "<tag> params", "<tag> setup",
// "<tag> mode".
class LoggingListener : public AppState::Listener
{
public:
    LoggingListener (std::vector<std::string>& logToUse, std::string tagToUse)
        : log (logToUse), tag (std::move (tagToUse)) {}

    void paramsChanged() override      { log.push_back (tag + " params"); if (onParams) onParams(); }
    void audioSetupChanged() override  { log.push_back (tag + " setup"); }
    void uiModeChanged() override      { log.push_back (tag + " mode"); }

    std::function<void()> onParams;

private:
    std::vector<std::string>& log;
    std::string tag;
};

class AppStateFixture : public TempHome
{
protected:
    std::shared_ptr<TestDeviceWorld> world = std::make_shared<TestDeviceWorld>();
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AppState> state;
    std::vector<std::string> log;

    AudioEngine& makeEngine()
    {
        engine = std::make_unique<AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m); });
        return *engine;
    }

    // A new AppState (the previous one is destroyed first, so it stores what it holds).
    AppState& makeState()
    {
        state.reset();
        if (engine == nullptr)
            makeEngine();
        state = std::make_unique<AppState> (engine.get());
        return *state;
    }

    juce::PropertiesFile& settings() { return state->userSettings(); }

    // What the engine's live chain would pick up now; the A/B chain must hold the same.
    ChainParams publishedLive() { engine->liveParams.pickUp(); return engine->liveParams.current(); }
    ChainParams publishedAb()   { engine->abParams.pickUp(); return engine->abParams.current(); }

    TestDevice& addInput (const juce::String& name)  { return world->addDevice ({ .name = name, .numInputChannels = 2 }); }
    TestDevice& addOutput (const juce::String& name) { return world->addDevice ({ .name = name, .numOutputChannels = 2 }); }
};

} // namespace tvp::test
