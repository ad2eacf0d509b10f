#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// What the user interface and the application model know of the audio side: one value
// record, filled on the message thread by AudioEngine::getStatus.
struct EngineStatus
{
    bool inputOpen = false;          // the wanted input device plays
    bool inputLost = false;          // the wanted input was open and disappeared
    juce::String inputName;          // running input device (last seen while running)
    juce::String inputError;         // error of the last input open
    double sampleRate = 0.0;         // input rate, 0 before the first start
    int bufferSize = 0;
    int inputChannels = 0;
    int bitDepth = 0;
    bool cableInstalled = false;     // some output device is a virtual cable
    bool cableOpen = false;          // the wanted cable device plays
    juce::String cableName;
    juce::String cableError;         // error of the last cable open
    double cableSampleRate = 0.0;    // 0 when not open
    bool monitorOpen = false;        // the wanted monitor device plays
    juce::String monitorName;
    double monitorSampleRate = 0.0;  // 0 when not open
    float latencyMs = 0.0f;          // microphone to virtual microphone
    float monitorLatencyMs = 0.0f;   // microphone to monitor
    float chainLatencyMs = 0.0f;
    float fifoMs = 0.0f;             // reserve held in the cable FIFO
    float cableReserveMs = 0.0f;     // the reserve the cable's delivery steers to now
    float load = 0.0f;               // share of the input callback's budget, 0 ... 1
    int underruns = 0;               // cable and monitor FIFOs together
    int overflows = 0;               // cable and monitor FIFOs together
    int cableStalls = 0;             // the cable output stopped calling back and was reopened
    int xruns = 0;                   // reported by the input device (0 when it reports none)
    bool silentInput = false;        // only exact zeros for more than 10 s
};

// (latency + buffer) of a device in milliseconds at its rate.
float deviceLatencyMs (int latencySamples, int bufferSize, double sampleRate) noexcept;

// A FIFO's shown reserve in milliseconds (the fill counts producer samples).
float fifoReserveMs (float displayFill, double producerRate) noexcept;

// Exact zeros for more than ten seconds of an open input.
bool isSilentInput (bool inputOpen, double sampleRate, int zeroRunSamples) noexcept;

// Where a run of zeros stops growing: far above ten seconds at any rate, far below overflow.
constexpr int maxZeroRunSamples = 1 << 30;

// The run of zeros after `zeros` more of them (zeros >= 0), held at maxZeroRunSamples.
int extendZeroRun (int run, int zeros) noexcept;

} // namespace tvp
