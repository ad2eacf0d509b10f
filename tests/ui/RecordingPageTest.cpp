// The recording and comparison page, driven as a user drives it: on an application state
// whose engine runs on virtual devices, with a temporary recordings folder, stand-ins for
// the dialogs, message boxes and the file manager, and the takes checked sample by sample.
#include "ui/pages/RecordingPage.h"

#include "app/TakeReader.h"
#include "engine/audio/AudioEngine.h"
#include "engine/dsp/ProcessingChain.h"
#include "tests/audio/Mp3Decoding.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/pages/TakeFiles.h"
#include "support/LogCapture.h"
#include "support/TakeBytes.h"
#include "PixelProbes.h"
#include "Screenshot.h"
#include "SyntheticMouse.h"
#include "ToneAndDynamicsPagesSupport.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tvp::ui
{
namespace
{
using namespace test;
using tvp::test::runMessageLoopFor;
using tvp::test::runMessageLoopUntil;

// Compared word for word in several tests as the status after a take whose original exists has
// loaded; any change to the page's wording must be made here too.
const auto withOriginalStatus =
    utf8 ("A = Original, B = gespeicherte Bearbeitung, Live = Original mit deinen aktuellen Einstellungen.");
// The status expected when only the processed file exists; A is then a copy of B and the page
// stays on B.
const auto noOriginalStatus = utf8 ("Zu dieser Datei gibt es keine Originalspur.");

// Builds a mono sine where sample i is amplitude·sin(2π·frequency·i / rate). For example, 440 Hz
// at 48 kHz repeats about every 109.1 samples, so sampled peaks stay just under the amplitude.
// `length` is cast to size_t and must not be negative.
std::vector<float> sine (int length, double frequency, float amplitude, double rate = 48000.0)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * i / rate);
    return x;
}

// A different value at every index (within 24-bit steps), so any shift between the
// tracks shows.
std::vector<float> ramp (int length)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) (i % 4000 - 2000) / 4096.0f;
    return x;
}

// Silence with a burst of a 1 kHz tone at 0.5 in [from, to).
std::vector<float> burst (int length, int from, int to)
{
    // Silence outside [from, to); an empty range such as (0, 0) gives an all-zero take, which the
    // silence test relies on.
    std::vector<float> x ((size_t) length, 0.0f);
    for (int i = from; i < to; ++i)
        x[(size_t) i] = i % 48 == 12 ? 0.5f : 0.25f;
    return x;
}

// Writes a mono 24-bit WAV at `rate`. The ASSERTs return early from this void helper, so a failure
// stops the write but not the calling test.
void writeWav (const juce::File& file, const std::vector<float>& samples, double rate = 48000.0)
{
    // JUCE's file output stream writes at the end of an existing file, so the old file is removed
    // first; otherwise a rewritten take would be appended to its predecessor.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    // The writer takes the stream over only when it is created. If creation fails, the unique_ptr
    // still owns the stream and deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Ownership passes to the writer only after it exists. The writer finalises the WAV header
    // when it is destroyed at the end of this function.
    stream.release();
    const float* channel[] { samples.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channel, 1, (int) samples.size()));
}

// Default values mean "not readable as audio": an empty `format` is how the close-during-export
// test tells an old text file from a finished export.
struct AudioFileInfo
{
    juce::String format;
    int channels = 0, bits = 0;
    double rate = 0.0;
    std::vector<float> samples;
};

// Reads the first channel of any format JUCE's basic formats understand, as floats. A file no
// format accepts yields the default-constructed info instead of an error.
AudioFileInfo inspect (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    AudioFileInfo info { reader->getFormatName(), (int) reader->numChannels, (int) reader->bitsPerSample,
                         reader->sampleRate, std::vector<float> ((size_t) reader->lengthInSamples) };
    float* channel[] { info.samples.data() };
    // Only channel 0 is read, and the length is cast to int, which is enough for the test files'
    // sizes.
    reader->read (channel, 1, 0, (int) reader->lengthInSamples);
    return info;
}

// Fixture on top of UiState, which supplies the state, engine, virtual device world and home
// folder. Every test gets a page on an empty recordings folder, with the dialog, message and file
// manager hooks replaced by recorders the test inspects and answers.
class RecordingPageTest : public UiState
{
protected:
    // The folder is created and stored in the settings before the page is built, because the page
    // reads it when constructed (the folder line shows it at once).
    void SetUp() override
    {
        UiState::SetUp();
        folder = homeFolder().getChildFile ("Aufnahmen");
        ASSERT_TRUE (folder.createDirectory());
        settings().setValue (settingsKeys::recordingsFolder, folder.getFullPathName());
        makePage();
    }

    // The page goes first: it refers to the state and engine that the base teardown destroys. The
    // input is closed before that so no capture runs into teardown.
    void TearDown() override
    {
        page.reset();
        engine->openInput ({});
        UiState::TearDown();
    }

    // Also used after a page was reset. The hooks are set right after construction so no real
    // dialog, message box or file manager ever opens.
    void makePage()
    {
        page = std::make_unique<RecordingPage> (*state);
        page->setBounds (defaultPageArea);
        // Collects "title: text" instead of showing a box, so tests compare whole messages.
        page->showMessage = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)
        {
            messages.add (title + ": " + text);
        };
        // Records the chooser flags and keeps the completion callback. A test answers the dialog
        // later by calling dialogResult, where an empty File means cancelled.
        page->launchDialog = [this] (juce::FileChooser&, int flags, std::function<void (const juce::File&)> chosen)
        {
            dialogFlags.push_back (flags);
            dialogResult = std::move (chosen);
        };
        // Records each folder handed to the file manager and returns `openError`; an empty string
        // means it opened.
        page->openFolder = [this] (const juce::File& f)
        {
            opened.add (f);
            return openError;
        };
    }

    // Writes a take: the processed file and, unless `original` is null, the raw one; the
    // newest take has the largest `age` order.
    juce::File writeTake (const juce::String& stem, const std::vector<float>* original, const std::vector<float>& processed,
                          int order = 0, double rate = 48000.0)
    {
        // The take list is sorted by the processed file's modification time only. For example,
        // order 2 sets base + 2000 ms, newer than order 1 at base + 1000 ms.
        const auto b = folder.getChildFile (stem + "_bearbeitet.wav");
        writeWav (b, processed, rate);
        if (original != nullptr)
            writeWav (folder.getChildFile (stem + "_original.wav"), *original, rate);
        b.setLastModificationTime (juce::Time (base + order * 1000));
        return b;
    }

    // Edits, loads and exports run on the page's worker; 20 s bounds the wait so a stuck worker
    // fails the test instead of hanging it.
    void waitIdle()
    {
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! page->isBusy(); }, 20000));
    }

    // Shows the folder's takes and loads one, as clicking its row does.
    void load (int row = 0)
    {
        page->scanTakes();
        // Deselecting first makes selectRow a real change even when the row was already selected,
        // so the load is started again.
        page->takeList.deselectAllRows();
        page->takeList.selectRow (row);
        waitIdle();
    }

    // Loads a take whose files carry `bytesA` and `bytesB` (headers that do not tell the
    // truth) for the audio of `original` and `processed`: both tracks are what the files
    // really hold, the original cut to the processed file's length.
    void expectTakeLoadsWhatItsFilesHold (const tvp::test::Wav& original, const std::string& bytesA,
                                          const tvp::test::Wav& processed, const std::string& bytesB)
    {
        // Truthful copies of both files, read through JUCE, give the reference audio that the
        // untruthful files must load to.
        const auto honestA = folder.getChildFile ("honest_a.wav"), honestB = folder.getChildFile ("honest_b.wav");
        ASSERT_TRUE (honestA.replaceWithData (original.honest().bytes().data(), original.honest().bytes().size()));
        ASSERT_TRUE (honestB.replaceWithData (processed.honest().bytes().data(), processed.honest().bytes().size()));
        const auto a = inspect (honestA).samples, b = inspect (honestB).samples;
        ASSERT_EQ (b.size(), (size_t) processed.frames);
        ASSERT_TRUE (folder.getChildFile ("take_original.wav").replaceWithData (bytesA.data(), bytesA.size()));
        ASSERT_TRUE (folder.getChildFile ("take_bearbeitet.wav").replaceWithData (bytesB.data(), bytesB.size()));

        load (0);
        EXPECT_EQ (page->trackB, b);
        // A is expected cut to B's length, so `original` must hold at least `processed.frames`
        // frames.
        EXPECT_EQ (page->trackA, std::vector<float> (a.begin(), a.begin() + (std::ptrdiff_t) b.size()));
        EXPECT_EQ (page->statusLine.getText(), withOriginalStatus);
    }

    // A two-channel output the engine can play and monitor on. Volume 1.0 makes the captured
    // output equal to the played signal, which the loudness test compares peak for peak.
    tvp::test::TestDevice& headphones()
    {
        auto& phones = world->addDevice ({ .name = utf8 ("Kopfhörer"), .numOutputChannels = 2 });
        state->setMonitorVolume (1.0f);
        return phones;
    }

    juce::File folder;
    // An hour before now, so every modification time writeTake sets lies in the past and in order,
    // one second per `order` step.
    juce::int64 base = juce::Time::getCurrentTime().toMilliseconds() - 3600 * 1000;
    std::unique_ptr<RecordingPage> page;
    juce::StringArray messages;
    std::vector<int> dialogFlags;
    // Holds only the most recent dialog's callback; each new dialog replaces it.
    std::function<void (const juce::File&)> dialogResult;
    juce::Array<juce::File> opened;
    // Empty means the file manager opened. A test sets text here to make the opening fail with
    // that reason.
    juce::String openError;
};

//==============================================================================
TEST_F (RecordingPageTest, CardsControlsAndTheirTexts)
{
    auto& p = *page;
    EXPECT_EQ (p.recordingCard.title, "Aufnahme-Studio");
    EXPECT_EQ (p.recordingCard.description,
               utf8 ("Speichert immer beide Versionen derselben Aufnahme: Original und bearbeitet (WAV, 24 Bit)."));
    EXPECT_FALSE (p.recordingCard.hasToggle);
    EXPECT_EQ (p.comparisonCard.title, "Vorher-Nachher-Vergleich");
    EXPECT_EQ (p.comparisonCard.description,
               utf8 ("Beide Spuren stammen aus derselben Aufnahme, sind sample-genau synchron und lautheitsangeglichen."));
    EXPECT_FALSE (p.comparisonCard.hasToggle);

    const std::pair<juce::Button*, const char*> captions[] {
        { &p.recordButton, "Aufnahme starten" }, { &p.pauseButton, "Pause" }, { &p.stopButton, "Stopp" },
        { &p.chooseFolderButton, "Ordner wählen" }, { &p.openFolderButton, "Ordner öffnen" },
        { &p.playButton, "Abspielen" }, { &p.stopPlaybackButton, "Stopp" }, { &p.selectAButton, "A: Original" },
        { &p.selectBButton, "B: Bearbeitet" }, { &p.reprocessButton, "Mit aktuellen Einstellungen neu berechnen" },
        { &p.normaliseButton, "Normalisieren" }, { &p.silenceButton, "Stille entfernen" },
        { &p.trimButton, "Auf Auswahl zuschneiden" }, { &p.exportButton, "Export ..." },
        { &p.liveButton, "B live: aktuelle Einstellungen" }, { &p.saveLiveButton, "Live-Version speichern" },
        { &p.loopToggle, "Schleife" }, { &p.loudnessToggle, "Lautheit angleichen" },
        { &p.monitorToggle, "Beim Aufnehmen mithören (Kopfhörer)" },
    };
    // Every caption must match exactly, be visible and sit somewhere inside one of the two cards.
    for (const auto& [button, caption] : captions)
    {
        EXPECT_EQ (button->getButtonText(), utf8 (caption));
        EXPECT_TRUE (button->isVisible()) << caption;
        EXPECT_TRUE (p.recordingCard.isParentOf (button) || p.comparisonCard.isParentOf (button)) << caption;
    }
    for (auto* b : { &p.recordButton, &p.pauseButton, &p.stopButton, &p.chooseFolderButton, &p.openFolderButton })
        EXPECT_EQ (b->getParentComponent(), &p.recordingCard);
    EXPECT_EQ (p.monitorToggle.getParentComponent(), &p.recordingCard);
    EXPECT_EQ (p.takeList.getParentComponent(), &p.recordingCard);
    EXPECT_EQ (p.waveform.getParentComponent(), &p.comparisonCard);

    // The record button is drawn in the error colour darkened by 0.2; "B live" when on uses the
    // good colour darkened by 0.3, which the screenshot test also looks for.
    EXPECT_EQ (p.recordButton.findColour (juce::TextButton::buttonColourId), darkerBy (Palette::error, 0.2));
    EXPECT_EQ (p.liveButton.findColour (juce::TextButton::buttonOnColourId), darkerBy (Palette::good, 0.3));
    EXPECT_EQ (p.liveButton.getTooltip(), utf8 ("Spielt das Original ab und bearbeitet es dabei mit deinen aktuellen "
                                                "Einstellungen – jede Änderung an Reglern, EQ, Rauschunterdrückung usw. "
                                                "hörst du sofort."));
    // Only Pause toggles on its own click. A, B and Live have their states set by the page from
    // the engine's mode, so a click cannot leave them out of step.
    EXPECT_TRUE (p.pauseButton.getClickingTogglesState());
    for (auto* b : { &p.selectAButton, &p.selectBButton, &p.liveButton })
        EXPECT_FALSE (b->getClickingTogglesState());
    EXPECT_TRUE (p.loopToggle.getToggleState());
    EXPECT_TRUE (p.loudnessToggle.getToggleState());
    EXPECT_FALSE (p.monitorToggle.getToggleState()) << "the engine is not monitoring";

    EXPECT_EQ (p.liveHint.getText(), utf8 ("Live-Modus: Lass die Aufnahme in Schleife laufen und ändere links Presets, EQ, "
                                           "Kompressor, Rauschunterdrückung oder die smarten Regler – du hörst jede Änderung "
                                           "sofort an deiner eigenen Stimme."));
    // The hint shows while the page is in live mode, which a freshly made page is in; choosing A
    // or B hides it.
    EXPECT_TRUE (p.liveHint.isVisible()) << "until the first mode change";
    EXPECT_EQ (p.liveHint.findColour (juce::Label::textColourId).getARGB(), Palette::good);
    EXPECT_EQ (p.liveHint.getFont().getHeight(), 13.0f);
    EXPECT_EQ (p.recordingTime.getFont().getHeight(), 22.0f);
    EXPECT_TRUE (p.recordingTime.getFont().isBold());
    EXPECT_EQ (p.folderLine.findColour (juce::Label::textColourId).getARGB(), Palette::textDim);
    EXPECT_EQ (p.statusLine.findColour (juce::Label::textColourId).getARGB(), Palette::textDim);
    EXPECT_TRUE (p.statusLine.getText().isEmpty());
    // The folder line reads the path stored in SetUp, prefixed with "Speicherort: ".
    EXPECT_EQ (p.folderLine.getText(), "Speicherort: " + folder.getFullPathName());
    EXPECT_EQ (p.takeList.getRowHeight(), 32);
    EXPECT_TRUE (p.trackA.empty() && p.trackB.empty());
    EXPECT_EQ (p.sampleRate, 48000.0);
}

TEST_F (RecordingPageTest, LayoutFollowsTheRowsAndOnlyWrapsWhatWouldBeCut)
{
    // wide enough for every row as it stands
    page->setBounds (0, 0, 1400, 900);
    // The controls start 16 px inside the card and end 16 px before its right edge, so this is the
    // width full-width rows get.
    const int w = page->recordingCard.getWidth() - 32;
    EXPECT_EQ (page->recordingCard.getBounds(), juce::Rectangle<int> (20, 20, 1400 - 10 - 40, 458));
    // The comparison card's height includes 28 px for the output line, which pushes the edit row
    // and everything after it down.
    EXPECT_EQ (page->comparisonCard.getBounds(), juce::Rectangle<int> (20, 494, 1400 - 10 - 40, 528 + 28));
    EXPECT_EQ (page->content.getHeight(), 1042 + 28);
    EXPECT_EQ (page->recordButton.getBounds(), juce::Rectangle<int> (16, 78, 190, 42));
    EXPECT_EQ (page->recordingTime.getBounds(), juce::Rectangle<int> (466, 78, 220, 42));
    EXPECT_EQ (page->folderLine.getBounds(), juce::Rectangle<int> (340, 130, 16 + w - 340, 30));
    EXPECT_EQ (page->monitorToggle.getBounds(), juce::Rectangle<int> (16, 168, 420, 28));
    EXPECT_EQ (page->takeList.getBounds(), juce::Rectangle<int> (16, 204, w, 242));
    EXPECT_EQ (page->waveform.getBounds(), juce::Rectangle<int> (16, 78, w, 220));
    EXPECT_EQ (page->loudnessToggle.getBounds(), juce::Rectangle<int> (950, 310, 200, 36));
    EXPECT_EQ (page->playbackOutputLine.getBounds(), juce::Rectangle<int> (16, 350, w, 22));
    // the line naming the output moves what follows down by 28
    EXPECT_EQ (page->normaliseButton.getPosition(), juce::Point<int> (354, 356 + 28));
    // Text buttons are as wide as their caption needs at a height of 34 plus 20 px, so no caption
    // is cut.
    EXPECT_EQ (page->normaliseButton.getWidth(), page->normaliseButton.getBestWidthForHeight (34) + 20);
    EXPECT_EQ (page->silenceButton.getX(), page->normaliseButton.getRight() + 8);
    EXPECT_EQ (page->saveLiveButton.getBounds(), juce::Rectangle<int> (16, 398 + 28, 240, 34));
    EXPECT_EQ (page->statusLine.getBounds(), juce::Rectangle<int> (16, 438 + 28, w, 28));
    EXPECT_EQ (page->liveHint.getBounds(), juce::Rectangle<int> (16, 466 + 28, w, 40));

    // in the program's window the play row and the edit row no longer fit: what would be
    // cut moves to a line of its own, nothing overlaps and no caption is cut
    expectCleanLayout (*page, page->content);
    // At both of the program's own sizes the rows no longer fit. The fixed widths (250, 120, 200)
    // and caption-based widths must stay as they were, and the wrapped controls go to new lines.
    for (const auto& area : { smallestPageArea, defaultPageArea })
    {
        page->setBounds (area);
        for (juce::Button* b : std::initializer_list<juce::Button*> { &page->liveButton, &page->loopToggle, &page->loudnessToggle,
                                                                       &page->trimButton, &page->exportButton })
            EXPECT_EQ (b->getWidth(), b == &page->liveButton ? 250 : b == &page->loopToggle ? 120 : b == &page->loudnessToggle ? 200
                                     : static_cast<juce::TextButton*> (b)->getBestWidthForHeight (34) + 20)
                << b->getButtonText() << " at " << area.getWidth();
        // The loudness toggle now sits below the play row, so the comparison card grows beyond its
        // wide-layout height.
        EXPECT_GT (page->loudnessToggle.getY(), page->playButton.getY());
        EXPECT_GT (page->comparisonCard.getHeight(), 528 + 28);
    }
}

//==============================================================================
TEST_F (RecordingPageTest, TakeListIsNewestFirstAndIgnoresOtherFiles)
{
    const auto tone = sine (480, 440.0, 0.2f);
    // Modification order: x at +1000, upper at +3000, y at +5000, so the list must read y, upper,
    // x. This holds even though y's name carries a suffix after "_bearbeitet" and upper's
    // extension is upper case.
    const auto x = writeTake ("x", &tone, tone, 1);
    const auto y = folder.getChildFile ("y_bearbeitet_2.wav");
    writeWav (y, tone);
    y.setLastModificationTime (juce::Time (base + 5000));
    const auto upper = folder.getChildFile ("z_bearbeitet.WAV");
    writeWav (upper, tone);
    upper.setLastModificationTime (juce::Time (base + 3000));
    // None of these may be listed: a text file, a FLAC named like a take, a take inside a
    // subfolder, and a directory with a take's name.
    folder.getChildFile ("notizen.txt").replaceWithText ("x");
    folder.getChildFile ("z_bearbeitet.flac").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    writeWav (folder.getChildFile ("sub/w_bearbeitet.wav"), tone);
    folder.getChildFile ("ordner_bearbeitet.wav").createDirectory();

    page->scanTakes();
    EXPECT_EQ (page->takeModel.takes, (juce::Array<juce::File> { y, upper, x }));

    // rows read the take's name without "_bearbeitet"
    const auto row = render (600, 32, [&] (juce::Graphics& g) { page->takeModel.paintListBoxItem (0, g, 600, 32, false); });
    EXPECT_FALSE (isBlank (row, { 12, 0, 100, 32 }));
}

TEST_F (RecordingPageTest, ChoosingAnotherFolderStoresItAndListsItsTakes)
{
    const auto other = homeFolder().getChildFile ("Andere Aufnahmen");
    other.createDirectory();
    writeWav (other.getChildFile ("neu_bearbeitet.wav"), sine (480, 440.0, 0.2f));

    // The folder dialog must open to pick directories only; the test answers it through
    // dialogResult.
    page->chooseFolderClicked();
    ASSERT_EQ (dialogFlags.size(), 1u);
    EXPECT_EQ (dialogFlags[0], juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);

    // An empty File is a cancel: the stored folder stays and the list stays as it was, empty here.
    dialogResult (juce::File());   // cancelled
    EXPECT_EQ (state->recordingsFolder(), folder);
    EXPECT_EQ (page->takeModel.takes.size(), 0);

    // A chosen folder is written to the settings, rescanned, and shown in the folder line.
    dialogResult (other);
    EXPECT_EQ (settings().getValue (settingsKeys::recordingsFolder), other.getFullPathName());
    EXPECT_EQ (page->takeModel.takes, juce::Array<juce::File> { other.getChildFile ("neu_bearbeitet.wav") });
    EXPECT_EQ (page->folderLine.getText(), "Speicherort: " + other.getFullPathName());
}

TEST_F (RecordingPageTest, OpenFolderCreatesTheFolderAndHandsItToTheFileManager)
{
    // Deleted first, so the button must create the folder before handing it on.
    ASSERT_TRUE (folder.deleteRecursively());
    click (page->openFolderButton);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (opened, juce::Array<juce::File> { folder });
    EXPECT_TRUE (messages.isEmpty());

    // A non-empty reason makes the hook fail; the page shows it under the title "Ordner öffnen".
    openError = "Das Programm \"xdg-open\" konnte nicht gestartet werden.";
    click (page->openFolderButton);
    EXPECT_EQ (messages, juce::StringArray { utf8 ("Ordner öffnen: ") + openError });
}

//==============================================================================
TEST_F (RecordingPageTest, ARecordingShowsItsTimeAndItsTakeIsLoadedAfterTheStop)
{
    // Before any recording: only Record is enabled and the time label is empty.
    page->tick();
    EXPECT_TRUE (page->recordButton.isEnabled());
    EXPECT_FALSE (page->pauseButton.isEnabled());
    EXPECT_FALSE (page->stopButton.isEnabled());
    EXPECT_TRUE (page->recordingTime.getText().isEmpty());

    // without a microphone the engine says why
    click (page->recordButton);
    EXPECT_EQ (messages, juce::StringArray { "Aufnahme: Kein Mikrofon aktiv." });

    auto& mic = openVoiceMicrophone (*engine, *world);
    // The engine checks its input once a second; this call runs that check at once, so Record sees
    // a running input.
    engine->timerCallback();   // the watchdog's second: the engine sees its input running
    click (page->recordButton);
    ASSERT_TRUE (engine->isRecording());
    page->tick();
    EXPECT_FALSE (page->recordButton.isEnabled());
    EXPECT_TRUE (page->pauseButton.isEnabled());
    EXPECT_TRUE (page->stopButton.isEnabled());

    const int blockSize = engine->inputManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples();
    // Steps the virtual microphone ten blocks at a time until at least 51200 samples, about 1.07 s
    // at 48 kHz, are recorded. The page shows whole seconds, so the label reads 00:01.
    for (int recorded = 0; recorded < 51200; recorded += 10 * blockSize)   // 1.07 s
    {
        mic.step (10);
        // Waits until the writer has drained, so the recording holds every stepped block before
        // the next step.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return engine->getRecordingBacklog() == 0; }));
    }
    page->tick();
    EXPECT_EQ (page->recordingTime.getText(), "REC  00:01");
    EXPECT_EQ (page->recordingTime.findColour (juce::Label::textColourId).getARGB(), Palette::error);

    click (page->pauseButton);
    EXPECT_TRUE (engine->isRecordingPaused());
    page->tick();
    EXPECT_EQ (page->recordingTime.getText(), "PAUSE  00:01");
    EXPECT_EQ (page->recordingTime.findColour (juce::Label::textColourId).getARGB(), Palette::warning);
    click (page->pauseButton);
    EXPECT_FALSE (engine->isRecordingPaused());

    click (page->stopButton);
    EXPECT_FALSE (engine->isRecording());
    page->tick();
    EXPECT_TRUE (page->recordingTime.getText().isEmpty());
    // Right after the stop the list is still empty; the page rescans and loads the new take only
    // after a delay.
    EXPECT_TRUE (page->takeModel.takes.isEmpty()) << "the list follows 300 ms later";

    // The new take is loaded: both files are the engine's, A and B have the same length, and live
    // mode is on because an original exists.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! page->trackB.empty() && ! page->isBusy(); }));
    ASSERT_EQ (page->takeModel.takes.size(), 1);
    EXPECT_EQ (page->takeList.getSelectedRow(), 0);
    EXPECT_EQ (page->processedFile, engine->getProcessedFile());
    EXPECT_EQ (page->originalFile, engine->getOriginalFile());
    EXPECT_TRUE (page->processedFile.getFileName().matchesWildcard ("Aufnahme_*_bearbeitet.wav", false));
    EXPECT_EQ (page->trackA.size(), page->trackB.size());
    EXPECT_GE (page->trackB.size(), 48000u);
    EXPECT_EQ (page->statusLine.getText(), withOriginalStatus);
    EXPECT_TRUE (page->liveButton.getToggleState());
    EXPECT_EQ (engine->getAbMode(), 2);
}

TEST_F (RecordingPageTest, TheNewestTakeIsLoadedAfterAStopEvenWhenItWasSelected)
{
    // Loads a 4800-sample take, then replaces its processed file with 9600 samples while row 0
    // stays selected.
    const auto tone = sine (4800, 440.0, 0.2f);
    writeTake ("alt", &tone, tone, 0);
    load (0);
    ASSERT_EQ (page->trackB.size(), 4800u);

    // the selected row stays selected, its take changed on disk
    writeWav (folder.getChildFile ("alt_bearbeitet.wav"), sine (9600, 440.0, 0.2f));
    // A stop rescans and loads the newest take even though its row did not change; the size 9600
    // shows that the new file was read.
    page->stopClicked();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return page->trackB.size() == 9600u && ! page->isBusy(); }));
    EXPECT_EQ (page->takeList.getSelectedRow(), 0);

    // a page that is gone by then is left alone
    page->stopClicked();
    page.reset();
    runMessageLoopFor (400);
}

//==============================================================================
TEST_F (RecordingPageTest, LoadingRunsOnTheWorkerAndSaysSo)
{
    // One second of audio, so the load is still on the worker when the checks just below it run.
    const auto a = ramp (48000), b = sine (48000, 440.0, 0.3f);
    writeTake ("take", &a, b);
    page->scanTakes();
    // Selecting a row starts the load on the worker and returns at once.
    page->takeList.selectRow (0);

    // the message thread is free again at once: nothing is loaded until the result is back
    EXPECT_TRUE (page->isBusy());
    EXPECT_TRUE (page->trackB.empty());
    EXPECT_EQ (page->statusLine.getText(), utf8 ("Aufnahme wird geladen …"));
    // Every button that works on the tracks is disabled while the worker runs.
    for (auto* button : { &page->reprocessButton, &page->normaliseButton, &page->silenceButton, &page->trimButton,
                          &page->exportButton, &page->saveLiveButton })
        EXPECT_FALSE (button->isEnabled()) << button->getButtonText();

    waitIdle();
    EXPECT_EQ (page->trackB.size(), 48000u);
    EXPECT_TRUE (page->exportButton.isEnabled());
}

TEST_F (RecordingPageTest, ATakeLoadsWithOrWithoutItsOriginal)
{
    // "ohne" is newer and so is row 0; "mit" with its original is row 1.
    const auto a = ramp (4800), b = sine (4800, 440.0, 0.3f);
    writeTake ("mit", &a, b, 0);
    writeTake ("ohne", nullptr, b, 1);

    load (1);   // "mit" is older
    EXPECT_EQ (page->processedFile, folder.getChildFile ("mit_bearbeitet.wav"));
    EXPECT_EQ (page->originalFile, folder.getChildFile ("mit_original.wav"));
    EXPECT_NE (page->trackA, page->trackB);
    EXPECT_NEAR (page->trackA[1234], a[1234], 1.0e-6f);
    EXPECT_EQ (page->statusLine.getText(), withOriginalStatus);
    // With an original the page starts in live mode (2), and the waveform shows B (track 1).
    EXPECT_EQ (engine->getAbMode(), 2);
    EXPECT_TRUE (page->liveButton.getToggleState());
    EXPECT_TRUE (page->liveHint.isVisible());
    EXPECT_EQ (page->waveform.activeTrack, 1);

    load (0);
    // Without an original, A is a copy of B, the mode is B (1) and live mode is off, hiding the
    // hint.
    EXPECT_EQ (page->trackA, page->trackB);
    EXPECT_EQ (page->statusLine.getText(), noOriginalStatus);
    EXPECT_EQ (engine->getAbMode(), 1);
    EXPECT_TRUE (page->selectBButton.getToggleState());
    EXPECT_FALSE (page->liveButton.getToggleState());
    EXPECT_FALSE (page->liveHint.isVisible());
}

TEST_F (RecordingPageTest, AIsCutOrPaddedToTheLengthOfB)
{
    const auto b = sine (4800, 440.0, 0.3f);
    // Three cases: A longer than B (cut), shorter (padded with zeros), and equal. Indices 0, 1000
    // and 3799 exist in all three.
    for (const int lengthA : { 5800, 3800, 4800 })
    {
        SCOPED_TRACE (lengthA);
        const auto a = ramp (lengthA);
        writeTake ("take", &a, b);
        load (0);
        ASSERT_EQ (page->trackA.size(), 4800u);
        for (int i : { 0, 1000, 3799 })
            EXPECT_NEAR (page->trackA[(size_t) i], a[(size_t) i], 1.0e-6f);
        // Only the 3800-sample case enters this loop: indices 3800 to 4799 must be zeros.
        for (int i = lengthA; i < 4800; ++i)
            ASSERT_EQ (page->trackA[(size_t) i], 0.0f) << i;
    }
}

TEST_F (RecordingPageTest, AnUnreadableTakeLeavesBothTracksEmpty)
{
    // Text under a take's name: the load fails and leaves both tracks empty.
    folder.getChildFile ("kaputt_bearbeitet.wav").replaceWithText ("kein Audio");
    load (0);
    EXPECT_TRUE (page->trackA.empty());
    EXPECT_TRUE (page->trackB.empty());
    // With empty tracks, every edit, a re-render and an export must do nothing: nothing runs and
    // no dialog opens.
    for (int op : { 0, 1, 2 })
        page->editTakes (op);
    page->reprocessB();
    page->exportClicked();
    EXPECT_FALSE (page->isBusy());
    EXPECT_TRUE (dialogFlags.empty());
}

// A take's header that claims more than the file holds: both tracks are what the files
// really hold.
TEST_F (RecordingPageTest, ATakeWhoseHeadersClaimTooMuchLoadsAsFarAsItsDataGoes)
{
    // RF64 files whose 64-bit data sizes claim far more than is there: 2^40 bytes, and for B the
    // largest 64-bit value. B is format tag 3, which in WAV is IEEE float, at 32 bits.
    const tvp::test::Wav original { .frames = 3000, .rf64 = true, .claimedDs64Data = std::uint64_t (1) << 40 };
    const tvp::test::Wav processed { .tag = 3, .bits = 32, .frames = 2500, .rf64 = true,
                                     .claimedDs64Data = ~std::uint64_t (0) };
    expectTakeLoadsWhatItsFilesHold (original, original.bytes(), processed, processed.bytes());
}

// A take left by a program killed while recording: its headers count less than the files
// hold (the original's nothing). Both tracks are all the audio the files hold, where
// they used to load as silence.
TEST_F (RecordingPageTest, ATakeLeftByAKilledProgramLoadsAllItsAudio)
{
    // countingOnly rewrites the headers' counts: 0 for the original and 3000 for the processed
    // file, both less than the data that follows.
    tvp::test::Wav original, processed;
    original.frames = 3000;
    processed.frames = 2900;
    expectTakeLoadsWhatItsFilesHold (original, tvp::test::countingOnly (original.bytes(), 0), processed,
                                     tvp::test::countingOnly (processed.bytes(), 1000 * 3));
}

// A FIFO named like a take (as the processed file or as its original) is refused at
// once; the page says why and stays ready for the next take.
TEST_F (RecordingPageTest, AFifoAmongTheTakesIsRefusedAndThePageStaysUsable)
{
    const auto b = sine (4800, 440.0, 0.3f);
    // "echt" is order 0 and "pipe" order 1; pipe's original below is a FIFO.
    writeTake ("echt", nullptr, b, 0);
    writeTake ("pipe", nullptr, b, 1);
    const auto fifoB = folder.getChildFile ("fifo_bearbeitet.wav"), fifoA = folder.getChildFile ("pipe_original.wav");
    for (const auto& f : { fifoB, fifoA })
        ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
    // Newer than both real takes, so the FIFO take is row 0 and the list reads fifo, pipe, echt.
    fifoB.setLastModificationTime (juce::Time (base + 2000));

    // On a blocked read the worker never comes back: a writer on the FIFO lets it go, so
    // the test fails instead of hanging.
    auto loadOrRelease = [this] (int row)
    {
        page->scanTakes();
        page->takeList.deselectAllRows();
        page->takeList.selectRow (row);
        // Ten seconds is far longer than loading a small take needs; running out means the worker
        // is blocked on a FIFO.
        if (runMessageLoopUntil ([this] { return ! page->isBusy(); }, 10000))
            return true;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
        runMessageLoopUntil ([this] { return ! page->isBusy(); }, 10000);
        return false;
    };

    page->scanTakes();
    ASSERT_EQ (page->takeModel.takes.size(), 3);
    ASSERT_EQ (page->takeModel.takes[0], fifoB);
    ASSERT_TRUE (loadOrRelease (0)) << "loading a FIFO blocked the page's worker";
    EXPECT_EQ (page->statusLine.getText(), utf8 ("Aufnahme nicht geladen: Das ist keine normale Datei."));
    EXPECT_TRUE (page->trackB.empty());
    // After a refusal every button is enabled again, Play included, so the page takes the next
    // action.
    for (auto* button : { &page->reprocessButton, &page->normaliseButton, &page->silenceButton, &page->trimButton,
                          &page->exportButton, &page->saveLiveButton, &page->playButton })
        EXPECT_TRUE (button->isEnabled()) << button->getButtonText();

    // the refusal is in view under the comparison card's buttons, in the status colour
    page->viewport.setViewPosition (0, page->comparisonCard.getY() - 20);
    const auto shot = page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_TRUE (writeScreenshot (shot, "recording-page-fifo-refused.png"));
    // The status line's bounds are relative to the card. Adding the card's and viewport's
    // positions and subtracting the scroll gives its place in the page snapshot.
    const auto status = page->statusLine.getBounds() + page->comparisonCard.getPosition() + page->viewport.getPosition()
                        - page->viewport.getViewPosition();
    ASSERT_TRUE (shot.getBounds().contains (status));
    // Some pixel inside the status line must be within distance 40 of the dim text colour, so its
    // text is drawn.
    EXPECT_LE (colourDistance (nearestPixelIn (shot, status, juce::Colour (Palette::textDim)), juce::Colour (Palette::textDim)), 40)
        << "the status line shows its text";

    // the processed file is real, its original a FIFO: B loads, A stays silent, and the status says why
    ASSERT_TRUE (loadOrRelease (1)) << "loading a FIFO as the original blocked the page's worker";
    // Row 1 is "pipe": B reads normally, and A is silence of B's length because its original is a
    // FIFO.
    EXPECT_EQ (page->trackB.size(), b.size());
    EXPECT_EQ (page->trackA, std::vector<float> (b.size(), 0.0f));
    EXPECT_EQ (page->statusLine.getText(), utf8 ("Originalspur nicht gelesen (A ist still): Das ist keine normale Datei."));

    // and the next take loads as ever
    ASSERT_TRUE (loadOrRelease (2));
    EXPECT_EQ (page->trackB.size(), b.size());
    EXPECT_EQ (page->statusLine.getText(), noOriginalStatus);
}

// Whatever goes wrong on the worker (memory running out while a take is read), the page
// says so and takes the next job.
TEST_F (RecordingPageTest, AFailureOnTheWorkerLeavesThePageUsable)
{
    const auto b = sine (4800, 440.0, 0.3f);
    writeTake ("take", nullptr, b);
    // Each case replaces the reader with one that throws: out of memory, a standard exception
    // whose text appears in parentheses, and a non-standard throw with only a generic status.
    struct Case { std::function<void()> fail; juce::String status; };
    const Case cases[] {
        { [] { throw std::bad_alloc(); }, utf8 ("Abgebrochen: Der Arbeitsspeicher reicht dafür nicht.") },
        { [] { throw std::runtime_error ("kaputt"); }, utf8 ("Abgebrochen: Unerwarteter Fehler (kaputt).") },
        { [] { throw 7; }, utf8 ("Abgebrochen: Unerwarteter Fehler.") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        page->readTake = [&c] (const juce::File&, std::vector<float>&, double&, const std::atomic<bool>*) -> juce::String
        {
            // Throws before the return is reached; the return only gives the lambda its type.
            c.fail();
            return {};
        };
        load (0);
        EXPECT_FALSE (page->isBusy());
        EXPECT_EQ (page->statusLine.getText(), c.status);
        EXPECT_TRUE (page->exportButton.isEnabled());
        EXPECT_TRUE (page->reprocessButton.isEnabled());
    }

    // Puts the page's own reader back, so the last load shows the page works normally after the
    // failures.
    page->readTake = &readMonoAudioFile;
    load (0);
    EXPECT_EQ (page->trackB.size(), b.size());
    EXPECT_EQ (page->statusLine.getText(), noOriginalStatus);
}

//==============================================================================
// A plays at B's loudness: measured at the headphones, sample by sample.
TEST_F (RecordingPageTest, LoudnessMatchBringsAToTheLevelOfB)
{
    auto& phones = headphones();
    // Peak amplitude of a sine with a given RMS in dB: 10^(dB/20)·√2. For example, -20 dB gives
    // 0.1·1.414, about 0.1414.
    const auto amplitude = [] (double rmsDb) { return (float) (std::pow (10.0, rmsDb / 20.0) * std::sqrt (2.0)); };

    struct Case { double rmsA, rmsB; bool match; double gainA; };
    // gainA is the gain expected on A: 10^((rmsB - rmsA)/20) when matching. For example, -32
    // against -20 gives +12 dB, about 3.98. The -60 case needs +30 dB, about 31.6. The louder A is
    // turned down 12 dB. With matching off, A keeps its level.
    const Case cases[] { { -32.0, -20.0, true, std::pow (10.0, 12.0 / 20.0) },
                         { -60.0, -20.0, true, std::pow (10.0, 30.0 / 20.0) },
                         { -20.0, -32.0, true, std::pow (10.0, -12.0 / 20.0) },
                         { -32.0, -20.0, false, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rmsA);
        const auto a = sine (48000, 1000.0, amplitude (c.rmsA)), b = sine (48000, 1000.0, amplitude (c.rmsB));
        writeTake ("take", &a, b);
        load (0);
        // Setting the state silently and then clicking twice leaves it at `match`, but with the
        // click handler having run for that final state.
        page->loudnessToggle.setToggleState (c.match, juce::dontSendNotification);
        click (page->loudnessToggle);
        click (page->loudnessToggle);   // back to `match`, through its handler
        ASSERT_EQ (page->loudnessToggle.getToggleState(), c.match);

        click (page->selectAButton);
        click (page->playButton);
        ASSERT_TRUE (engine->isAbPlaying());
        // Discards the output captured so far, so only the four blocks stepped after playback
        // started are measured.
        phones.takeCapturedOutput();
        phones.step (4);
        const auto out = phones.takeCapturedOutput();
        ASSERT_GT (out.getNumSamples(), 0);
        const float peak = out.getMagnitude (0, 0, out.getNumSamples());
        const float expected = (float) (amplitude (c.rmsA) * c.gainA);
        // The peak at the headphones must be within 0.2% of A's amplitude times the gain, since
        // the monitor volume is 1.
        EXPECT_NEAR (peak / expected, 1.0, 2.0e-3);
        click (page->stopPlaybackButton);
        EXPECT_FALSE (engine->isAbPlaying());
    }
}

// "Abspielen" used to play into the first output that was not the cable, without
// saying so: there a test sink that feeds the microphone.
TEST_F (RecordingPageTest, PlaybackNamesItsOutputAndNeverFeedsTheMicrophone)
{
    const auto a = ramp (48000), b = sine (48000, 440.0, 0.3f);
    writeTake ("take", &a, b);
    load (0);
    // "Mic Feed" is the default output, and anything played on it comes back as the microphone's
    // input.
    world->addDevice ({ .name = "Mic", .numInputChannels = 1 });
    auto& feed = world->addDevice ({ .name = "Mic Feed", .numOutputChannels = 1, .isDefault = true, .feedsInput = "Mic" });
    state->setInputDevice ("Mic");

    page->updatePlaybackOutputLine();
    // The only output feeds the selected microphone, so the page reports none, and Play shows one
    // message instead of playing into it.
    EXPECT_EQ (page->playbackOutputLine.getText(), utf8 ("Wiedergabe über: kein Ausgabegerät gefunden"));
    click (page->playButton);
    EXPECT_FALSE (feed.isPlaying());
    EXPECT_EQ (messages.size(), 1);

    auto& speakers = world->addDevice ({ .name = "Lautsprecher", .numOutputChannels = 2 });
    page->updatePlaybackOutputLine();
    EXPECT_EQ (page->playbackOutputLine.getText(), utf8 ("Wiedergabe über: Lautsprecher")) << "before playing";
    click (page->playButton);
    ASSERT_TRUE (engine->isAbPlaying());
    EXPECT_TRUE (speakers.isPlaying());
    EXPECT_FALSE (feed.isPlaying());
    page->updatePlaybackOutputLine();
    EXPECT_EQ (page->playbackOutputLine.getText(), utf8 ("Wiedergabe über: Lautsprecher")) << "while playing";
    click (page->stopPlaybackButton);

    // shown again, the page reads the output anew
    state->setMonitorDevice ("Mic Feed");   // the user's own choice
    page->setVisible (false);
    page->setVisible (true);
    EXPECT_EQ (page->playbackOutputLine.getText(), utf8 ("Wiedergabe über: Mic Feed"));
}

TEST_F (RecordingPageTest, ModesPlaybackAndSeeking)
{
    const auto a = ramp (48000), b = sine (48000, 440.0, 0.3f);
    writeTake ("take", &a, b);
    load (0);

    // no output to play on
    click (page->playButton);
    // Plays nothing and says where to choose headphones.
    EXPECT_EQ (messages, juce::StringArray { utf8 ("Wiedergabe: Kein Ausgabegerät gefunden. Wähle unter \"Mikrofon & "
                                                   "Geräte\" deine Kopfhörer.") });
    EXPECT_FALSE (engine->isAbPlaying());

    headphones();
    struct Case { juce::Button* button; int mode; int track; };
    // A is mode 0 showing track 0 and B is mode 1 showing track 1. Each turns live mode and its
    // hint off and starts no playback.
    for (const auto& c : { Case { &page->selectAButton, 0, 0 }, Case { &page->selectBButton, 1, 1 } })
    {
        click (*c.button);
        EXPECT_EQ (engine->getAbMode(), c.mode);
        EXPECT_EQ (page->waveform.activeTrack, c.track);
        EXPECT_EQ (page->selectAButton.getToggleState(), c.mode == 0);
        EXPECT_EQ (page->selectBButton.getToggleState(), c.mode == 1);
        EXPECT_FALSE (page->liveButton.getToggleState());
        EXPECT_FALSE (page->liveHint.isVisible());
        EXPECT_FALSE (engine->isAbPlaying()) << "choosing A or B does not start playback";
    }

    // "B live" while stopped also starts playback, as a click on "Abspielen" would
    click (page->liveButton);
    EXPECT_EQ (engine->getAbMode(), 2);
    EXPECT_TRUE (page->liveButton.getToggleState());
    EXPECT_TRUE (page->liveHint.isVisible());
    EXPECT_TRUE (engine->isAbPlaying());

    // a click into the waveform seeks; the tick moves the marker while playing
    page->waveform.mouseDown (mouseAt (page->waveform, { 8.0f + 0.75f * (float) (page->waveform.getWidth() - 16), 40.0f }));
    EXPECT_NEAR (engine->getAbPlaybackPosition(), 0.75, 1.0e-3);
    page->tick();
    EXPECT_NEAR (page->waveform.playPosition, 0.75, 1.0e-3);

    // while playing, "B live" only switches the mode
    click (page->selectBButton);
    click (page->liveButton);
    EXPECT_EQ (engine->getAbMode(), 2);
    EXPECT_TRUE (engine->isAbPlaying());
    click (page->stopPlaybackButton);
    EXPECT_FALSE (engine->isAbPlaying());
}

TEST_F (RecordingPageTest, MonitoringNeedsHeadphones)
{
    // With no headphones, the toggle falls back to off and the page explains.
    click (page->monitorToggle);
    EXPECT_FALSE (page->monitorToggle.getToggleState());
    EXPECT_FALSE (engine->isMonitoring());
    EXPECT_EQ (messages, juce::StringArray { utf8 ("Mithören: Kein Kopfhörer-Ausgang gefunden. Wähle unter \"Mikrofon & "
                                                   "Geräte\" deine Kopfhörer.") });

    headphones();
    // With headphones, the toggle turns monitoring on and off with no further message.
    click (page->monitorToggle);
    EXPECT_TRUE (page->monitorToggle.getToggleState());
    EXPECT_TRUE (engine->isMonitoring());
    click (page->monitorToggle);
    EXPECT_FALSE (engine->isMonitoring());
    EXPECT_EQ (messages.size(), 1);
}

//==============================================================================
class TakeEditing : public RecordingPageTest
{
protected:
    // A take of `length` samples at 48 kHz: A a ramp, B a burst in [from, to).
    void loadBurst (int length, int from, int to)
    {
        // Loads the burst take and keeps copies of both tracks as loaded, for expectKept to
        // compare edits against.
        const auto a = ramp (length), b = burst (length, from, to);
        writeTake ("take", &a, b);
        load (0);
        ASSERT_EQ (page->trackB.size(), (size_t) length);
        loadedA = page->trackA;
        loadedB = page->trackB;
    }

    // Both tracks are the loaded ones from `from` up to `to`, at the same indices.
    void expectKept (size_t from, size_t to)
    {
        // Both tracks must be exactly the loaded ones from `from` up to `to`, so A and B stay in
        // sync after each edit.
        ASSERT_EQ (page->trackA.size(), to - from);
        ASSERT_EQ (page->trackB.size(), to - from);
        EXPECT_TRUE (std::equal (page->trackA.begin(), page->trackA.end(), loadedA.begin() + (std::ptrdiff_t) from));
        EXPECT_TRUE (std::equal (page->trackB.begin(), page->trackB.end(), loadedB.begin() + (std::ptrdiff_t) from));
    }

    std::vector<float> loadedA, loadedB;
};

TEST_F (TakeEditing, RemovingSilenceKeepsATenthOfASecondAroundTheSound)
{
    // A 5 s take with sound from 2 s to 3 s. A tenth of a second, 4800 samples, is kept on each
    // side: 96000 - 4800 = 91200 and 144000 + 4800 = 148800.
    loadBurst (240000, 96000, 144000);
    click (page->silenceButton);
    expectKept (91200, 148800);
    EXPECT_EQ (page->statusLine.getText(), "Stille entfernt (beide Spuren, bleiben synchron).");

    // sound reaching both ends: nothing to cut
    click (page->silenceButton);
    expectKept (91200, 148800);
}

TEST_F (TakeEditing, RemovingSilenceFromSilenceKeepsTheTakeAndSaysSo)
{
    // An all-zero B: nothing is cut, and the status says the take is silent throughout.
    loadBurst (48000, 0, 0);
    click (page->silenceButton);
    expectKept (0, 48000);
    EXPECT_EQ (page->statusLine.getText(), utf8 ("Nichts entfernt: Die Aufnahme ist durchgehend still."));
}

TEST_F (TakeEditing, TrimmingKeepsTheMarkedRange)
{
    // With no selection, the trim changes nothing and asks for a range.
    loadBurst (1000, 100, 900);
    click (page->trimButton);
    expectKept (0, 1000);
    EXPECT_EQ (page->statusLine.getText(), "Bitte zuerst einen Bereich in der Wellenform markieren (ziehen).");

    // drag across a quarter to a half of the take
    const float span = (float) (page->waveform.getWidth() - 16);
    dragFromTo (page->waveform, { 8.0f + 0.25f * span, 50.0f }, { 8.0f + 0.5f * span, 60.0f });
    // Setting the exact fractions makes the expected range exact: 0.25·1000 = 250 and 0.5·1000 =
    // 500.
    page->waveform.selectionStart = 0.25;   // exactly, whatever the view's pixel grid gives
    page->waveform.selectionEnd = 0.5;
    click (page->trimButton);
    expectKept (250, 500);
    EXPECT_EQ (page->statusLine.getText(), "Auf Auswahl zugeschnitten (beide Spuren).");
    EXPECT_EQ (page->waveform.selectionStart, page->waveform.selectionEnd) << "the view starts over";

    // a selection shorter than one sample changes nothing, the status included
    page->waveform.selectionStart = 0.5;
    page->waveform.selectionEnd = 0.5005;
    click (page->trimButton);
    EXPECT_EQ (page->trackB.size(), 250u);
    EXPECT_EQ (page->statusLine.getText(), "Auf Auswahl zugeschnitten (beide Spuren).");
}

TEST_F (TakeEditing, NormalisingBringsBToMinusOneDecibelAndLeavesA)
{
    // B's peak is 0.5, so normalising to -1 dBFS multiplies B by 10^(-1/20)/0.5, about 1.7825. A
    // stays unchanged.
    loadBurst (4800, 1000, 2000);
    click (page->normaliseButton);
    ASSERT_EQ (page->trackB.size(), 4800u);
    EXPECT_EQ (page->trackA, loadedA);
    // Index 1020 is a 0.5 sample (1020 % 48 = 12), so it becomes 0.8912509.
    EXPECT_FLOAT_EQ (page->trackB[1020], 0.5f * (float) (std::pow (10.0, -0.05) / 0.5));
    EXPECT_NEAR (page->trackB[1020], 0.8912509f, 1.0e-6f);
    // Index 1013 is a 0.25 sample, and it scales by the same factor, 1.7825.
    EXPECT_NEAR (page->trackB[1013] / loadedB[1013], 1.7825f, 1.0e-4f);
    EXPECT_EQ (page->statusLine.getText(), "B auf -1 dBFS normalisiert.");
}

TEST_F (TakeEditing, EveryEditStopsPlaybackAndStartsOver)
{
    headphones();
    loadBurst (48000, 1000, 47000);
    // Before each edit, playback runs from the middle. Each edit must stop it and rewind to 0,
    // keeping live mode (2).
    for (auto* edit : { &page->normaliseButton, &page->silenceButton })
    {
        click (page->playButton);
        page->waveformClicked (0.5);
        ASSERT_TRUE (engine->isAbPlaying());
        click (*edit);
        EXPECT_FALSE (engine->isAbPlaying()) << edit->getButtonText();
        EXPECT_EQ (engine->getAbPlaybackPosition(), 0.0) << edit->getButtonText();
        EXPECT_EQ (engine->getAbMode(), 2) << "the mode stays";
    }
}

//==============================================================================
// B comes from A through the current settings, exactly as the offline rendering makes it,
// and the work runs off the message thread.
TEST_F (RecordingPageTest, ReRenderingMakesBTheOfflineRenderingOfA)
{
    // A +6 dB gain on the fourth EQ band makes the re-rendered B differ from the stored one.
    state->updateParams ([] (ChainParams& p) { p.eq.bands[3].enabled = true; p.eq.bands[3].gainDb = 6.0f; });
    const auto a = sine (24000, 300.0, 0.2f), b = sine (24000, 300.0, 0.1f);
    const auto processed = writeTake ("take", &a, b);
    // The processed file's bytes before the re-render, to show that the re-render writes nothing
    // to disk.
    const auto before = processed.loadFileAsString();
    load (0);
    // A is chosen first, so the switch to B after the render is seen.
    click (page->selectAButton);

    page->reprocessB();
    EXPECT_TRUE (page->isBusy());
    EXPECT_EQ (page->statusLine.getText(), utf8 ("B wird mit den aktuellen Einstellungen neu berechnet …"));
    EXPECT_NEAR (page->trackB[100], b[100], 1.0e-6f) << "B is replaced only when the result is back";
    EXPECT_FALSE (page->normaliseButton.isEnabled());

    waitIdle();
    // B must equal an offline rendering of A with the effective parameters, sample for sample.
    const auto expected = renderOffline (state->effectiveParams(), page->trackA, 48000.0, nullptr);
    EXPECT_EQ (page->trackB, expected);
    EXPECT_EQ (engine->getAbMode(), 1);
    EXPECT_TRUE (page->selectBButton.getToggleState());
    EXPECT_EQ (page->statusLine.getText(),
               utf8 ("B wurde aus dem Original mit den aktuellen Einstellungen neu berechnet (über \"Export\" speichern)."));
    EXPECT_EQ (processed.loadFileAsString(), before) << "the take on disk stays as it is";
}

TEST_F (RecordingPageTest, ANewTakeChosenDuringARenderWins)
{
    // "eins" has 96000 samples, so its render is still running when the other row is chosen;
    // "zwei" is newer and is row 0.
    const auto a = ramp (96000), b = sine (96000, 440.0, 0.3f), c = sine (4800, 220.0, 0.2f);
    writeTake ("eins", &a, b, 0);
    writeTake ("zwei", nullptr, c, 1);
    load (1);
    page->reprocessB();
    page->takeList.selectRow (0);
    waitIdle();
    // The late render result is dropped: the page shows "zwei", with its own B and no original.
    EXPECT_EQ (page->processedFile, folder.getChildFile ("zwei_bearbeitet.wav"));
    EXPECT_EQ (page->trackB.size(), 4800u);
    EXPECT_EQ (page->statusLine.getText(), noOriginalStatus);
}

TEST_F (RecordingPageTest, SavingTheLiveVersionRendersAndThenOffersTheExport)
{
    const auto a = sine (4800, 300.0, 0.2f);
    writeTake ("Aufnahme_2024-05-01_12-30-00", &a, a);
    load (0);

    // Calling the handler directly starts the render without giving the message loop a turn, so
    // the check just below it sees the page still busy.
    page->saveLiveButton.onClick();   // the click's handler, without running the message loop
    ASSERT_TRUE (page->isBusy());
    EXPECT_TRUE (dialogFlags.empty()) << "the dialog follows the rendering";
    waitIdle();
    // The save dialog opens only after the render, as a new message.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! dialogFlags.empty(); }));
    EXPECT_EQ (page->trackB, renderOffline (state->effectiveParams(), page->trackA, 48000.0, nullptr));
    EXPECT_EQ (dialogFlags[0], juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::warnAboutOverwriting);
    // The dialog starts beside the take, named after its processed file with "_export" appended.
    EXPECT_EQ (page->exportStartFile(), folder.getChildFile ("Aufnahme_2024-05-01_12-30-00_bearbeitet_export.wav"));

    dialogResult (juce::File());   // cancelled
    EXPECT_FALSE (page->isBusy());
    // A cancel writes no file.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*export*").size(), 0);
}

//==============================================================================
class TakeExport : public RecordingPageTest
{
protected:
    void SetUp() override
    {
        RecordingPageTest::SetUp();
        const auto a = ramp (48000), b = sine (48000, 440.0, 0.4f);
        writeTake ("take", &a, b);
        // Each export test starts with a one-second take loaded, with the ramp as A and a 0.4 sine
        // as B.
        load (0);
    }

    void exportTo (const juce::File& file)
    {
        page->exportToFile (file);
        // Checked before waiting: the status is set as soon as the export is handed to the worker.
        EXPECT_EQ (page->statusLine.getText(), utf8 ("Export läuft …"));
        waitIdle();
    }

    std::vector<juce::File> leftovers() const
    {
        std::vector<juce::File> files;
        // Lists visible files and, in a second search, dot files, so temporary files are counted
        // too.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
            files.push_back (f);
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            files.push_back (f);
        return files;
    }
};

TEST_F (TakeExport, TheChosenNameDecidesTheFormat)
{
    struct Case { const char* chosen; const char* written; const char* format; };
    // An unknown extension, or none, becomes .wav; a known one is kept with its case.
    const Case cases[] { { "take.txt", "take.wav", "WAV file" },
                         { "ohne", "ohne.wav", "WAV file" },
                         { "take.FLAC", "take.FLAC", "FLAC file" },
                         { "laut.wav", "laut.wav", "WAV file" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        exportTo (folder.getChildFile (c.chosen));
        const auto written = folder.getChildFile (c.written);
        EXPECT_EQ (page->statusLine.getText(), "Exportiert: " + written.getFullPathName());
        const auto info = inspect (written);
        EXPECT_EQ (info.format, c.format);
        EXPECT_EQ (info.channels, 1);
        EXPECT_EQ (info.bits, 24);
        EXPECT_EQ (info.rate, 48000.0);
        // B was read from a 24-bit WAV, so its values are already on the 24-bit grid and come back
        // exactly.
        EXPECT_EQ (info.samples, page->trackB) << "24-bit samples come back as they were";
    }
    EXPECT_FALSE (folder.getChildFile ("take.txt").exists());
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (TakeExport, AnMp3NamesTheBitRateItWasEncodedAt)
{
    const auto target = folder.getChildFile ("take.mp3");
    exportTo (target);
    const auto decoded = tvp::test::decodeMp3 (target.getFullPathName().toStdString());
    ASSERT_TRUE (decoded.ok);
    // The decoded MP3 must have exactly B's length, and the status names the bit rate the decoder
    // reports.
    EXPECT_EQ (decoded.audio.size(), page->trackB.size());
    EXPECT_EQ (decoded.channels, 1);
    EXPECT_EQ (page->statusLine.getText(),
               "Exportiert (MP3, " + juce::String (decoded.kbps) + " kbit/s): " + target.getFullPathName());
}

// A write that fails halfway must keep the file that was there and leave nothing behind;
// the log names the file and the reason, as for every failed save.
TEST_F (TakeExport, AFailedExportKeepsTheOldFile)
{
    for (const char* name : { "take.wav", "take.flac", "take.mp3" })
    {
        SCOPED_TRACE (name);
        const auto target = folder.getChildFile (name);
        // An old file at the target. After a failed export its text must be unchanged.
        target.replaceWithText ("die alte Fassung");
        const auto filesBefore = leftovers().size();
        page->statusLine.setText ("vorher", juce::dontSendNotification);
        tvp::test::LogCapture log;
        {
            // The limit applies only inside this block, so the checks below run without it.
            const tvp::test::FileSizeLimit fullDisk (8192);
            exportTo (target);
        }
        EXPECT_TRUE (log.all().contains ("Speichern fehlgeschlagen: " + target.getFullPathName()
                                         + utf8 (" – Die Datei ist zu groß für den Datenträger.")))
            << log.all();
        EXPECT_EQ (target.loadFileAsString(), "die alte Fassung");
        EXPECT_EQ (leftovers().size(), filesBefore) << "no temporary file left";
        ASSERT_EQ (messages.size(), 1);
        // MP3 exports report a message of their own; WAV and FLAC share one.
        EXPECT_TRUE (messages[0].startsWith (juce::String (name).endsWith ("mp3") ? "MP3-Export: MP3-Export fehlgeschlagen"
                                                                                   : "Export: Export fehlgeschlagen."))
            << messages[0];
        // A failed export leaves the status line as it was before.
        EXPECT_EQ (page->statusLine.getText(), "vorher");
        messages.clear();
    }

    // a folder that does not exist cannot take the file
    exportTo (folder.getChildFile ("fehlt/take.wav"));
    EXPECT_EQ (messages, juce::StringArray { "Export: Export fehlgeschlagen." });
}

// A writer that gives up with nothing wrong with the file (a rate its format cannot
// carry) is logged as every failed save is, with the encoder's reason, and leaves the
// file that was there.
TEST (TakeExportWithoutAFileError, IsLoggedWithTheEncodersReason)
{
    // The temporary file's path serves only as a parent for one folder per case.
    const juce::TemporaryFile holder;
    const auto take = sine (48000, 440.0, 0.4f);
    struct Case { const char* name; double rate; const char* error; const char* reason; };
    const Case cases[] {
        // FLAC carries at most about 1 MHz
        { "take.flac", 2000000.0, "Export fehlgeschlagen.", "Der FLAC-Encoder ist fehlgeschlagen." },
        // 48000 s resampled to 48 kHz: more samples than the encoder can count
        { "take.mp3", 1.0, "MP3-Export fehlgeschlagen (Fehlercode 0xC00D36B4).",
          "MP3-Export fehlgeschlagen (Fehlercode 0xC00D36B4)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = holder.getFile().getChildFile (juce::String (c.name) + " Ordner");
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile (c.name);
        target.replaceWithText ("die alte Fassung");
        tvp::test::LogCapture log;
        EXPECT_EQ (exportTakeFile (take, c.rate, target), c.error);
        EXPECT_TRUE (log.all().contains ("Speichern fehlgeschlagen: " + target.getFullPathName() + utf8 (" – ") + c.reason))
            << log.all();
        EXPECT_EQ (target.loadFileAsString(), "die alte Fassung");
        // Only the old file may remain in the case's folder, since no temporary file is left.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
    }
}

// Closing the page while an export runs: the writer gives up at its next chunk, the
// page waits for it, and neither a half file nor a temporary one stays behind.
TEST_F (RecordingPageTest, ClosingThePageDuringAnExportLeavesNoHalfFile)
{
    // A 60 s take, long enough for the FLAC export to still be running when the page is reset.
    const auto a = sine (48000 * 60, 440.0, 0.3f);
    writeTake ("lang", &a, a);
    load (0);
    const auto target = folder.getChildFile ("lang.flac");
    target.replaceWithText ("die alte Fassung");

    page->exportToFile (target);
    ASSERT_TRUE (page->isBusy());
    // Destroying the page must stop the export and wait for its worker before it is gone.
    page.reset();
    runMessageLoopFor (50);

    const auto info = inspect (target);
    // Either the target is still the old text, or the export had finished with every sample. A
    // half-written file passes neither check.
    if (info.format.isEmpty())
        EXPECT_EQ (target.loadFileAsString(), "die alte Fassung");
    else
        EXPECT_EQ (info.samples.size(), a.size()) << "finished before the page closed";
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file";
}

TEST_F (TakeExport, TheDialogStartsBesideTheTakeAndACancelChangesNothing)
{
    click (page->exportButton);
    ASSERT_EQ (dialogFlags.size(), 1u);
    // The start file sits beside the take, named "take_bearbeitet_export.wav".
    EXPECT_EQ (page->exportStartFile(), folder.getChildFile ("take_bearbeitet_export.wav"));
    const auto before = leftovers().size();
    // A cancel starts nothing and creates no file.
    dialogResult (juce::File());
    EXPECT_FALSE (page->isBusy());
    EXPECT_EQ (leftovers().size(), before);

    click (page->exportButton);
    // A chosen file is written on the worker.
    dialogResult (folder.getChildFile ("gewählt.wav"));
    waitIdle();
    EXPECT_TRUE (folder.getChildFile ("gewählt.wav").existsAsFile());
}

//==============================================================================
TEST_F (RecordingPageTest, ScreenshotWithALoadedTakeAndASelection)
{
    // a voice-like take: syllables of a 140 Hz voice, B compressed and brighter
    std::vector<float> a (48000 * 6), b (a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        // Syllables: a 1.7 Hz sine with its negative half cut to zero, so the voice swells and
        // pauses.
        const double syllable = std::max (0.0, std::sin (2.0 * std::numbers::pi * 1.7 * t));
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * std::numbers::pi * 140.0 * h * t) / h;
        a[i] = (float) (0.12 * syllable * v + 0.003 * std::sin (i * 12.9898));
        // B is A soft-clipped by tanh, so it is louder and flatter, like a compressed take.
        b[i] = (float) (0.5 * std::tanh (2.5 * a[i]));
    }
    // The take with an original is the newer one, so it is row 0 and loads in live mode.
    writeTake ("Aufnahme_2026-12-11_14-05-00", &a, b, 2);
    writeTake ("Aufnahme_2026-12-10_09-41-12", nullptr, b, 1);

    headphones();
    StudioWindow window (*state);
    // The window's page at index 6, which the test then shows.
    auto* shown = window.page<RecordingPage> (6);
    ASSERT_NE (shown, nullptr);
    window.main.setSize (1320, 860);
    window.main.showPage (6);
    // The output line is read when the page is shown, so it names the headphones added above.
    EXPECT_EQ (shown->playbackOutputLine.getText(), utf8 ("Wiedergabe über: Kopfhörer")) << "read when the page is shown";
    shown->scanTakes();
    shown->takeList.selectRow (0);
    ASSERT_TRUE (runMessageLoopUntil ([shown] { return ! shown->isBusy(); }));
    // Dragging 220 px across the waveform leaves a selection for the screenshot.
    dragFromTo (shown->waveform, { 300.0f, 60.0f }, { 520.0f, 80.0f });

    // scrolled to the comparison card, with its take, selection and controls in view
    const auto shot = screenshotOfPage (window.main, 6, "recording-page.png", [&]
    {
        shown->tick();
        shown->viewport.setViewPosition (0, shown->comparisonCard.getY() - 20);
    });

    // Maps card-relative bounds into the shot: the page's position plus the card's position, minus
    // the scroll.
    const auto origin = shown->getPosition() + shown->comparisonCard.getPosition() - shown->viewport.getViewPosition();
    const auto wave = shown->waveform.getBounds() + origin;
    ASSERT_TRUE (shot.getBounds().contains (wave));
    // Some pixel in the waveform is within distance 12 of the accent colour, so B is drawn in it.
    EXPECT_LE (colourDistance (nearestPixelIn (shot, wave, juce::Colour (Palette::accent)), juce::Colour (Palette::accent)), 12)
        << "B drawn in the accent colour";
    // The centre of the selection in shot pixels, using the same 8 px inset and width - 16 span as
    // seeking.
    const auto selection = wave.getX() + (int) (0.5 * (shown->waveform.selectionStart + shown->waveform.selectionEnd)
                                                * (wave.getWidth() - 16)) + 8;
    EXPECT_GT (shown->waveform.selectionEnd - shown->waveform.selectionStart, 0.1);
    // The selection's centre and a point near the right edge, at the same height, differ in
    // colour, so the selection is shaded.
    EXPECT_NE (shot.getPixelAt (selection, wave.getY() + 20), shot.getPixelAt (wave.getRight() - 30, wave.getY() + 20))
        << "the selection is shaded";
    const auto live = shown->liveButton.getBounds() + origin;
    ASSERT_TRUE (shot.getBounds().contains (live));
    // "B live" is drawn in its on colour, the good colour darkened by 0.3.
    EXPECT_LE (colourDistance (nearestPixelIn (shot, live, darkerBy (Palette::good, 0.3)), darkerBy (Palette::good, 0.3)), 12)
        << "\"B live\" is on";
}

} // namespace
} // namespace tvp::ui
