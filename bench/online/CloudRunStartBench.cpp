// The start of a cloud backup run against the size of the preset library. What the run
// does on the window's thread (the settings' items and the stored state) must stay well
// under a frame's worth for 10,000 presets; reading the preset files, on the worker, must
// grow linearly with the library (the big-O line says it).
#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/JsonFile.h"
#include "app/PresetFiles.h"
#include "engine/params/FactoryPresets.h"
#include "online/AccountManager.h"
#include "online/CloudItems.h"
#include "online/CloudSync.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace
{

using tvp::account::CloudSync;

// A private configuration folder holding `count` user presets and the state of a run
// that synced them all, as a machine with that library has after its first run. Made
// once per size for the whole program: making 10,000 files takes longer than reading them.
class LibraryFiles
{
public:
    explicit LibraryFiles (int count)
    {
        use();
        tvp::presetsFolder().createDirectory();

        auto* state = new juce::DynamicObject();
        state->setProperty ("account", "");
        for (int i = 0; i < count; ++i)
        {
            const auto name = "Preset " + juce::String (i);
            const auto preset = tvp::makePresetObject (name, "Beschreibung", tvp::defaultParamsWithEq());
            const auto file = tvp::presetFileFor (name);
            tvp::writeJsonFile (tvp::toJsonDocument (preset), file);

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("v", 1);
            entry->setProperty ("h", tvp::account::hashJsonText (tvp::readPresetFileJson (file)));
            entry->setProperty ("f", file.getFileName());
            state->setProperty ("preset/" + name, juce::var (entry));
        }
        tvp::writeJsonFile (tvp::toJsonDocument (juce::var (state)), CloudSync::stateFile());
    }

    void use() const { ::setenv ("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1); }

    static const LibraryFiles& of (int count)
    {
        static std::map<int, std::unique_ptr<LibraryFiles>> made;
        auto& files = made[count];
        if (files == nullptr)
            files = std::make_unique<LibraryFiles> (count);
        files->use();
        return *files;
    }

private:
    juce::TemporaryFile folder { "tvp-bench" };
};

// The program's services on one library, as the window's thread has them.
struct Services
{
    explicit Services (int count)
    {
        LibraryFiles::of (count);
        appState = std::make_unique<tvp::AppState> (nullptr);
        account = std::make_unique<tvp::account::AccountManager> (appState->userSettings(), tvp::appDataFolder());
        sync = std::make_unique<CloudSync> (*account, *appState);
    }

    std::unique_ptr<tvp::AppState> appState;
    std::unique_ptr<tvp::account::AccountManager> account;
    std::unique_ptr<CloudSync> sync;
};

// What syncNow does on the window's thread before it hands the run to the worker.
void runStartOnTheWindowsThread (benchmark::State& state)
{
    Services services ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (services.sync->collectSettingsItems (true));
    state.SetComplexityN (state.range (0));
}
BENCHMARK (runStartOnTheWindowsThread)->Arg (1000)->Arg (4000)->Arg (10000)->Unit (benchmark::kMillisecond)->Complexity();

// The worker's reading before the first request: the stored state, then every preset
// file once, every preset named.
void runStartOnTheWorker (benchmark::State& state)
{
    LibraryFiles::of ((int) state.range (0));
    const std::atomic<bool> keepReading { true };
    for (auto _ : state)
    {
        const auto stored = CloudSync::readState (CloudSync::stateFile(), {});
        benchmark::DoNotOptimize (CloudSync::collectPresetItems (tvp::presetsFolder(), stored.state, keepReading));
    }
    state.SetComplexityN (state.range (0));
}
BENCHMARK (runStartOnTheWorker)->Arg (1000)->Arg (4000)->Arg (10000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);

} // namespace
