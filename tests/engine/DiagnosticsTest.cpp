/*
 * Checks that diagnose turns a DiagnosticsInput of device flags, counters and measured levels into
 * an ordered list of issues, and that each issue's severity, title and text match the table kept
 * here by id. Each case builds its input through a function, mostly healthy() with one change
 * applied by healthyWith, and states the exact ids it expects, in order. The cases pin the
 * boundary of each level check and which findings hide others, such as a lost or closed input
 * hiding every level finding.
 */
#include "engine/dsp/Diagnostics.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tvp;

namespace
{
// Severity as an integer; the table uses 0, 1 and 2.
struct Expected
{
    int severity;
    std::string title, text;
};

// Every finding as the user sees it.
const std::map<std::string, Expected>& findings()
{
    // Built once, on the first call, as a function-local static, so every lookup in the test loop
    // reads the same map; the keys are the issue ids that diagnose returns.
    static const std::map<std::string, Expected> table {
        { "input-lost",
          { 2, "Mikrofonverbindung verloren",
            "Das ausgewählte Mikrofon ist nicht mehr verfügbar. Sobald es wieder angeschlossen ist, verbindet sich "
            "Tamsovox Pro automatisch neu." } },
        { "input-closed", { 2, "Kein Mikrofon aktiv", "Wähle unter \"Mikrofon & Geräte\" ein Aufnahmegerät aus." } },
        { "format",
          { 2, "Inkompatibles Audioformat",
            "Das Gerät lässt sich mit der gewählten Abtastrate nicht öffnen. Stelle in den Soundeinstellungen des "
            "Desktops 48000 Hz ein oder wähle eine andere Abtastrate." } },
        { "cable-missing",
          { 1, "Virtuelles Mikrofon nicht installiert",
            "Ohne virtuelles Audiogerät können Discord, OBS & Co. die bearbeitete Stimme nicht empfangen. "
            "Installiere VB-CABLE (Seite \"Virtuelles Mikrofon\")." } },
        { "cable-idle",
          { 1, "Virtuelles Mikrofon nicht verbunden",
            "VB-CABLE ist installiert, aber die Ausgabe ist nicht aktiv. Klicke auf \"Automatisch verbinden\"." } },
        { "loop",
          { 2, "Rückkopplungsgefahr",
            "Monitoring und virtuelles Mikrofon nutzen dasselbe Ausgabegerät. Wähle für das Monitoring deine "
            "Kopfhörer." } },
        { "feedback",
          { 1, "Monitoring über Lautsprecher",
            "Das Mithören über Lautsprecher kann vom Mikrofon wieder aufgenommen werden (Rückkopplung/Echo). "
            "Benutze Kopfhörer." } },
        { "clip",
          { 2, "Eingang übersteuert",
            "Das Signal erreicht bereits am Gerät 0 dBFS. Senke die Verstärkung am Mikrofon oder Audio-Interface "
            "\xE2\x80\x93 verzerrte Aufnahmen lassen sich nachträglich nicht reparieren." } },
        { "digital-silence",
          { 1, "Kein Signal vom Mikrofon",
            "Das Gerät liefert nur Stille. Prüfe Stummschalter am Mikrofon/Headset und ob der Eingang in den "
            "Soundeinstellungen des Desktops stummgeschaltet ist." } },
        { "too-quiet",
          { 1, "Mikrofon zu leise",
            "Deine Stimme kommt sehr leise an. Erhöhe die Hardware-Verstärkung oder sprich näher am Mikrofon. "
            "Alternativ die Auto-Kalibrierung durchführen." } },
        { "noisy",
          { 1, "Hintergrundgeräusche zu laut",
            "Der Rauschboden ist hoch. Aktiviere eine stärkere Rauschunterdrückung oder reduziere Störquellen "
            "(Lüfter, Fenster)." } },
        { "recalibrate",
          { 0, "Neue Kalibrierung empfohlen",
            "Die Umgebung ist deutlich lauter als bei der letzten Kalibrierung. Eine erneute Kalibrierung passt die "
            "Einstellungen an." } },
        { "underrun",
          { 1, "Audioaussetzer",
            "Es gab Pufferunterläufe. Erhöhe in den Einstellungen die Puffergröße oder schließe CPU-intensive "
            "Programme." } },
        { "cpu",
          { 1, "Hohe Audio-Auslastung",
            "Die Audioverarbeitung nutzt einen Großteil ihres Zeitbudgets. Größere Puffer oder eine niedrigere "
            "Rauschunterdrückungsstufe entlasten das System." } },
    };
    return table;
}

// Microphone open and the cable connected: nothing to report.
DiagnosticsInput healthy()
{
    // A default DiagnosticsInput with only these three flags set; the "healthy" case proves it
    // yields no issues, so each healthyWith case isolates the effect of its one change.
    DiagnosticsInput in;
    in.inputOpen = true;
    in.cableInstalled = true;
    in.cableActive = true;
    return in;
}

struct Case
{
    const char* name;
    // A function rather than a value, so each case makes a fresh input when the loop calls it.
    std::function<DiagnosticsInput()> input;
    std::vector<std::string> ids;
};

template <typename Change>
std::function<DiagnosticsInput()> healthyWith (Change change)
{
    // Captures the change by value and applies it to a fresh healthy() input on every call; the
    // change takes the input by reference, as the generic lambdas in the cases do.
    return [change] {
        auto in = healthy();
        change (in);
        return in;
    };
}
} // namespace

TEST (Diagnostics, FindsTheRightIssuesInOrder)
{
    // Boundaries pinned here: a measured voice at -36 dB passes, -36.5 dB is too quiet, and an
    // unmeasured voice is never judged; a noise floor of -45 dB passes and -44.9 dB is noisy; a
    // floor 9 dB above the calibrated one asks for recalibration and 8 dB does not; a load of 0.7
    // passes and 0.71 does not; any nonzero clip count, even the wrapped maximum, reports
    // clipping. Digital silence replaces too-quiet, and a loop on the cable device replaces the
    // loudspeaker feedback warning.
    const Case cases[] = {
        { "fresh record", [] { return DiagnosticsInput {}; }, { "input-closed", "cable-missing" } },
        { "healthy", healthyWith ([] (auto&) {}), {} },
        { "lost and closed", healthyWith ([] (auto& in) { in.inputLost = true; in.inputOpen = false; }), { "input-lost" } },
        { "lost while open", healthyWith ([] (auto& in) { in.inputLost = true; }), { "input-lost" } },
        { "format error", healthyWith ([] (auto& in) { in.formatError = true; }), { "format" } },
        { "cable idle", healthyWith ([] (auto& in) { in.cableActive = false; }), { "cable-idle" } },
        { "cable missing", healthyWith ([] (auto& in) { in.cableInstalled = false; }), { "cable-missing" } },
        { "monitor on the cable over loudspeakers",
          healthyWith ([] (auto& in) { in.monitorSameAsCable = in.monitoringOn = in.monitorIsLoudspeaker = true; }),
          { "loop" } },
        { "monitoring over loudspeakers",
          healthyWith ([] (auto& in) { in.monitoringOn = in.monitorIsLoudspeaker = true; }), { "feedback" } },
        { "loudspeakers, monitoring off", healthyWith ([] (auto& in) { in.monitorIsLoudspeaker = true; }), {} },
        { "clipping", healthyWith ([] (auto& in) { in.clipCount = 3; }), { "clip" } },
        { "clip counter wrapped", healthyWith ([] (auto& in) { in.clipCount = 0xFFFFFFFFu; }), { "clip" } },
        { "voice at -36 dB",
          healthyWith ([] (auto& in) { in.voiceMeasured = true; in.voiceLevelDb = -36.0f; }), {} },
        { "voice at -36.5 dB",
          healthyWith ([] (auto& in) { in.voiceMeasured = true; in.voiceLevelDb = -36.5f; }), { "too-quiet" } },
        { "quiet but not measured", healthyWith ([] (auto& in) { in.voiceLevelDb = -50.0f; }), {} },
        { "digital silence and a low voice",
          healthyWith ([] (auto& in) { in.digitalSilence = in.voiceMeasured = true; in.voiceLevelDb = -50.0f; }),
          { "digital-silence" } },
        { "noise floor at -45 dB", healthyWith ([] (auto& in) { in.noiseFloorDb = -45.0f; }), {} },
        { "noise floor at -44.9 dB", healthyWith ([] (auto& in) { in.noiseFloorDb = -44.9f; }), { "noisy" } },
        { "9 dB above the calibration",
          healthyWith ([] (auto& in) { in.calibratedNoiseFloorDb = -70.0f; in.noiseFloorDb = -61.0f; }),
          { "recalibrate" } },
        { "8 dB above the calibration",
          healthyWith ([] (auto& in) { in.calibratedNoiseFloorDb = -70.0f; in.noiseFloorDb = -62.0f; }), {} },
        { "never calibrated, noisy", healthyWith ([] (auto& in) { in.noiseFloorDb = -10.0f; }), { "noisy" } },
        { "input closed, every level bad",
          healthyWith ([] (auto& in) {
              // With the input closed, only input-closed is expected: digital silence, the low
              // voice, the high noise floor and its 50 dB rise over the calibration all go
              // unreported.
              in.inputOpen = false;
              in.digitalSilence = in.voiceMeasured = true;
              in.voiceLevelDb = -60.0f;
              in.noiseFloorDb = -20.0f;
              in.calibratedNoiseFloorDb = -70.0f;
          }),
          { "input-closed" } },
        { "input closed, voice too quiet",
          healthyWith ([] (auto& in) { in.inputOpen = false; in.voiceMeasured = true; in.voiceLevelDb = -60.0f; }),
          { "input-closed" } },
        { "underruns", healthyWith ([] (auto& in) { in.underrunCount = 1; }), { "underrun" } },
        { "load 0.7", healthyWith ([] (auto& in) { in.load = 0.7f; }), {} },
        { "load 0.71", healthyWith ([] (auto& in) { in.load = 0.71f; }), { "cpu" } },
        { "everything wrong, input not open",
          [] {
              // Starts from a default input, so the microphone is not open and no cable is
              // installed: input-lost stands in for input-closed, cable-missing for cable-idle,
              // and loop appears from monitorSameAsCable alone with monitoring off. The expected
              // list also fixes the order in which the findings come.
              DiagnosticsInput in;
              in.inputLost = in.formatError = in.monitorSameAsCable = true;
              in.clipCount = 3;
              in.underrunCount = 1;
              in.load = 0.9f;
              return in;
          },
          { "input-lost", "format", "cable-missing", "loop", "clip", "underrun", "cpu" } },
        { "everything wrong, input open",
          healthyWith ([] (auto& in) {
              // Input open and cable installed, so every level finding fires together: the voice
              // at -40 dB is below -36, the floor at -40 dB is above -45 and 30 dB above the
              // calibration, and a load of 1.0 exceeds 0.7.
              in.formatError = true;
              in.cableActive = false;
              in.monitoringOn = in.monitorIsLoudspeaker = true;
              in.clipCount = 1;
              in.voiceMeasured = true;
              in.voiceLevelDb = -40.0f;
              in.noiseFloorDb = -40.0f;
              in.calibratedNoiseFloorDb = -70.0f;
              in.underrunCount = 2;
              in.load = 1.0f;
          }),
          { "format", "cable-idle", "feedback", "clip", "too-quiet", "noisy", "recalibrate", "underrun", "cpu" } },
    };

    for (const auto& c : cases)
    {
        // Tags every failure below with the case name.
        SCOPED_TRACE (c.name);
        const auto issues = diagnose (c.input());

        std::vector<std::string> ids;
        for (const auto& issue : issues)
        {
            ids.push_back (issue.id);
            // An id missing from the table is a fatal failure, which ends the whole test, not just
            // this case.
            const auto found = findings().find (issue.id);
            ASSERT_NE (found, findings().end()) << issue.id;
            EXPECT_EQ (issue.severity, found->second.severity) << issue.id;
            EXPECT_EQ (issue.title, found->second.title) << issue.id;
            EXPECT_EQ (issue.text, found->second.text) << issue.id;
        }
        // Compared as vectors, so a missing, extra or reordered id fails.
        EXPECT_EQ (ids, c.ids);
    }
}
