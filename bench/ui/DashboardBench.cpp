// The dashboard as a user leaves it open for hours: one 33 ms tick (meters, spectrum,
// tiles, diagnostics) and one paint of the whole window at 1320 x 860 into an image,
// with a virtual microphone speaking.
#include "BenchRig.h"
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/pages/DashboardPage.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace tvp;

struct DashboardRig : Rig
{
    ui::StudioLookAndFeel lookAndFeel;
    std::unique_ptr<ui::MainComponent> main;
    ui::DashboardPage* page = nullptr;
    juce::Image image { juce::Image::ARGB, 1320, 860, true };

    DashboardRig()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        main = std::make_unique<ui::MainComponent> (*state, nullptr, nullptr, nullptr);
        main->setSize (1320, 860);
        main->showPage (0);
        page = dynamic_cast<ui::DashboardPage*> (main->pages[0]);
        for (int i = 0; i < 10; ++i)
            nextFrame();
    }
    ~DashboardRig()
    {
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // 33 ms of voice, then the page's tick
    void nextFrame()
    {
        world->findDevice ("Mic")->step (6);
        engine->timerCallback();
        page->tick();
    }

    void paint()
    {
        juce::Graphics g (image);
        main->paintEntireComponent (g, true);
    }
};

void dashboardTick (benchmark::State& bench)
{
    DashboardRig rig;
    if (! rig.ok || rig.page == nullptr)
        return bench.SkipWithError ("no dashboard on a running microphone");
    auto& mic = *rig.world->findDevice ("Mic");
    for (auto _ : bench)
    {
        bench.PauseTiming();
        mic.step (6);
        bench.ResumeTiming();
        rig.page->tick();
    }
}

void dashboardFramePaint (benchmark::State& bench)
{
    DashboardRig rig;
    if (! rig.ok || rig.page == nullptr)
        return bench.SkipWithError ("no dashboard on a running microphone");
    for (auto _ : bench)
        rig.paint();
}

BENCHMARK (dashboardTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (dashboardFramePaint)->Unit (benchmark::kMillisecond);

} // namespace
