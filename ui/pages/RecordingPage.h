#pragma once

#include "ui/Page.h"
#include "ui/Section.h"
#include "ui/WaveformView.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace tvp::ui
{

// The recording and comparison page: takes of the raw and the processed voice, A/B
// listening, editing and export.
//
// Reading a take, re-rendering B and writing an export grow with the take's length, so
// they run on the page's own worker thread: the page says what it is doing in the
// status line and takes no other take operation until the result is back. A job that
// fails (a take that cannot be read, memory that runs out) says why in the status line
// and leaves the page ready for the next.
class RecordingPage : public Page
{
public:
    // The take list: the processed files of the recordings folder, newest first.
    class ListModel : public juce::ListBoxModel
    {
    public:
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

        juce::Array<juce::File> takes;
        std::function<void (int row)> onSelect;   // -1 when nothing is selected
    };

    // Last-modification time in ms since 1970; 0 when the file's attributes cannot be read.
    using TimeOfFile = std::function<juce::int64 (const juce::File&)>;
    static juce::int64 modificationTime (const juce::File& file);

    // Whether `a` was modified strictly later than `b`.
    static bool newerTakeFirst (const juce::File& a, const juce::File& b);

    // Newest first, a file without a readable time last. Each file's time is read once
    // before sorting: a take written to during the sort must not change the order the
    // sort is working with.
    static void sortNewestFirst (juce::Array<juce::File>& takes, const TimeOfFile& timeOf = modificationTime);

    // The edits of editTakes.
    enum Edit { normalise = 0, removeSilence = 1, trimToSelection = 2 };

    explicit RecordingPage (AppState& appState);
    ~RecordingPage() override;

    void tick() override;
    int layoutContent (int width) override;
    void audioSetupChanged() override;
    void visibilityChanged() override;

    // "Wiedergabe über: …": the output that playback and monitoring use now, or would
    // choose. Asks the sound server, so only while the page shows and the setup changed.
    void updatePlaybackOutputLine();

    // recording and the recordings folder
    void recordClicked();
    void pauseClicked();
    void stopClicked();
    void reloadAfterStop();
    void chooseFolderClicked();
    void folderChosen (const juce::File& folder);   // an empty file: cancelled
    void openFolderClicked();

    // the take list and loading
    void scanTakes();
    void loadTake();

    // A/B listening
    void playAbClicked();
    void stopPlaybackClicked();
    void selectAClicked();
    void selectBClicked();
    void selectLiveClicked();
    // 0 A original, 1 B as recorded, 2 B live
    void showAbMode (int mode);
    void updateLoudnessGains();
    void waveformClicked (double fraction);
    void monitorToggled();

    // editing and export
    void editTakes (int operation);
    void reprocessB();
    void saveLiveClicked();
    void exportClicked();
    void exportToFile (const juce::File& chosen);   // an empty file: cancelled
    // Where the export dialog starts: "<take>_export.wav" in the recordings folder.
    juce::File exportStartFile() const;

    // True while a take is read, re-rendered or exported on the worker thread.
    bool isBusy() const noexcept { return pendingJobs > 0; }

    // What the page hands to the desktop and to the user; tests put stand-ins here.
    // A dialog gets its launch flags and what to do with the chosen file (an empty file
    // when cancelled).
    using DialogLauncher = std::function<void (juce::FileChooser&, int flags,
                                               std::function<void (const juce::File&)> chosen)>;
    DialogLauncher launchDialog;
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> showMessage;
    // German error text, empty on success.
    std::function<juce::String (const juce::File& folder)> openFolder;
    // Reads a take file on the worker (readMonoAudioFile); German error text, empty on success.
    std::function<juce::String (const juce::File&, std::vector<float>& samples, double& rate,
                                const std::atomic<bool>* cancel)> readTake;

    Section recordingCard;
    Section comparisonCard;
    juce::TextButton recordButton { "Aufnahme starten" };
    juce::TextButton pauseButton { "Pause" };
    juce::TextButton stopButton { "Stopp" };
    juce::TextButton chooseFolderButton { juce::String::fromUTF8 ("Ordner wählen") };
    juce::TextButton openFolderButton { juce::String::fromUTF8 ("Ordner öffnen") };
    juce::TextButton playButton { "Abspielen" };
    juce::TextButton stopPlaybackButton { "Stopp" };
    juce::TextButton selectAButton { "A: Original" };
    juce::TextButton selectBButton { "B: Bearbeitet" };
    juce::TextButton reprocessButton { "Mit aktuellen Einstellungen neu berechnen" };
    juce::TextButton normaliseButton { "Normalisieren" };
    juce::TextButton silenceButton { "Stille entfernen" };
    juce::TextButton trimButton { "Auf Auswahl zuschneiden" };
    juce::TextButton exportButton { "Export ..." };
    juce::TextButton liveButton { "B live: aktuelle Einstellungen" };
    juce::TextButton saveLiveButton { "Live-Version speichern" };
    juce::ToggleButton loopToggle { "Schleife" };
    juce::ToggleButton loudnessToggle { "Lautheit angleichen" };
    juce::ToggleButton monitorToggle { juce::String::fromUTF8 ("Beim Aufnehmen mithören (Kopfhörer)") };
    juce::Label liveHint;
    juce::Label recordingTime;
    juce::Label folderLine;
    juce::Label statusLine;
    juce::Label playbackOutputLine;
    ListModel takeModel;
    juce::ListBox takeList;
    WaveformView waveform;

    std::vector<float> trackA, trackB;
    double sampleRate = 48000.0;
    juce::File originalFile, processedFile;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    // Runs `work` on the worker thread and `done` with its result back on the message
    // thread, unless the page is gone by then. An exception in either ends the job
    // with jobFailed.
    template <typename Result>
    void runInBackground (std::function<Result()> work, std::function<void (Result&)> done);
    void setBusy (const juce::String& whatRuns);
    void jobFinished();
    void jobFailed (const juce::String& why);
    static juce::String describeFailure (std::exception_ptr failure);
    void updateTakeButtons();
    // The tracks changed: view, A/B player and loudness match follow.
    void takeChanged();
    // Re-renders B from A on the worker; with `exportAfterwards` the export dialog follows.
    void rerender (bool exportAfterwards);
    void writeExport (const juce::File& target, bool mp3);
    void warn (const juce::String& title, const juce::String& text);
    AudioEngine* engine() const noexcept;

    juce::ThreadPool worker { juce::ThreadPoolOptions {}.withThreadName ("Tamsovox Aufnahmen").withNumberOfThreads (1) };
    int pendingJobs = 0;
    // Counts loads and track changes: a load or re-render that finishes after a newer
    // one started is dropped.
    int takeGeneration = 0;
    // Set when the page closes: long reads and writes on the worker give up.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_NON_COPYABLE (RecordingPage)
};

template <typename Result>
void RecordingPage::runInBackground (std::function<Result()> work, std::function<void (Result&)> done)
{
    ++pendingJobs;
    updateTakeButtons();
    worker.addJob ([work = std::move (work), done = std::move (done), safe = juce::Component::SafePointer<RecordingPage> (this)]
    {
        std::shared_ptr<Result> result;
        std::exception_ptr failure;
        try
        {
            result = std::make_shared<Result> (work());
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        juce::MessageManager::callAsync ([safe, done, result, failure]
        {
            if (safe == nullptr)
                return;
            safe->jobFinished();
            try
            {
                if (failure != nullptr)
                    std::rethrow_exception (failure);
                done (*result);
            }
            catch (...)
            {
                safe->jobFailed (describeFailure (std::current_exception()));
            }
        });
    });
}

} // namespace tvp::ui
