// What a one-minute take costs the recording page: an edit, which runs on the message
// thread with everything a changed take brings (waveform overviews, the A/B player's
// copies, the loudness match), and a load from disk, which runs on the page's worker
// and hands the same work to the message thread at its end. Ten minutes cost ten times
// as much.
#include "BenchRig.h"
#include "support/MessageLoop.h"
#include "ui/pages/RecordingPage.h"
#include "ui/pages/TakeFiles.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace
{
using namespace tvp;

struct TakeRig : Rig
{
    std::unique_ptr<ui::RecordingPage> page;

    TakeRig()
    {
        const auto folder = juce::File (juce::String (home.path().string())).getChildFile ("Aufnahmen");
        folder.createDirectory();
        state->userSettings().setValue (settingsKeys::recordingsFolder, folder.getFullPathName());
        std::vector<float> take ((size_t) 48000 * 60);
        for (size_t i = 0; i < take.size(); ++i)
            take[i] = speech[i % speech.size()];
        ok = ok && ui::writeTakeFile (take, 48000.0, folder.getChildFile ("take_original.wav"), false).isEmpty()
             && ui::writeTakeFile (take, 48000.0, folder.getChildFile ("take_bearbeitet.wav"), false).isEmpty();
        page = std::make_unique<ui::RecordingPage> (*state);
        page->setSize (1083, 803);
    }

    bool load()
    {
        page->takeList.deselectAllRows();
        page->takeList.selectRow (0);
        return test::runMessageLoopUntil ([this] { return ! page->isBusy(); }, 60000) && ! page->trackB.empty();
    }
};

void recordingPageEditOneMinute (benchmark::State& bench)
{
    TakeRig rig;
    if (! rig.ok || ! rig.load())
        return bench.SkipWithError ("the take did not load");
    for (auto _ : bench)
        rig.page->editTakes (ui::RecordingPage::normalise);
}

void recordingPageLoadOneMinute (benchmark::State& bench)
{
    TakeRig rig;
    if (! rig.ok)
        return bench.SkipWithError ("no take");
    for (auto _ : bench)
        if (! rig.load())
            return bench.SkipWithError ("the take did not load");
}

BENCHMARK (recordingPageEditOneMinute)->Unit (benchmark::kMillisecond);
BENCHMARK (recordingPageLoadOneMinute)->Unit (benchmark::kMillisecond);

} // namespace
