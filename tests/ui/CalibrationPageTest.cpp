/*
 * Drives CalibrationPage through its phases against a simulated audio world: 0 for the
 * introduction, 1 to 3 for the timed takes of silence, normal reading and loud speech, 4 while the
 * analysis runs and 5 for the result. The fixture adds one input device whose samples are
 * generated from the current Scene, swaps the page's desktop access for a fake that records
 * message boxes, and moves time forward before calling tick, the only point at which the page
 * notices a finished take. The analysis result arrives through the message loop, so tests flush it
 * to reach phase 5. Further tests cover cancelling, applying, saving, fine-tuning, the A/B
 * comparison with its loudness match and output choice, refused takes, and layouts with
 * screenshots.
 */
#include "ui/pages/CalibrationPage.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/LevelMeasures.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/Macros.h"
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "FakeDesktopAccess.h"
#include "LayoutCheck.h"
#include "Screenshot.h"
#include "PixelProbes.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace tvp::ui
{
namespace
{

using test::FakeDesktopAccess;
// Wraps UTF-8 literals so texts with umlauts or dashes compare equal to the page's juce::String
// texts.
const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

// What the microphone hears: a quiet room, a voice of tone bursts, a louder voice.
enum class Scene { room, voice, loud, silence };

// Each frame index is hashed with fixed integer multiplies and shifts, so the same frame always
// yields the same sample and every take can be reproduced. The low 16 bits map to −1..1, scaled by
// 0.0017; uniform noise of that size has an RMS of 0.0017 / √3 ≈ 0.00098, about −60 dBFS.
float roomNoise (std::int64_t frame)
{
    // a fixed pseudo-random hiss around -60 dBFS
    auto x = static_cast<std::uint32_t> (frame) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (static_cast<float> (x & 0xffff) / 32768.0f - 1.0f) * 0.0017f;
}

// Syllables of 200 ms with 100 ms pauses: a 150 Hz voice with harmonics up to 3 kHz.
float voiceSample (std::int64_t frame, float amplitude)
{
    // Frames are taken at 48 kHz: frame 12000 is t = 0.25 s, which lies in the pause (0.25 mod 0.3
    // = 0.25 ≥ 0.2) and returns 0.
    const double t = static_cast<double> (frame) / 48000.0;
    if (std::fmod (t, 0.3) >= 0.2)
        return 0.0f;
    // A half sine over the 200 ms syllable, rising from 0 to 1 and back to 0.
    const double envelope = std::sin (std::numbers::pi * std::fmod (t, 0.3) / 0.2);
    double v = 0.0;
    // Twenty harmonics of 150 Hz at 1/h amplitude reach 3000 Hz; the sum is halved to keep its
    // peaks within the amplitude given.
    for (int h = 1; h <= 20; ++h)
        v += std::sin (2.0 * std::numbers::pi * 150.0 * h * t) / h;
    return static_cast<float> (amplitude * envelope * v / 2.0);
}

// scene is read on every generated sample, so a test switches what the microphone hears just by
// assigning it between runs.
class Calibration : public tvp::test::AppStateFixture
{
protected:
    void SetUp() override
    {
        mic = &addInput ("USB Mikrofon (Realtek)");
        makeState();
        mic->setInputGenerator ([this] (int, std::int64_t frame) {
            switch (scene)
            {
                case Scene::room:    return roomNoise (frame);
                case Scene::voice:   return roomNoise (frame) + voiceSample (frame, 0.1f);
                case Scene::loud:    return roomNoise (frame) + voiceSample (frame, 0.4f);
                case Scene::silence: return 0.0f;
            }
            return 0.0f;
        });
        // The page is built after the device and its generator exist.
        makePage();
    }

    // The page owns the fake desktop access while desk keeps a raw pointer to it for the checks;
    // calling makePage again replaces both together.
    void makePage()
    {
        page = std::make_unique<CalibrationPage> (*state);
        auto fake = std::make_unique<FakeDesktopAccess>();
        desk = fake.get();
        page->desktop = std::move (fake);
        page->setSize (1084, 804);
    }

    // timerCallback runs the engine's watchdog once, and only after that does the engine report
    // the input as open.
    void openMic()
    {
        state->restoreAudioSetup();
        state->setInputDevice (mic->getName());
        engine->timerCallback();   // the status follows the engine's watchdog
        ASSERT_TRUE (engine->getStatus().inputOpen) << engine->getInputOpenError();
    }

    // Lets the microphone run for that long, then the page looks once.
    void run (double seconds)
    {
        world->advance (seconds);
        // A take counts as complete only at a tick, which is why each step is run 0.05 s longer
        // than its length (5.05 s for a 5 s take).
        page->tick();
    }

    // The three takes with their scenes, through to the posted analysis.
    void calibrate (Scene take1 = Scene::room, Scene take2 = Scene::voice, Scene take3 = Scene::loud)
    {
        scene = take1;
        run (5.05);
        ASSERT_EQ (page->phase, 2);
        scene = take2;
        run (18.05);
        ASSERT_EQ (page->phase, 3);
        scene = take3;
        run (5.05);
        ASSERT_EQ (page->phase, 4);
        // After the third take the page sits in phase 4; the analysis result is posted to the
        // message loop and only handling it brings phase 5.
        tvp::test::flushMessageLoop();
        ASSERT_EQ (page->phase, 5);
    }

    // Only direct children of the page's content component are searched, and only the visible
    // buttons among them are kept.
    std::vector<juce::Component*> visibleButtonsBelowResult() const
    {
        std::vector<juce::Component*> shown;
        for (auto* c : page->content.getChildren())
            if (c->isVisible() && dynamic_cast<juce::Button*> (c) != nullptr)
                shown.push_back (c);
        return shown;
    }

    Scene scene = Scene::room;
    tvp::test::TestDevice* mic = nullptr;
    std::unique_ptr<CalibrationPage> page;
    FakeDesktopAccess* desk = nullptr;
};

//==============================================================================
TEST_F (Calibration, StartNeedsAnOpenMicrophone)
{
    EXPECT_EQ (page->titleLabel.getText(), "Automatische Mikrofonkalibrierung");
    EXPECT_FALSE (page->readingLabel.isVisible());
    EXPECT_TRUE (page->startButton.isVisible());

    // Without an open microphone, start shows one warning, stays at phase 0 and leaves capture
    // disarmed.
    test::click (page->startButton);
    ASSERT_EQ (desk->messages.size(), 1u);
    EXPECT_EQ (desk->messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (desk->messages[0].title, "Kalibrierung");
    EXPECT_EQ (desk->messages[0].text, u8 ("Bitte zuerst unter \"Mikrofon & Geräte\" ein Mikrofon auswählen."));
    EXPECT_EQ (page->phase, 0);
    EXPECT_FALSE (engine->isCaptureArmed());

    openMic();
    // The page is built again after the microphone opens so that its introduction names the active
    // device.
    makePage();
    EXPECT_TRUE (page->textLabel.getText().endsWith ("Aktives Mikrofon: USB Mikrofon (Realtek)"));
    EXPECT_TRUE (page->textLabel.getText().startsWith (u8 ("In rund 30 Sekunden misst Tamsovox Pro")));
    test::click (page->startButton);
    EXPECT_TRUE (desk->messages.empty());
    EXPECT_EQ (page->phase, 1);
    EXPECT_TRUE (engine->isCaptureArmed());
    EXPECT_EQ (page->titleLabel.getText(), "Schritt 1 von 3: Bitte still sein");
}

TEST_F (Calibration, StepsAdvanceOnlyWhenTheirCaptureIsComplete)
{
    openMic();
    test::click (page->startButton);

    run (2.5);
    EXPECT_EQ (page->phase, 1);
    // 2.5 s into the 5 s silence take gives a progress of about 0.5.
    EXPECT_NEAR (page->progress, 0.5, 0.02);
    EXPECT_GT (page->meter.levelDb, -70.0f) << "the meter shows the room";
    // The page reads the engine's input peak and resets it, so it is 0 right after a tick.
    EXPECT_EQ (engine->meters().inputPeak.load(), 0.0f) << "the peak is taken, so the next tick sees only new ones";
    EXPECT_TRUE (page->cancelButton.isVisible());
    EXPECT_TRUE (page->progressBar.isVisible());

    run (2.55);
    ASSERT_EQ (page->phase, 2);
    // 5 s at 48 kHz is 240000 samples.
    EXPECT_EQ (page->noiseTake.size(), 240000u);
    EXPECT_EQ (page->titleLabel.getText(), "Schritt 2 von 3: Normal vorlesen");
    EXPECT_TRUE (page->readingLabel.isVisible());
    EXPECT_TRUE (page->readingLabel.getText().startsWith (u8 ("\"Der kleine Hund lief schnell über die sonnige Wiese.")));
    EXPECT_TRUE (page->readingLabel.getText().endsWith (u8 ("die perfekte Einstellung zu finden.\"")));

    run (17.0);
    // 18.0 s of the 18 s reading take have run, yet the step has not advanced because no tick has
    // seen it complete.
    EXPECT_EQ (page->phase, 2);
    run (1.05);
    ASSERT_EQ (page->phase, 3);
    // 18 × 48000 = 864000 samples.
    EXPECT_EQ (page->voiceTake.size(), 18u * 48000u);
    EXPECT_EQ (page->readingLabel.getText(), u8 ("\"Jaaa, wir haben gewonnen! Das war richtig stark – noch eine Runde!\""));

    run (5.05);
    ASSERT_EQ (page->phase, 4);
    EXPECT_EQ (page->loudTake.size(), 240000u);
    // A progress of −1 is outside 0..1, which a JUCE ProgressBar shows as busy instead of a
    // fraction.
    EXPECT_EQ (page->progress, -1.0);
    EXPECT_EQ (page->titleLabel.getText(), "Analysiere ...");
    EXPECT_FALSE (page->cancelButton.isVisible());
}

TEST_F (Calibration, CancelReturnsToTheStartAndKeepsTheSilenceTake)
{
    openMic();
    test::click (page->startButton);
    run (5.05);
    ASSERT_EQ (page->phase, 2);
    run (3.0);
    test::click (page->cancelButton);
    EXPECT_EQ (page->phase, 0);
    EXPECT_FALSE (engine->isCaptureArmed());
    // Cancelling keeps the silence take already recorded, yet a new start still begins at step 1.
    EXPECT_EQ (page->noiseTake.size(), 240000u);

    test::click (page->startButton);
    EXPECT_EQ (page->phase, 1) << "starts again from the silence";
}

TEST_F (Calibration, ResultIsShownComparedAndApplied)
{
    openMic();
    // Warmth is set before calibrating so that the end of the test can show the user's macros
    // survive applying the result.
    state->updateParams ([] (ChainParams& p) { p.macros.warmth = 70.0f; });
    test::click (page->startButton);
    calibrate();
    ASSERT_TRUE (page->result.ok) << (page->result.advice.empty() ? "" : page->result.advice[0]);

    EXPECT_EQ (page->titleLabel.getText(), "Ergebnis: Vorher / Nachher");
    const auto& s = page->result.suggested;
    const auto dot = u8 ("  ·  ");
    // The summary is built from the suggested parameters with the page's own formatFrequency, so
    // the label must contain exactly these values.
    const auto summary = "Eingestellt:  Eingangspegel " + juce::String (s.input.gainDb, 1) + " dB" + dot + "Hochpass "
                         + formatFrequency (s.highPass.freq) + dot;
    EXPECT_TRUE (page->resultLabel.getText().contains (summary)) << page->resultLabel.getText();
    EXPECT_TRUE (page->resultLabel.getText().endsWith (juce::String (s.limiter.ceilingDb, 1) + " dBFS"));
    if (! page->result.advice.empty())
        EXPECT_TRUE (page->resultLabel.getText().startsWith (u8 ("•  ") + juce::String::fromUTF8 (page->result.advice[0].c_str()) + "\n"));
    for (auto* c : std::initializer_list<juce::Component*> { &page->aButton, &page->bButton, &page->stopButton, &page->applyButton,
                                                              &page->saveButton, &page->fineTuneButton, &page->recalibrateButton,
                                                              page->tweakButtons[0], page->tweakButtons[5] })
        EXPECT_TRUE (c->isVisible());
    EXPECT_FALSE (page->meter.isVisible());

    // B plays in a loop after the posted click; A is brought to B's loudness.
    tvp::test::flushMessageLoop();
    EXPECT_TRUE (engine->isAbPlaying());
    EXPECT_EQ (engine->getAbMode(), 1);
    page->tick();
    EXPECT_TRUE (page->bButton.getToggleState());
    EXPECT_FALSE (page->aButton.getToggleState());

    // The preview is the suggestion with the user's macros applied, rendered over the reading take
    // with the analysed noise profile; d is its RMS level minus the raw take's.
    const auto preview = applyMacros (s, state->params.macros);
    const auto processed = renderOffline (preview, page->voiceTake, 48000.0, &page->result.noiseProfile);
    const float d = rmsDb (processed) - rmsDb (page->voiceTake);
    ASSERT_LT (std::abs (d), 30.0f);
    // A is the raw take, brought to B's loudness by a gain of 10^(d / 20): d = −6 dB gives about
    // 0.501, while B plays at unity.
    EXPECT_NEAR (engine->getAbGainA(), std::pow (10.0f, d / 20.0f), 1.0e-4f);
    EXPECT_EQ (engine->getAbGainB(), 1.0f);

    test::click (page->aButton);
    EXPECT_EQ (engine->getAbMode(), 0);
    EXPECT_TRUE (page->aButton.getToggleState());
    EXPECT_FALSE (page->bButton.getToggleState());
    test::click (page->stopButton);
    EXPECT_FALSE (engine->isAbPlaying());
    // The toggle states follow the engine only on the next tick.
    page->tick();
    EXPECT_FALSE (page->aButton.getToggleState());

    // Nothing is taken over until asked for.
    EXPECT_EQ (state->presetName, "Natural Studio");
    const auto before = page->resultLabel.getText();
    // Applying twice appends the confirmation twice but sets the same parameters and preset name
    // both times.
    test::click (page->applyButton);
    test::click (page->applyButton);
    const auto confirmation = u8 ("\n\nÜbernommen – die optimierten Einstellungen sind jetzt aktiv.");
    EXPECT_EQ (page->resultLabel.getText(), before + confirmation + confirmation);
    EXPECT_EQ (state->presetName, "Kalibriert");
    // What is applied is the suggestion with the macros the user already had, and the analysed
    // noise profile becomes the state's.
    auto expected = s;
    expected.macros = state->params.macros;
    EXPECT_EQ (state->params, expected);
    EXPECT_EQ (state->params.macros.warmth, 70.0f) << "the user's macros stay";
    EXPECT_EQ (state->noiseProfile, page->result.noiseProfile);
}

// The comparison used to play on the engine's default output without naming it: there
// a sink that feeds the microphone.
TEST_F (Calibration, ComparisonNamesItsOutputAndNeverFeedsTheMicrophone)
{
    // This device is the default output and feeds the microphone itself; the comparison must never
    // play through it.
    auto& feed = world->addDevice ({ .name = "Mic Feed", .numOutputChannels = 1, .isDefault = true,
                                     .feedsInput = mic->getName() });
    openMic();
    test::click (page->startButton);
    EXPECT_FALSE (page->playbackOutputLabel.isVisible());
    calibrate();
    ASSERT_TRUE (page->result.ok);
    tvp::test::flushMessageLoop();   // B plays after the posted click
    ASSERT_TRUE (engine->isAbPlaying());
    EXPECT_TRUE (page->playbackOutputLabel.isVisible());
    // With no other output present the label says no output device was found and nothing plays on
    // the feed.
    EXPECT_EQ (page->playbackOutputLabel.getText(), u8 ("Wiedergabe über: kein Ausgabegerät gefunden"));
    EXPECT_FALSE (feed.isPlaying());

    // An output added later is picked up when the comparison is started again with A.
    auto& speakers = world->addDevice ({ .name = "Lautsprecher", .numOutputChannels = 2 });
    test::click (page->aButton);
    EXPECT_EQ (page->playbackOutputLabel.getText(), u8 ("Wiedergabe über: Lautsprecher"));
    EXPECT_TRUE (speakers.isPlaying());
    EXPECT_FALSE (feed.isPlaying());
    EXPECT_TRUE (page->getLocalBounds().contains (page->playbackOutputLabel.getBounds()));
    EXPECT_FALSE (page->playbackOutputLabel.getBounds().intersects (page->stopButton.getBounds()));
}

TEST_F (Calibration, TweaksAddUpAndKeepPlayingWhereTheyWere)
{
    openMic();
    test::click (page->startButton);
    calibrate();
    ASSERT_TRUE (page->result.ok);
    tvp::test::flushMessageLoop();
    ASSERT_TRUE (engine->isAbPlaying());
    // The playback position is set before the tweaks and must be the same after each re-render.
    engine->setAbPlaybackPosition (0.4);

    EXPECT_EQ (page->tweakButtons[1]->getButtonText(), u8 ("Wärmer machen"));
    test::click (*page->tweakButtons[1]);
    test::click (*page->tweakButtons[1]);
    // Tweaks add up: the page's tuned parameters equal the suggestion with tweak 1 applied twice.
    auto twice = page->result.suggested;
    applyQuickTweak (twice, 1);
    applyQuickTweak (twice, 1);
    EXPECT_EQ (page->tunedParams, twice);
    EXPECT_TRUE (engine->isAbPlaying());
    EXPECT_NEAR (engine->getAbPlaybackPosition(), 0.4, 1.0e-6);

    // Stopped: re-rendered without starting.
    test::click (page->stopButton);
    // While stopped, a tweak re-renders the preview but does not start playback.
    test::click (*page->tweakButtons[4]);
    EXPECT_FALSE (engine->isAbPlaying());

    // What is applied is the tweaked suggestion.
    test::click (page->applyButton);
    auto expected = twice;
    applyQuickTweak (expected, 4);
    expected.macros = state->params.macros;
    EXPECT_EQ (state->params, expected);

    // A new analysis starts again from the plain suggestion.
    page->setPhase (4);
    tvp::test::flushMessageLoop();
    ASSERT_EQ (page->phase, 5);
    EXPECT_EQ (page->tunedParams, page->result.suggested);
}

// A device that sends a faulty sample now and then over a DC offset: the comparison is
// the take as the analysis measured it, so A is matched as for the clean take and
// nothing of the faults reaches the headphones.
TEST_F (Calibration, ComparisonOfATakeWithFaultySamplesPlaysWhatWasMeasured)
{
    openMic();
    // Builds a take straight from the generators for the given length, bypassing the microphone.
    const auto take = [] (double seconds, float voice) {
        std::vector<float> x ((size_t) (seconds * 48000.0));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = roomNoise ((std::int64_t) i) + voiceSample ((std::int64_t) i, voice);
        return x;
    };
    // Every sample gets a 0.01 DC offset, except those at 500 within each 1000 (NaN) and at 24000
    // within each 48000 (1e30): i = 24500 is NaN, i = 24000 is 1e30.
    const auto spoiled = [] (std::vector<float> x) {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = i % 48000 == 24000 ? 1.0e30f : i % 1000 == 500 ? std::numeric_limits<float>::quiet_NaN() : x[i] + 0.01f;
        return x;
    };
    const auto room = take (5.0, 0.0f), voice = take (18.0, 0.1f), loud = take (5.0, 0.4f);

    // Fills all three takes directly and runs the analysis, then flushes so that its posted result
    // is handled.
    const auto analyse = [&] (auto prepare) {
        page->noiseTake = prepare (room);
        page->voiceTake = prepare (voice);
        page->loudTake = prepare (loud);
        page->runAnalysis();
        tvp::test::flushMessageLoop();
    };
    analyse ([] (const std::vector<float>& x) { return x; });
    ASSERT_TRUE (page->result.ok);
    const float cleanGainA = engine->getAbGainA();

    analyse (spoiled);
    ASSERT_TRUE (page->result.ok) << (page->result.advice.empty() ? "" : page->result.advice[0]);
    // Gain A must stay within 1 dB of the clean case, in decibels.
    EXPECT_NEAR (20.0f * std::log10 (engine->getAbGainA()), 20.0f * std::log10 (cleanGainA), 1.0f);

    auto& speakers = world->addDevice ({ .name = "Lautsprecher", .numOutputChannels = 2 });
    test::click (page->aButton);
    ASSERT_TRUE (speakers.isPlaying());
    // Drops what was played before the measured window.
    speakers.takeCapturedOutput();
    world->advance (2.5);
    const auto played = speakers.takeCapturedOutput();
    // More than two seconds of samples are needed for the loudest-sample check to cover the voice.
    ASSERT_GT (played.getNumSamples(), 48000 * 2);
    float loudest = 0.0f;
    int faulty = 0;
    for (int i = 0; i < played.getNumSamples(); ++i)
    {
        const float x = played.getSample (0, i);
        faulty += std::isfinite (x) ? 0 : 1;
        loudest = std::isfinite (x) ? std::max (loudest, std::abs (x)) : loudest;
    }
    EXPECT_EQ (faulty, 0) << "the faults reach the headphones";
    EXPECT_LT (loudest, 1.0f) << "the faults reach the headphones";
    EXPECT_GT (loudest, 0.01f) << "A plays the voice";
}

TEST_F (Calibration, LoudnessMatchIsLimitedToThirtyDecibels)
{
    openMic();
    // A whisper far below the gate: B is near silence, A would need about -90 dB.
    page->voiceTake.assign (48000, 0.0f);
    for (size_t i = 0; i < page->voiceTake.size(); ++i)
        page->voiceTake[i] = roomNoise ((std::int64_t) i) * 0.05f;
    // Default parameters stand in for a suggestion, so the preview is rendered without running an
    // analysis.
    page->tunedParams = ChainParams();
    page->renderPreview();
    const auto processed = renderOffline (applyMacros (page->tunedParams, state->params.macros), page->voiceTake, 48000.0, nullptr);
    // Guards the premise: without the limit A would need a cut of more than 30 dB.
    ASSERT_LT (rmsDb (processed) - rmsDb (page->voiceTake), -30.0f) << "the case must need more than the limit";
    // The cut is held at −30 dB, a gain of 10^(−30 / 20) ≈ 0.0316.
    EXPECT_NEAR (engine->getAbGainA(), std::pow (10.0f, -30.0f / 20.0f), 1.0e-6f);
    EXPECT_FALSE (engine->isAbPlaying()) << "rendered while stopped: nothing starts";
}

TEST_F (Calibration, SavedPresetIsNamedAfterTheMicrophoneAndAFailedSaveIsAWarning)
{
    // The preset name drops a parenthesised part and surrounding spaces from the device name, and
    // falls back to "Mikrofon" when nothing is left, for an empty name as well.
    const std::pair<const char*, const char*> names[] {
        { "Headset (USB Audio)", "Kalibriert - Headset" },
        { "  Studio Mic  ", "Kalibriert - Studio Mic" },
        { "(hw:1,0)", "Kalibriert - Mikrofon" },
        { "", "Kalibriert - Mikrofon" },
    };
    for (const auto& [device, name] : names)
        EXPECT_EQ (CalibrationPage::presetNameFor (device), name) << device;

    openMic();
    test::click (page->startButton);
    calibrate();
    ASSERT_TRUE (page->result.ok);

    test::click (page->saveButton);
    // The fixture's device name loses its parenthesised part, giving "Kalibriert - USB Mikrofon".
    EXPECT_EQ (state->presetName, "Kalibriert - USB Mikrofon");
    const auto file = presetFolder().getChildFile ("Kalibriert - USB Mikrofon.tvpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("Automatisch kalibriert am "));
    ASSERT_EQ (desk->messages.size(), 1u);
    EXPECT_EQ (desk->messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (desk->messages[0].title, "Profil gespeichert");
    EXPECT_EQ (desk->messages[0].text, u8 ("Das Profil wurde als Preset gespeichert und ist für dieses Mikrofon aktiv."));

    // The presets folder cannot take the file: the error, as a warning.
    presetFolder().deleteRecursively();
    presetFolder().replaceWithText ("kein Ordner");
    test::click (page->saveButton);
    ASSERT_EQ (desk->messages.size(), 2u);
    EXPECT_EQ (desk->messages[1].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (desk->messages[1].title, "Kalibrierung");
    EXPECT_FALSE (desk->messages[1].text.isEmpty());
    // The warning carries the save error's own text, not the success text.
    EXPECT_NE (desk->messages[1].text, desk->messages[0].text);
}

TEST_F (Calibration, FineTuningAppliesAndOpensTheEqualiser)
{
    openMic();
    test::click (page->startButton);
    calibrate();
    int asked = -1;
    // Fine-tuning applies the result and asks to navigate to page index 3.
    page->onNavigate = [&] (int index) { asked = index; };
    test::click (page->fineTuneButton);
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (state->presetName, "Kalibriert");
}

TEST_F (Calibration, FailedAnalysisLeavesOnlyRecalibrate)
{
    openMic();
    test::click (page->startButton);
    // Three silent takes leave nothing to analyse, so the analysis fails and the page shows only
    // its reasons and the recalibrate button.
    calibrate (Scene::silence, Scene::silence, Scene::silence);
    ASSERT_FALSE (page->result.ok);
    EXPECT_EQ (page->titleLabel.getText(), u8 ("Kalibrierung nicht möglich"));
    EXPECT_EQ (page->textLabel.getText(), u8 ("Bitte prüfe das Mikrofon und versuche es erneut."));
    ASSERT_FALSE (page->result.advice.empty());
    EXPECT_EQ (page->resultLabel.getText(), u8 ("•  ") + juce::String::fromUTF8 (page->result.advice[0].c_str()) + "\n");
    EXPECT_EQ (visibleButtonsBelowResult(), std::vector<juce::Component*> { &page->recalibrateButton });
    tvp::test::flushMessageLoop();
    EXPECT_FALSE (engine->isAbPlaying());

    // The one way on sits right under the reasons, where the eye is, at both sizes.
    for (const auto& area : { test::smallestPageArea, test::defaultPageArea })
    {
        page->setBounds (area);
        const auto reasons = page->resultLabel.getBounds();
        const auto button = page->recalibrateButton.getBounds();
        EXPECT_EQ (button.getX(), reasons.getX()) << area.getWidth();
        EXPECT_GE (button.getY(), reasons.getBottom()) << area.getWidth();
        // The button sits within 24 px below the last line of the reasons, in line with them on
        // the left.
        EXPECT_LE (button.getY(), reasons.getBottom() + 24) << area.getWidth();
        EXPECT_LE (button.getBottom(), area.getHeight()) << "seen without scrolling at " << area.getWidth();
        EXPECT_EQ (test::layoutFaults (page->content), std::vector<std::string>()) << area.getWidth();
        ASSERT_TRUE (test::writeScreenshot (page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f),
                                            "calibration-failed-" + juce::String (area.getWidth()) + ".png"));
    }

    test::click (page->recalibrateButton);
    EXPECT_EQ (page->phase, 1);
}

// A device that delivers mostly garbage: the page names that reason, and its longer text
// still fits above the one way on.
TEST_F (Calibration, FaultyDeviceIsRefusedWithItsOwnReason)
{
    openMic();
    // Six seconds in which every even sample is NaN; the same take stands in for all three steps.
    std::vector<float> take (6 * 48000);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : roomNoise ((std::int64_t) i) + voiceSample ((std::int64_t) i, 0.1f);
    page->noiseTake = page->voiceTake = page->loudTake = take;
    page->runAnalysis();
    tvp::test::flushMessageLoop();

    ASSERT_FALSE (page->result.ok);
    EXPECT_EQ (page->titleLabel.getText(), u8 ("Kalibrierung nicht möglich"));
    EXPECT_EQ (page->resultLabel.getText(),
               u8 ("•  Das Mikrofon liefert fehlerhafte Daten (ungültige oder übergroße Abtastwerte). Prüfe Kabel und Treiber "
                   "des Mikrofons oder wähle ein anderes Mikrofon und starte die Kalibrierung dann erneut.\n"));
    EXPECT_EQ (visibleButtonsBelowResult(), std::vector<juce::Component*> { &page->recalibrateButton });
    EXPECT_FALSE (engine->isAbPlaying());
    for (const auto& area : { test::smallestPageArea, test::defaultPageArea })
    {
        page->setBounds (area);
        EXPECT_EQ (test::layoutFaults (page->content), std::vector<std::string>()) << area.getWidth();
        ASSERT_TRUE (test::writeScreenshot (page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f),
                                            "calibration-faulty-device-" + juce::String (area.getWidth()) + ".png"));
    }
}

TEST_F (Calibration, RecalibrateWithoutMicrophoneWaitsUntilCancelled)
{
    // No microphone was opened: recalibrating enters phase 1, and 10 s later it is still waiting
    // there for input.
    page->setPhase (5);
    test::click (page->recalibrateButton);
    EXPECT_EQ (page->phase, 1);
    run (10.0);
    EXPECT_EQ (page->phase, 1);
    test::click (page->cancelButton);
    EXPECT_EQ (page->phase, 0);
}

TEST_F (Calibration, PageGoneBeforeThePostedAnalysisIsSafe)
{
    openMic();
    test::click (page->startButton);
    scene = Scene::room;
    run (5.05);
    scene = Scene::voice;
    run (18.05);
    scene = Scene::loud;
    run (5.05);
    ASSERT_EQ (page->phase, 4);
    // The page is destroyed after the analysis was posted but before it is handled; the two
    // flushes must not touch the engine.
    page.reset();
    tvp::test::flushMessageLoop();
    tvp::test::flushMessageLoop();
    EXPECT_FALSE (engine->isAbPlaying());
    EXPECT_EQ (engine->getAbGainA(), 1.0f) << "no preview was made";
}

//==============================================================================
TEST_F (Calibration, LayoutOfTheResultAndItsScreenshot)
{
    openMic();
    page.reset();
    StudioLookAndFeel lf;
    // The page is shown inside the main component with the studio look and feel, so the layout and
    // screenshots match the real window.
    MainComponent main (*state, nullptr, nullptr, nullptr);
    main.setLookAndFeel (&lf);
    main.showPage (2);
    auto* calibration = dynamic_cast<CalibrationPage*> (main.pages[2]);
    ASSERT_NE (calibration, nullptr);

    auto check = [&] (const char* what)
    {
        // Checked at the default page size and at a smaller one; every visible child must also end
        // inside the content width.
        for (auto [w, h] : { std::pair { 1084, 804 }, std::pair { 784, 624 } })
        {
            calibration->setSize (w, h);
            EXPECT_EQ (test::layoutFaults (calibration->content), std::vector<std::string>()) << what << " " << w;
            for (auto* c : calibration->content.getChildren())
                if (c->isVisible())
                    EXPECT_LE (c->getRight(), calibration->content.getWidth()) << what << " " << w;
        }
        // Restores the page to the size the main component gives it after the manual setSize
        // calls.
        main.resized();
    };
    check ("introduction");
    EXPECT_EQ (calibration->startButton.getBounds(), juce::Rectangle<int> (28, 248, 240, 42));

    page.reset();
    test::click (calibration->startButton);
    // The first take uses the fixture's default room scene; time is advanced directly and the main
    // component's page is ticked.
    world->advance (5.05);
    calibration->tick();
    check ("step 2");
    calibration->tick();
    ASSERT_TRUE (test::writeScreenshot (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f),
                                        "calibration-page-reading.png"));

    scene = Scene::voice;
    world->advance (18.05);
    calibration->tick();
    scene = Scene::loud;
    world->advance (5.05);
    calibration->tick();
    tvp::test::flushMessageLoop();
    ASSERT_EQ (calibration->phase, 5);
    check ("result");

    const int w = calibration->content.getWidth();
    // The result box keeps 28 px at each side of the content.
    EXPECT_EQ (calibration->resultLabel.getBounds(), juce::Rectangle<int> (28, 138, w - 56, 230));
    EXPECT_EQ (calibration->aButton.getBounds(), juce::Rectangle<int> (28, 382, 170, 40));
    EXPECT_EQ (calibration->tweakButtons[0]->getBounds().getTopLeft(), juce::Point<int> (28, 438));
    const int lastRow = calibration->tweakButtons[5]->getY();
    // The apply and recalibrate buttons sit 56 px below the top of the last row of tweak buttons.
    EXPECT_EQ (calibration->applyButton.getBounds(), juce::Rectangle<int> (28, lastRow + 56, 160, 40));
    EXPECT_EQ (calibration->recalibrateButton.getBounds(), juce::Rectangle<int> (618, lastRow + 56, 180, 40));
    // No tweak button may reach into the 28 px right margin.
    for (auto* b : calibration->tweakButtons)
        EXPECT_LE (b->getRight(), w - 28);

    const auto shot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), 1320);
    ASSERT_EQ (shot.getHeight(), 860);
    ASSERT_TRUE (test::writeScreenshot (shot, "calibration-page.png"));

    // At the window's smallest size, for a person to look at.
    main.setSize (1020, 680);
    ASSERT_TRUE (test::writeScreenshot (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "calibration-page-min.png"));
    main.setSize (1320, 860);
    // Maps a child's bounds into the main component's coordinates, where the snapshot's pixels
    // are.
    auto at = [&] (juce::Component& c) { return main.getLocalArea (&c, c.getLocalBounds()); };
    const auto accent = juce::Colour (Palette::accent);
    // nearestPixelIn inside the apply button must find the accent colour within 8.
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, at (calibration->applyButton).reduced (4), accent), accent, 8))
        << "'Übernehmen' in the accent colour";
    // A 4 px strip at the top of the result label must show the card colour within 2.
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, at (calibration->resultLabel).reduced (2, 2).withHeight (4),
                                                         juce::Colour (Palette::card)),
                                   juce::Colour (Palette::card), 2))
        << "the result box on a card";
    main.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
