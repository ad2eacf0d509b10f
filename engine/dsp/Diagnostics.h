#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvp
{

// One finding of the live diagnostics.
struct DiagnosticIssue
{
    std::int32_t severity = 0; // 0 hint, 1 warning, 2 error
    std::string id;            // stable, lower case with hyphens
    std::string title;         // German, UTF-8
    std::string text;          // German explanation and advice, UTF-8
};

// The facts the diagnostics look at; the defaults describe a setup with nothing open.
struct DiagnosticsInput
{
    bool inputOpen = false;
    bool inputLost = false;            // the wanted microphone disappeared
    bool cableInstalled = false;       // a virtual-cable output device exists
    bool cableActive = false;          // cable routing on and the cable output open
    bool monitoringOn = false;
    bool monitorIsLoudspeaker = false;
    bool monitorSameAsCable = false;
    float voiceLevelDb = -120.0f;
    float noiseFloorDb = -120.0f;
    float calibratedNoiseFloorDb = 0.0f; // 0: never calibrated
    bool voiceMeasured = false;          // voiceLevelDb is a real measurement
    std::uint32_t clipCount = 0;
    std::uint32_t underrunCount = 0;
    float load = 0.0f;                   // 0 ... 1
    bool formatError = false;            // the microphone failed to open in the wanted format
    bool digitalSilence = false;         // the open microphone delivers exact zeros only
};

void appendIssue (std::vector<DiagnosticIssue>& issues, int severity, const char* id, const char* title, const char* text);

// Pure: the findings for the given facts, in a fixed order.
std::vector<DiagnosticIssue> diagnose (const DiagnosticsInput& input);

} // namespace tvp
