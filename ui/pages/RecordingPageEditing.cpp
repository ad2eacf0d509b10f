// The recording page's take operations: the edits, re-rendering B and the export.
#include "ui/pages/RecordingPage.h"

#include "app/UserText.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/Mp3Export.h"
#include "ui/FileChoosers.h"
#include "ui/pages/TakeFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace tvp::ui
{

namespace
{
// Decodes the UTF-8 source literals, so umlauts and the ellipsis in status texts survive.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

// Only sets the status text; the busy state itself is pendingJobs, which runInBackground raises.
void RecordingPage::setBusy (const juce::String& whatRuns)
{
    statusLine.setText (whatRuns, juce::dontSendNotification);
}

void RecordingPage::jobFinished()
{
    // Clamped at zero: an extra call cannot push the count negative, which would make isBusy false
    // while a later job still runs.
    pendingJobs = std::max (0, pendingJobs - 1);
    updateTakeButtons();
}

// Leaves pendingJobs alone, because runInBackground calls jobFinished before done runs or the
// failure is rethrown; the reason simply replaces the busy text.
void RecordingPage::jobFailed (const juce::String& why)
{
    statusLine.setText (why, juce::dontSendNotification);
}

// Rethrows to choose the text by exception type. A std::exception whose what() is not valid UTF-8
// falls through to the generic text below, as does any non-standard exception.
juce::String RecordingPage::describeFailure (std::exception_ptr failure)
{
    try
    {
        std::rethrow_exception (failure);
    }
    catch (const std::bad_alloc&)
    {
        return utf8 ("Abgebrochen: Der Arbeitsspeicher reicht dafür nicht.");
    }
    catch (const std::exception& e)
    {
        const char* what = e.what();
        if (isValidUtf8 (what, std::strlen (what)))
            return utf8 ("Abgebrochen: Unerwarteter Fehler (") + juce::String::fromUTF8 (what) + ").";
    }
    catch (...)
    {
    }
    return utf8 ("Abgebrochen: Unerwarteter Fehler.");
}

void RecordingPage::updateTakeButtons()
{
    // Only the take operations are locked while any job is pending; recording, folder and playback
    // buttons stay usable.
    for (auto* b : { &reprocessButton, &normaliseButton, &silenceButton, &trimButton, &exportButton, &saveLiveButton })
        b->setEnabled (! isBusy());
}

// Order matters: the view, then the engine's A/B player if there is one, then loudness gains
// computed from the new tracks.
void RecordingPage::takeChanged()
{
    waveform.setTracks (trackA, trackB);
    if (auto* e = engine())
        e->loadAbTest (trackA, trackB, sampleRate);
    updateLoudnessGains();
}

//==============================================================================
void RecordingPage::editTakes (int operation)
{
    if (trackB.empty() || isBusy())
        return;
    const size_t n = trackB.size();
    juce::String status;

    if (operation == normalise)
    {
        float m = 0.0f;
        for (const float x : trackB)
            m = std::max (m, std::abs (x));
        if (m > 0.0f)
        {
            // The gain maps the peak to 10^-0.05, which is -1 dBFS. For example, a peak of 0.5
            // gives a gain of about 1.78. An all-zero B is left alone rather than divided by zero.
            const auto gain = (float) (std::pow (10.0, -0.05) / m);
            for (auto& x : trackB)
                x *= gain;
        }
        status = "B auf -1 dBFS normalisiert.";
    }
    else
    {
        size_t from = 0, to = 0;
        if (operation == removeSilence)
        {
            // 10^-2.5 is about 0.00316, which is -50 dBFS in amplitude.
            const auto threshold = (float) std::pow (10.0, -2.5);
            size_t first = 0;
            while (first < n && std::abs (trackB[first]) < threshold)
                ++first;
            if (first == n)
            {
                // nothing but silence: there is no end to cut towards, so the take stays whole
                statusLine.setText (utf8 ("Nichts entfernt: Die Aufnahme ist durchgehend still."),
                                    juce::dontSendNotification);
                return;
            }
            size_t end = n;
            // Cannot pass first, since trackB[first] is above the threshold, so end is at least
            // first + 1.
            while (end > first && std::abs (trackB[end - 1]) < threshold)
                --end;
            // Keeps 0.1 s on each side. At 48000 Hz the pad is 4800 samples: with first=10000,
            // end=90000 and n=100000, the cut keeps 5200..94800.
            const auto pad = (size_t) (sampleRate * 0.1);
            // Checked before subtracting so the unsigned index cannot wrap below zero.
            from = first <= pad ? 0 : first - pad;
            to = std::min (end + pad, n);
            status = "Stille entfernt (beide Spuren, bleiben synchron).";
        }
        else if (operation == trimToSelection)
        {
            const double s = waveform.selectionStart, e = waveform.selectionEnd;
            if (s == e)
            {
                statusLine.setText ("Bitte zuerst einen Bereich in der Wellenform markieren (ziehen).",
                                    juce::dontSendNotification);
                return;
            }
            // Selection fractions are scaled to B's length. For example, n=48000 with a selection
            // of 0.25..0.5 keeps samples 12000..24000.
            from = (size_t) ((double) n * s);
            to = (size_t) ((double) n * e);
            status = "Auf Auswahl zugeschnitten (beide Spuren).";
        }
        else
        {
            return;
        }

        // A reversed selection also lands here and changes nothing, without a status message.
        if (from >= to)
            return;
        // both tracks at the same indices, so they stay sample-aligned
        trackA = std::vector<float> (trackA.begin() + (std::ptrdiff_t) from, trackA.begin() + (std::ptrdiff_t) to);
        trackB = std::vector<float> (trackB.begin() + (std::ptrdiff_t) from, trackB.begin() + (std::ptrdiff_t) to);
    }

    // A re-render started before this edit now sees a different generation and is dropped, so it
    // cannot overwrite the edited B.
    ++takeGeneration;
    statusLine.setText (status, juce::dontSendNotification);
    takeChanged();
}

void RecordingPage::reprocessB()
{
    rerender (false);
}

void RecordingPage::saveLiveClicked()
{
    rerender (true);
}

void RecordingPage::rerender (bool exportAfterwards)
{
    if (trackA.empty() || isBusy())
        return;

    const int generation = takeGeneration;
    setBusy (utf8 ("B wird mit den aktuellen Einstellungen neu berechnet …"));
    runInBackground<std::vector<float>> (
        [a = trackA, rate = sampleRate, params = appState->effectiveParams(), profile = appState->noiseProfile]
        {
            return renderOffline (params, a, rate, profile.empty() ? nullptr : &profile);
        },
        [this, generation, exportAfterwards] (std::vector<float>& b)
        {
            if (generation != takeGeneration)
                return;   // another take was loaded meanwhile
            trackB = std::move (b);
            takeChanged();
            // Mode 1 switches listening to B as recorded, which is now the new render.
            showAbMode (1);
            statusLine.setText (utf8 ("B wurde aus dem Original mit den aktuellen Einstellungen neu berechnet (über "
                                      "\"Export\" speichern)."),
                                juce::dontSendNotification);
            // Goes through the button so exportClicked's guards apply. jobFinished has already
            // run, so isBusy is false unless another job is pending.
            if (exportAfterwards)
                exportButton.triggerClick();
        });
}

//==============================================================================
juce::File RecordingPage::exportStartFile() const
{
    // For example, a processed file "take.wav" gives "take_export.wav".
    return appState->recordingsFolder().getChildFile (processedFile.getFileNameWithoutExtension() + "_export.wav");
}

void RecordingPage::exportClicked()
{
    if (trackB.empty() || isBusy())
        return;

    // Held in a member so the chooser outlives the asynchronous dialog. The SafePointer drops the
    // callback if the page is gone.
    chooser = makeExportChooser (exportStartFile());
    if (launchDialog)
        launchDialog (*chooser,
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting,
                      [safe = juce::Component::SafePointer<RecordingPage> (this)] (const juce::File& file)
                      {
                          if (safe != nullptr)
                              safe->exportToFile (file);
                      });
}

void RecordingPage::exportToFile (const juce::File& chosen)
{
    // An empty path is a cancelled dialog.
    if (chosen.getFullPathName().isEmpty() || trackB.empty())
        return;

    const bool mp3 = chosen.hasFileExtension ("mp3");
    const bool flac = chosen.hasFileExtension ("flac");
    // Any other extension becomes .wav. For example, "mix.ogg" and "mix" both become "mix.wav".
    const auto target = mp3 || flac ? chosen : chosen.withFileExtension (".wav");
    // Restored on failure so the busy text does not stay while the warning shows.
    const auto statusBefore = statusLine.getText();

    setBusy (utf8 ("Export läuft …"));
    runInBackground<juce::String> (
        [b = trackB, rate = sampleRate, target, stop = cancelled]
        {
            // The shared flag stays alive even if the page is destroyed mid-write, so the worker
            // can still read it and give up.
            return exportTakeFile (b, rate, target, stop.get());
        },
        [this, target, mp3, statusBefore, rate = sampleRate] (juce::String& error)
        {
            if (error.isNotEmpty())
            {
                statusLine.setText (statusBefore, juce::dontSendNotification);
                warn (mp3 ? "MP3-Export" : "Export", error);
                return;
            }
            statusLine.setText (mp3 ? "Exportiert (MP3, " + juce::String (mp3ExportBitRate (rate)) + " kbit/s): "
                                          + target.getFullPathName()
                                    : "Exportiert: " + target.getFullPathName(),
                                juce::dontSendNotification);
        });
}

} // namespace tvp::ui
