// Stand-ins for the running programs and the sound server's default microphone, and an
// AppState fixture that uses them and records the application log.
#pragma once

#include "AppStateFixture.h"
#include "app/platform/DefaultSource.h"
#include "app/platform/ProcessList.h"

#include <algorithm>
#include <set>

namespace tvp::test
{

// juce::Array cannot be built from nested braces.
inline juce::Array<AppRule> rulesOf (std::initializer_list<AppRule> list)
{
    juce::Array<AppRule> rules;
    for (const auto& rule : list)
        rules.add (rule);
    return rules;
}

// The running programs, changed by the test while the AppState holds the list.
class FakeProcessList : public ProcessList
{
public:
    explicit FakeProcessList (std::shared_ptr<std::vector<std::string>> namesToUse) : names (std::move (namesToUse)) {}
    std::vector<std::string> runningProcessNames() const override { return *names; }

private:
    std::shared_ptr<std::vector<std::string>> names;
};

// A sound server's capture sources and default, as the test sets them up.
struct FakeSoundServer
{
    std::vector<CaptureSource> sources;
    std::string defaultId;
    bool reachable = true;
    std::set<std::string> refusedIds;   // setting these as default fails
};

class FakeDefaultSource : public DefaultSource
{
public:
    explicit FakeDefaultSource (std::shared_ptr<FakeSoundServer> serverToUse) : server (std::move (serverToUse)) {}

    std::string listCaptureDevices (std::vector<CaptureSource>& sources) override
    {
        sources.clear();
        if (! server->reachable)
            return std::string (devicesUnreadable);
        sources = server->sources;
        return {};
    }

    std::string readDefaultCaptureDevice (CaptureSource& current) override
    {
        current = {};
        if (! server->reachable)
            return std::string (devicesUnreadable);
        current.id = server->defaultId;
        for (const auto& s : server->sources)
            if (s.id == current.id)
                current.friendlyName = s.friendlyName;
        return {};
    }

    std::string setDefaultCaptureDevice (const std::string& id) override
    {
        if (! server->reachable)
            return std::string (settingsUnavailable);
        const bool known = std::any_of (server->sources.begin(), server->sources.end(),
                                        [&] (const CaptureSource& s) { return s.id == id; });
        if (! known || server->refusedIds.count (id) > 0)
            return std::string (setRefused);
        server->defaultId = id;
        return {};
    }

private:
    std::shared_ptr<FakeSoundServer> server;
};

// Collects what the program writes to its log.
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger()  { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines;

protected:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

class FakePlatformFixture : public AppStateFixture
{
protected:
    std::shared_ptr<std::vector<std::string>> running = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeSoundServer> soundServer = std::make_shared<FakeSoundServer>();
    CapturingLogger logger;

    // A new AppState on the stand-ins (the previous one is destroyed first).
    AppState& makeFakeState (std::unique_ptr<DefaultSource> defaultSource = nullptr)
    {
        state.reset();
        if (engine == nullptr)
            makeEngine();
        if (defaultSource == nullptr)
            defaultSource = std::make_unique<FakeDefaultSource> (soundServer);
        state = std::make_unique<AppState> (engine.get(), std::make_unique<FakeProcessList> (running),
                                            std::move (defaultSource));
        return *state;
    }
};

} // namespace tvp::test
