/*
 * Maps a snapshot of engine and device facts to user-facing findings drawn from a fixed table of
 * German texts. diagnose runs its checks in one fixed order and appends a finding for each check
 * that fires, so callers get the same order every time. Pairs of related checks are chained with
 * else-if, so at most one finding of each pair appears.
 */
#include "Diagnostics.h"

namespace tvp
{

namespace
{
    // One table entry. Severity follows DiagnosticIssue: 0 hint, 1 warning, 2 error.
    struct Finding
    {
        int severity;
        const char* id;
        const char* title;
        const char* text;
    };

    constexpr Finding inputLost { 2, "input-lost", "Mikrofonverbindung verloren",
                                  "Das ausgewählte Mikrofon ist nicht mehr verfügbar. Sobald es wieder angeschlossen "
                                  "ist, verbindet sich Tamsovox Pro automatisch neu." };
    constexpr Finding inputClosed { 2, "input-closed", "Kein Mikrofon aktiv",
                                    "Wähle unter \"Mikrofon & Geräte\" ein Aufnahmegerät aus." };
    constexpr Finding format { 2, "format", "Inkompatibles Audioformat",
                               "Das Gerät lässt sich mit der gewählten Abtastrate nicht öffnen. Stelle in den "
                               "Soundeinstellungen des Desktops 48000 Hz ein oder wähle eine andere Abtastrate." };
    constexpr Finding cableMissing { 1, "cable-missing", "Virtuelles Mikrofon nicht installiert",
                                     "Ohne virtuelles Audiogerät können Discord, OBS & Co. die bearbeitete Stimme "
                                     "nicht empfangen. Installiere VB-CABLE (Seite \"Virtuelles Mikrofon\")." };
    constexpr Finding cableIdle { 1, "cable-idle", "Virtuelles Mikrofon nicht verbunden",
                                  "VB-CABLE ist installiert, aber die Ausgabe ist nicht aktiv. Klicke auf "
                                  "\"Automatisch verbinden\"." };
    constexpr Finding loop { 2, "loop", "Rückkopplungsgefahr",
                             "Monitoring und virtuelles Mikrofon nutzen dasselbe Ausgabegerät. Wähle für das "
                             "Monitoring deine Kopfhörer." };
    constexpr Finding feedback { 1, "feedback", "Monitoring über Lautsprecher",
                                 "Das Mithören über Lautsprecher kann vom Mikrofon wieder aufgenommen werden "
                                 "(Rückkopplung/Echo). Benutze Kopfhörer." };
    constexpr Finding clip { 2, "clip", "Eingang übersteuert",
                             "Das Signal erreicht bereits am Gerät 0 dBFS. Senke die Verstärkung am Mikrofon oder "
                             "Audio-Interface \u2013 verzerrte Aufnahmen lassen sich nachträglich nicht reparieren." };
    constexpr Finding digitalSilence { 1, "digital-silence", "Kein Signal vom Mikrofon",
                                       "Das Gerät liefert nur Stille. Prüfe Stummschalter am Mikrofon/Headset und ob "
                                       "der Eingang in den Soundeinstellungen des Desktops stummgeschaltet ist." };
    constexpr Finding tooQuiet { 1, "too-quiet", "Mikrofon zu leise",
                                 "Deine Stimme kommt sehr leise an. Erhöhe die Hardware-Verstärkung oder sprich näher "
                                 "am Mikrofon. Alternativ die Auto-Kalibrierung durchführen." };
    constexpr Finding noisy { 1, "noisy", "Hintergrundgeräusche zu laut",
                              "Der Rauschboden ist hoch. Aktiviere eine stärkere Rauschunterdrückung oder reduziere "
                              "Störquellen (Lüfter, Fenster)." };
    constexpr Finding recalibrate { 0, "recalibrate", "Neue Kalibrierung empfohlen",
                                    "Die Umgebung ist deutlich lauter als bei der letzten Kalibrierung. Eine erneute "
                                    "Kalibrierung passt die Einstellungen an." };
    constexpr Finding underrun { 1, "underrun", "Audioaussetzer",
                                 "Es gab Pufferunterläufe. Erhöhe in den Einstellungen die Puffergröße oder schließe "
                                 "CPU-intensive Programme." };
    constexpr Finding cpu { 1, "cpu", "Hohe Audio-Auslastung",
                            "Die Audioverarbeitung nutzt einen Großteil ihres Zeitbudgets. Größere Puffer oder eine "
                            "niedrigere Rauschunterdrückungsstufe entlasten das System." };

    void add (std::vector<DiagnosticIssue>& issues, const Finding& f)
    {
        appendIssue (issues, f.severity, f.id, f.title, f.text);
    }
}

// Each const char* is copied into the issue's std::string, so the table's literals are not
// referenced afterwards.
void appendIssue (std::vector<DiagnosticIssue>& issues, int severity, const char* id, const char* title, const char* text)
{
    issues.push_back ({ severity, id, title, text });
}

std::vector<DiagnosticIssue> diagnose (const DiagnosticsInput& in)
{
    std::vector<DiagnosticIssue> issues;

    // A lost microphone counts as more specific than a closed input, so only one of the two
    // findings is reported.
    if (in.inputLost)
        add (issues, inputLost);
    else if (! in.inputOpen)
        add (issues, inputClosed);

    if (in.formatError)
        add (issues, format);

    // cableActive is only consulted when a cable is installed; a missing cable reports missing,
    // never idle.
    if (! in.cableInstalled)
        add (issues, cableMissing);
    else if (! in.cableActive)
        add (issues, cableIdle);

    // A shared output device reports the loop error even without monitoring on. The loudspeaker
    // warning needs monitoring on and a separate device.
    if (in.monitorSameAsCable)
        add (issues, loop);
    else if (in.monitoringOn && in.monitorIsLoudspeaker)
        add (issues, feedback);

    if (in.clipCount != 0)
        add (issues, clip);

    // Digital silence takes precedence over too-quiet, since exact zeros would read as a quiet
    // voice. Too-quiet also needs a real voice measurement, so the default -120 never triggers it.
    if (in.inputOpen && in.digitalSilence)
        add (issues, digitalSilence);
    else if (in.inputOpen && in.voiceMeasured && in.voiceLevelDb < -36.0f)
        add (issues, tooQuiet);

    // Independent of the recalibration check: a floor of -40 can report both findings.
    if (in.inputOpen && in.noiseFloorDb > -45.0f)
        add (issues, noisy);

    // A stored floor of 0 means never calibrated and disables the check. Example: calibrated at
    // -70, a current floor of -60 exceeds -62 and fires.
    if (in.calibratedNoiseFloorDb != 0.0f && in.inputOpen && in.noiseFloorDb > in.calibratedNoiseFloorDb + 8.0f)
        add (issues, recalibrate);

    if (in.underrunCount != 0)
        add (issues, underrun);

    // load is a 0 ... 1 share of the time budget, so this fires above 70 %.
    if (in.load > 0.7f)
        add (issues, cpu);

    return issues;
}

} // namespace tvp
