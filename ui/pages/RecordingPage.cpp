/*
 * Records takes through the audio engine into the recordings folder and lists the processed takes,
 * newest first. Selecting a take reads it and its original on a background worker, and the result
 * goes to the comparison card, where playback switches between mode 0 (A, the original), mode 1
 * (B, the processed take) and mode 2 (live). File dialogs, messages, opening a folder and reading
 * a take go through std::function members that the constructor sets, so they can be replaced. Each
 * load is stamped with takeGeneration and older results are dropped. The destructor sets cancelled
 * and waits for the worker's jobs.
 */
#include "ui/pages/RecordingPage.h"

#include "app/TakeReader.h"
#include "app/platform/DesktopLaunch.h"
#include "engine/audio/AudioEngine.h"
#include "engine/dsp/LevelMeasures.h"
#include "ui/AsyncMessageBox.h"
#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace tvp::ui
{

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
// the line under the playback buttons that names the output, with its gap
constexpr int playbackOutputHeight = 28;

// Returning the label allows the justification to be set in the same statement.
juce::Label& styleLabel (juce::Label& label, float height, bool bold, juce::uint32 colour)
{
    label.setFont (makeFont (height, bold));
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setBorderSize ({});   // the text lines up with the buttons
    // A scale of 1.0 means the text is never squeezed to fit.
    label.setMinimumHorizontalScale (1.0f);
    return label;
}

// One row of the page's layout: controls at their places from the left, each cut to
// what is left of the card's inner width. A control that would be cut moves, with the
// ones after it, to a new line below, so no text is cut off at narrow widths.
class RowLayout
{
public:
    // right is the inner right edge of the card; y is the top of the next row.
    RowLayout (int innerRightEdge, int top) : right (innerRightEdge), y (top) {}

    // Places the controls (nominal x and width) in a row of `height`.
    void place (std::initializer_list<std::pair<juce::Component*, juce::Rectangle<int>>> items, int height)
    {
        // lineX of -1 means the row is still on its first line, with the controls at their nominal
        // positions.
        int lineY = y, lineX = -1;
        for (const auto& [component, nominal] : items)
        {
            int x = nominal.getX(), w = nominal.getWidth();
            // With right 500 and the record row (16+190, 216+110, 336+110, 466+220), the first
            // three fit because 446 ≤ 500. The fourth ends at 686, so it wraps: lineY grows by 50,
            // extra becomes 50, and it is placed at x 16.
            if (lineX >= 0 || x + w > right)
            {
                // wrapped: follows the previous control on the continuation line
                if (lineX < 0 || lineX + w > right)
                {
                    lineY += height + 8;
                    extra += height + 8;
                    lineX = 16;
                }
                x = lineX;
                lineX = x + w + 8;
            }
            // The width is cut to what is left of the line and never goes below 0.
            component->setBounds (x, lineY, std::max (0, std::min (w, right - x)), height);
        }
        y = lineY + height;
    }

    // Callers move everything below the row down by this amount.
    int extra = 0;   // height added by continuation lines

private:
    const int right;
    int y;
};
} // namespace

RecordingPage::RecordingPage (AppState& state)
    : Page (state),
      recordingCard ("Aufnahme-Studio",
                     utf8 ("Speichert immer beide Versionen derselben Aufnahme: Original und bearbeitet (WAV, 24 Bit)."),
                     false),
      comparisonCard ("Vorher-Nachher-Vergleich",
                      utf8 ("Beide Spuren stammen aus derselben Aufnahme, sind sample-genau synchron und "
                            "lautheitsangeglichen."),
                      false),
      takeList ({}, &takeModel)
{
    launchDialog = [] (juce::FileChooser& fc, int launchFlags, std::function<void (const juce::File&)> chosen)
    {
        // getResult gives an empty File when the dialog is cancelled, which folderChosen checks
        // for.
        fc.launchAsync (launchFlags, [chosen] (const juce::FileChooser& c) { chosen (c.getResult()); });
    };
    showMessage = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
    {
        showAsyncMessageBox (icon, title, text);
    };
    openFolder = [] (const juce::File& folder)
    {
        // An empty result means the folder was opened; any other text is shown as a warning.
        return juce::String::fromUTF8 (openWithDefaultApp (folder.getFullPathName().toStdString()).c_str());
    };
    readTake = &readMonoAudioFile;

    content.addAndMakeVisible (recordingCard);
    content.addAndMakeVisible (comparisonCard);

    recordButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::error).darker (0.2f));
    pauseButton.setClickingTogglesState (true);
    // These buttons do not toggle on click; showAbMode sets which one of them shows as on.
    for (auto* b : { &selectAButton, &selectBButton, &liveButton })
        b->setClickingTogglesState (false);
    liveButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::good).darker (0.3f));
    liveButton.setTooltip (utf8 ("Spielt das Original ab und bearbeitet es dabei mit deinen aktuellen Einstellungen – "
                                 "jede Änderung an Reglern, EQ, Rauschunterdrückung usw. hörst du sofort."));

    loopToggle.setToggleState (true, juce::dontSendNotification);
    loudnessToggle.setToggleState (true, juce::dontSendNotification);
    // The toggle starts from the engine's monitoring state, or off when there is no engine.
    monitorToggle.setToggleState (engine() != nullptr && engine()->isMonitoring(), juce::dontSendNotification);

    styleLabel (liveHint, 13.0f, false, Palette::good).setJustificationType (juce::Justification::topLeft);
    liveHint.setText (utf8 ("Live-Modus: Lass die Aufnahme in Schleife laufen und ändere links Presets, EQ, Kompressor, "
                            "Rauschunterdrückung oder die smarten Regler – du hörst jede Änderung sofort an deiner "
                            "eigenen Stimme."),
                      juce::dontSendNotification);
    styleLabel (recordingTime, 22.0f, true, Palette::error).setJustificationType (juce::Justification::centredLeft);
    styleLabel (folderLine, 13.0f, false, Palette::textDim).setJustificationType (juce::Justification::centredLeft);
    styleLabel (statusLine, 13.0f, false, Palette::textDim).setJustificationType (juce::Justification::centredLeft);
    styleLabel (playbackOutputLine, 13.0f, false, Palette::textDim).setJustificationType (juce::Justification::centredLeft);

    takeList.setRowHeight (32);
    takeList.setColour (juce::ListBox::backgroundColourId, juce::Colour (Palette::background));
    takeList.setColour (juce::ListBox::outlineColourId, juce::Colour (Palette::outline));
    takeList.setOutlineThickness (1);
    // Selecting a row in the take list starts loading that take.
    takeModel.onSelect = [this] (int) { loadTake(); };

    for (auto* c : std::initializer_list<juce::Component*> { &recordButton, &pauseButton, &stopButton, &recordingTime,
                                                             &folderLine, &chooseFolderButton, &openFolderButton,
                                                             &takeList, &monitorToggle })
        recordingCard.addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*> {
             &waveform, &playButton, &stopPlaybackButton, &selectAButton, &selectBButton, &loopToggle, &loudnessToggle,
             &reprocessButton, &normaliseButton, &silenceButton, &trimButton, &exportButton, &statusLine, &liveButton,
             &saveLiveButton, &liveHint, &playbackOutputLine })
        comparisonCard.addAndMakeVisible (c);

    recordButton.onClick = [this] { recordClicked(); };
    pauseButton.onClick = [this] { pauseClicked(); };
    stopButton.onClick = [this] { stopClicked(); };
    chooseFolderButton.onClick = [this] { chooseFolderClicked(); };
    openFolderButton.onClick = [this] { openFolderClicked(); };
    playButton.onClick = [this] { playAbClicked(); };
    stopPlaybackButton.onClick = [this] { stopPlaybackClicked(); };
    selectAButton.onClick = [this] { selectAClicked(); };
    selectBButton.onClick = [this] { selectBClicked(); };
    reprocessButton.onClick = [this] { reprocessB(); };
    normaliseButton.onClick = [this] { editTakes (normalise); };
    silenceButton.onClick = [this] { editTakes (removeSilence); };
    trimButton.onClick = [this] { editTakes (trimToSelection); };
    exportButton.onClick = [this] { exportClicked(); };
    liveButton.onClick = [this] { selectLiveClicked(); };
    saveLiveButton.onClick = [this] { saveLiveClicked(); };
    loudnessToggle.onClick = [this] { updateLoudnessGains(); };
    monitorToggle.onClick = [this] { monitorToggled(); };
    waveform.onPositionClicked = [this] (double fraction) { waveformClicked (fraction); };

    // tick sets the buttons' enabled states before the first periodic call.
    tick();
    scanTakes();
}

RecordingPage::~RecordingPage()
{
    // a read or an export stops at its next chunk; a running re-render is waited for
    cancelled->store (true);
    worker.removeAllJobs (true, -1);
    takeList.setModel (nullptr);
}

AudioEngine* RecordingPage::engine() const noexcept
{
    return appState->engine;
}

void RecordingPage::warn (const juce::String& title, const juce::String& text)
{
    if (showMessage)
        showMessage (juce::MessageBoxIconType::WarningIcon, title, text);
}

//==============================================================================
void RecordingPage::tick()
{
    auto* e = engine();
    // Record is enabled only while not recording, and pause and stop only while recording.
    const bool rec = e != nullptr && e->isRecording();
    recordButton.setEnabled (! rec);
    pauseButton.setEnabled (rec);
    stopButton.setEnabled (rec);

    if (rec)
    {
        const auto s = (juce::int64) e->getRecordedSeconds();
        const bool paused = e->isRecordingPaused();
        // For example, 125 seconds gives "REC  02:05".
        recordingTime.setText ((paused ? "PAUSE  " : "REC  ") + juce::String::formatted ("%02d:%02d", (int) (s / 60), (int) (s % 60)),
                               juce::dontSendNotification);
        recordingTime.setColour (juce::Label::textColourId, juce::Colour (paused ? Palette::warning : Palette::error));
    }
    else
    {
        recordingTime.setText ({}, juce::dontSendNotification);
    }

    // The playhead is moved only while A/B playback is running.
    if (e != nullptr && e->isAbPlaying())
    {
        waveform.playPosition = e->getAbPlaybackPosition();
        waveform.repaint();
    }
}

void RecordingPage::audioSetupChanged()
{
    // When the page is hidden, visibilityChanged updates the line once it is shown again.
    if (isShowing())
        updatePlaybackOutputLine();
}

void RecordingPage::visibilityChanged()
{
    if (isVisible())
        updatePlaybackOutputLine();
}

void RecordingPage::updatePlaybackOutputLine()
{
    const auto output = appState->playbackOutput();
    playbackOutputLine.setText (utf8 ("Wiedergabe über: ") + (output.isNotEmpty() ? output : utf8 ("kein Ausgabegerät gefunden")),
                                juce::dontSendNotification);
}

int RecordingPage::layoutContent (int width)
{
    constexpr int top = 78, bottomMargin = 12;
    const int cardWidth = width - 40;
    // For width 1000: cardWidth 960, w 928, right 944. A card 32 px wide or narrower gives w 0.
    const int w = cardWidth > 32 ? cardWidth - 32 : 0;
    const int right = 16 + w;
    auto at = [] (int x, int wide) { return juce::Rectangle<int> (x, 0, wide, 0); };

    // recording card
    RowLayout rec (right, top);
    rec.place ({ { &recordButton, at (16, 190) }, { &pauseButton, at (216, 110) }, { &stopButton, at (336, 110) },
                 { &recordingTime, at (466, 220) } },
               42);
    // The folder row moves down by however far the record row wrapped.
    const int folderRowY = 130 + rec.extra;
    RowLayout folder (right, folderRowY);
    folder.place ({ { &chooseFolderButton, at (16, 150) }, { &openFolderButton, at (176, 150) },
                    { &folderLine, at (340, std::max (0, right - 340)) } },
                  30);
    const int recordingShift = rec.extra + folder.extra;
    monitorToggle.setBounds (16, 168 + recordingShift, std::min (420, w), 28);
    // The take list fills the space from listTop to 12 px above the card's bottom, which is 242 px
    // without any wrapping.
    const int recordingHeight = 458 + recordingShift;
    const int listTop = 204 + recordingShift;
    takeList.setBounds (16, listTop, w, std::max (0, recordingHeight - bottomMargin - listTop));
    recordingCard.setBounds (20, 20, cardWidth, recordingHeight);

    // comparison card
    waveform.setBounds (16, top, w, 220);
    RowLayout playRow (right, 310);
    playRow.place ({ { &playButton, at (16, 110) }, { &stopPlaybackButton, at (134, 110) },
                     { &selectAButton, at (264, 140) }, { &selectBButton, at (412, 140) },
                     { &liveButton, at (560, 250) }, { &loopToggle, at (830, 120) },
                     { &loudnessToggle, at (950, 200) } },
                   36);
    int shift = playRow.extra;
    // The output line has a fixed slot, and playbackOutputHeight moves everything below it down by
    // 28 px.
    playbackOutputLine.setBounds (16, 350 + shift, w, 22);
    shift += playbackOutputHeight;

    // Each edit button is as wide as its text needs at height 34, plus 20 px.
    auto fitWidth = [] (juce::TextButton& b) { return b.getBestWidthForHeight (34) + 20; };
    const int n = fitWidth (normaliseButton), s = fitWidth (silenceButton), t = fitWidth (trimButton);
    RowLayout editRow (right, 356 + shift);
    editRow.place ({ { &reprocessButton, at (16, 330) }, { &normaliseButton, at (354, n) },
                     { &silenceButton, at (354 + n + 8, s) }, { &trimButton, at (354 + n + s + 16, t) },
                     { &exportButton, at (354 + n + s + t + 24, fitWidth (exportButton)) } },
                   34);
    shift += editRow.extra;

    saveLiveButton.setBounds (16, 398 + shift, std::min (240, w), 34);
    statusLine.setBounds (16, 438 + shift, w, 28);
    liveHint.setBounds (16, 466 + shift, w, 40);
    // The comparison card grows by every shift from wrapping and from the output line.
    comparisonCard.setBounds (20, recordingCard.getBottom() + 16, cardWidth, 528 + shift);

    return comparisonCard.getBottom() + 20;
}

//==============================================================================
void RecordingPage::recordClicked()
{
    if (auto* e = engine())
        if (const auto error = e->startRecording (appState->recordingsFolder()); error.isNotEmpty())
            warn ("Aufnahme", error);
    // tick runs at once so the buttons show the new recording state.
    tick();
}

void RecordingPage::pauseClicked()
{
    if (auto* e = engine())
        e->setRecordingPaused (pauseButton.getToggleState());
}

void RecordingPage::stopClicked()
{
    if (auto* e = engine())
        e->stopRecording();
    // The pause button is reset so the next recording does not start shown as paused.
    pauseButton.setToggleState (false, juce::dontSendNotification);

    // The takes are rescanned 300 ms later; the SafePointer skips this if the page is gone by
    // then.
    juce::Timer::callAfterDelay (300, [safe = juce::Component::SafePointer<RecordingPage> (this)]
    {
        if (safe != nullptr)
            safe->reloadAfterStop();
    });
    tick();
}

void RecordingPage::reloadAfterStop()
{
    scanTakes();
    if (takeModel.takes.isEmpty())
        return;
    // a row that was already selected reports no change: then the take is loaded here
    const int loadsBefore = takeGeneration;
    // Row 0 is the newest take after sortNewestFirst.
    takeList.selectRow (0, false, true);
    if (takeGeneration == loadsBefore)
        loadTake();
}

void RecordingPage::chooseFolderClicked()
{
    // The chooser is kept in a member so it stays alive while the dialog runs.
    chooser = std::make_unique<juce::FileChooser> (utf8 ("Aufnahmeordner wählen"), appState->recordingsFolder(), juce::String());
    if (launchDialog)
        launchDialog (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                      [safe = juce::Component::SafePointer<RecordingPage> (this)] (const juce::File& folder)
                      {
                          if (safe != nullptr)
                              safe->folderChosen (folder);
                      });
}

void RecordingPage::folderChosen (const juce::File& folder)
{
    // An empty path means the dialog was cancelled.
    if (folder.getFullPathName().isEmpty())
        return;
    appState->userSettings().setValue (settingsKeys::recordingsFolder, folder.getFullPathName());
    scanTakes();
}

void RecordingPage::openFolderClicked()
{
    const auto folder = appState->recordingsFolder();
    // The folder is created first, so a folder that does not exist yet can still be opened.
    folder.createDirectory();
    if (folder.isDirectory() && openFolder)
        if (const auto error = openFolder (folder); error.isNotEmpty())
            warn (utf8 ("Ordner öffnen"), error);
}

//==============================================================================
void RecordingPage::scanTakes()
{
    const auto folder = appState->recordingsFolder();
    juce::Array<juce::File> takes;
    // Only processed takes are listed; the matching original is found by name when a take is
    // loaded.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileName().matchesWildcard ("*_bearbeitet*.wav", true))
            takes.add (file);
    sortNewestFirst (takes);

    takeModel.takes = takes;
    takeList.updateContent();
    takeList.repaint();
    folderLine.setText ("Speicherort: " + folder.getFullPathName(), juce::dontSendNotification);
}

void RecordingPage::loadTake()
{
    const int row = takeList.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, takeModel.takes.size()))
        return;

    const auto processed = takeModel.takes[row];
    // For example, "take1_bearbeitet.wav" is paired with "take1_original.wav" in the same folder.
    const auto original = processed.getSiblingFile (processed.getFileName().replace ("_bearbeitet", "_original"));
    // Every load request gets a new number, so the result of an older request can be recognised.
    const int generation = ++takeGeneration;

    struct Loaded
    {
        std::vector<float> a, b;
        double rate = 48000.0;
        bool hasOriginal = false;
        juce::String error, originalError;
    };
    setBusy (utf8 ("Aufnahme wird geladen …"));
    runInBackground<Loaded> (
        [processed, original, rate = sampleRate, stop = cancelled, read = readTake]
        {
            Loaded take;
            take.rate = rate;   // kept when the file cannot be read
            take.error = read (processed, take.b, take.rate, stop.get());
            take.hasOriginal = original.existsAsFile();
            if (take.error.isNotEmpty())
            {
                take.b.clear();   // no B: A is cut to nothing anyway
            }
            else if (take.hasOriginal)
            {
                double ignored = 0.0;
                // The original's sample rate is not used; both tracks play at B's rate.
                take.originalError = read (original, take.a, ignored, stop.get());
            }
            else
            {
                // Without an original, A is an exact copy of B.
                take.a = take.b;
            }
            // A gets B's length: a shorter original is padded with silence and a longer one is
            // cut. When B failed to load, A ends up empty too.
            take.a.resize (take.b.size(), 0.0f);
            return take;
        },
        [this, generation, processed, original] (Loaded& take)
        {
            if (generation != takeGeneration)
                return;   // a newer take was chosen meanwhile
            processedFile = processed;
            originalFile = original;
            trackA = std::move (take.a);
            trackB = std::move (take.b);
            sampleRate = take.rate;
            takeChanged();
            // A take with an original opens in live mode (2); one without opens on B (1).
            showAbMode (take.hasOriginal ? 2 : 1);
            juce::String status;
            if (take.error.isNotEmpty())
                status = utf8 ("Aufnahme nicht geladen: ") + take.error;
            else if (take.originalError.isNotEmpty())
                status = utf8 ("Originalspur nicht gelesen (A ist still): ") + take.originalError;
            else if (take.hasOriginal)
                status = utf8 ("A = Original, B = gespeicherte Bearbeitung, Live = Original mit deinen aktuellen "
                               "Einstellungen.");
            else
                status = utf8 ("Zu dieser Datei gibt es keine Originalspur.");
            statusLine.setText (status, juce::dontSendNotification);
        });
}

//==============================================================================
void RecordingPage::playAbClicked()
{
    // Playback starts only if ensureMonitorDevice reports an output; otherwise the user is warned.
    if (appState->ensureMonitorDevice())
    {
        if (auto* e = engine())
            e->startAbPlayback (loopToggle.getToggleState());
    }
    else
    {
        warn ("Wiedergabe", utf8 ("Kein Ausgabegerät gefunden. Wähle unter \"Mikrofon & Geräte\" deine Kopfhörer."));
    }
}

void RecordingPage::stopPlaybackClicked()
{
    if (auto* e = engine())
        e->stopAbPlayback();
}

void RecordingPage::selectAClicked()    { showAbMode (0); }
void RecordingPage::selectBClicked()    { showAbMode (1); }

void RecordingPage::selectLiveClicked()
{
    showAbMode (2);
    // Choosing live also starts playback when it is not already running.
    if (auto* e = engine(); e != nullptr && ! e->isAbPlaying())
        playButton.triggerClick();
}

void RecordingPage::showAbMode (int mode)
{
    if (auto* e = engine())
        e->setAbMode (mode);
    // The waveform shows track 0 for A, and track 1 for both B and live.
    waveform.activeTrack = mode == 0 ? 0 : 1;
    waveform.repaint();
    selectAButton.setToggleState (mode == 0, juce::dontSendNotification);
    selectBButton.setToggleState (mode == 1, juce::dontSendNotification);
    liveButton.setToggleState (mode == 2, juce::dontSendNotification);
    liveHint.setVisible (mode == 2);
}

void RecordingPage::updateLoudnessGains()
{
    float gainA = 1.0f;
    if (loudnessToggle.getToggleState())
    {
        // A is brought to B's level. For example, B at -20 dB and A at -26 dB give d = 6 and gainA
        // of about 2.0; d is clamped to ±30 dB.
        const float d = std::clamp (rmsDb (trackB) - rmsDb (trackA), -30.0f, 30.0f);
        gainA = std::pow (10.0f, d / 20.0f);
    }
    if (auto* e = engine())
        e->setAbGains (gainA, 1.0f);
}

void RecordingPage::waveformClicked (double fraction)
{
    if (auto* e = engine())
        e->setAbPlaybackPosition (fraction);
}

void RecordingPage::monitorToggled()
{
    // Switching off always works. Switching on needs a monitor device; without one the toggle is
    // reset and the user is warned.
    if (! monitorToggle.getToggleState())
    {
        appState->setMonitoring (false);
        return;
    }
    if (appState->ensureMonitorDevice())
    {
        appState->setMonitoring (true);
        return;
    }
    monitorToggle.setToggleState (false, juce::dontSendNotification);
    warn (utf8 ("Mithören"), utf8 ("Kein Kopfhörer-Ausgang gefunden. Wähle unter \"Mikrofon & Geräte\" deine Kopfhörer."));
}

} // namespace tvp::ui
