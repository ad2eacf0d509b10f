#pragma once

#include "ui/Knob.h"
#include "ui/LevelMeter.h"
#include "ui/Page.h"
#include "ui/Section.h"

#include <functional>

namespace tvp::ui
{

// "Mikrofon & Geräte": microphone and headphone choice, digital gain, mute and
// channel, monitoring with its volume and processed/unprocessed choice, and a
// 5-second test take played back as a loudness-matched A/B comparison.
class DevicesPage : public Page
{
public:
    explicit DevicesPage (AppState& appState);

    void tick() override;
    void refresh() override;
    int layoutContent (int width) override;
    void audioSetupChanged() override;

    void refreshDeviceLists();
    // Monitoring, volume and processed choice as the engine and the settings have them.
    void showMonitorSettings();

    // A take that is still armed this long after its start has lost its input.
    static constexpr double captureTimeoutMs = 8000.0;

    Section micSection { "Mikrofon", juce::String::fromUTF8 (
        "Wähle dein Aufnahmegerät. Tamsovox Pro verarbeitet intern immer mit 32-Bit-Fließkomma (Mono)."), false };
    Section monitorSection { juce::String::fromUTF8 ("Mithören (Monitoring)"), juce::String::fromUTF8 (
        "Höre deine bearbeitete Stimme in Echtzeit über Kopfhörer. Über Lautsprecher droht Rückkopplung."), false };
    Section testSection { "Live-Testaufnahme", juce::String::fromUTF8 (
        "Nimmt 5 Sekunden auf und spielt sie direkt im A/B-Vergleich ab (Original / bearbeitet)."), false };
    juce::ComboBox inputCombo;
    juce::ComboBox channelCombo;
    juce::ComboBox monitorCombo;
    juce::Label deviceInfoLabel;
    juce::Label hintLabel;
    juce::Label monitorInfoLabel;
    juce::Label testStatusLabel;
    Knob gainKnob { "Digitaler Gain", -24.0, 36.0, 0.1, " dB", 0.0, 1, false };
    juce::ToggleButton muteToggle { "Stumm" };
    juce::ToggleButton monitoringToggle { juce::String::fromUTF8 ("Mithören aktiv") };
    juce::ToggleButton monitorProcessedToggle { juce::String::fromUTF8 ("Bearbeitete Stimme hören") };
    GuardedSlider monitorVolumeSlider;
    LevelMeter levelMeter { "Pegel", 0 };
    juce::TextButton rescanButton { juce::String::fromUTF8 ("Geräte neu suchen") };
    juce::TextButton testButton { "5 s Testaufnahme" };
    juce::TextButton playOriginalButton { "A: Original" };
    juce::TextButton playProcessedButton { "B: Bearbeitet" };
    juce::TextButton stopButton { "Stopp" };
    bool testRunning = false;

    // Milliseconds of a steady clock; tests hand in their own.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    double testStartMs = 0.0;

private:
    void startAbTest();
    void finishAbTest();
    void abandonAbTest();
    // Plays A (0) or B (1) of the finished take through the output ensureMonitorDevice
    // picks, shown in the output box.
    void playAb (int mode);

    JUCE_DECLARE_NON_COPYABLE (DevicesPage)
};

// The loudness match of an A/B take: the unprocessed take's gain that brings it to the
// processed take's RMS level, the difference limited to ±24 dB.
float abOriginalGain (const std::vector<float>& original, const std::vector<float>& processed);

} // namespace tvp::ui
