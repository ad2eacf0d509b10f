#pragma once

#include "engine/dsp/NoiseProfile.h"
#include "engine/params/ChainParams.h"

#include <string>
#include <vector>

namespace tvp
{

// What the calibration learned about the microphone and the room, and the settings
// it suggests. Levels in dBFS unless noted; a plain value, copied by the UI.
struct CalibrationResult
{
    float noiseFloorDb = -90.0f;  // RMS of the silence take
    bool humDetected = false;
    float humFreq = 0.0f;         // 50 or 60 when hum was found
    bool rumbleDetected = false;
    float voiceRmsDb = -90.0f;    // RMS of the speech blocks of the reading take
    float voicePeakDb = -90.0f;   // peak of the whole reading take
    float crestDb = 0.0f;         // voicePeakDb - voiceRmsDb
    float speechRatio = 0.0f;     // share of 20 ms blocks that count as speech
    float bandLowDb = 0.0f;       // speech power 80-250 Hz relative to 500-2000 Hz
    float bandLowMidDb = 0.0f;    // 250-500 Hz, same reference
    float bandPresenceDb = 0.0f;  // 2000-5000 Hz, same reference
    float bandHighDb = 0.0f;      // 5000-10000 Hz, same reference
    std::vector<float> resonances; // at most two, Hz, strongest first
    float sibilanceHz = 6500.0f;  // 4500 ... 9500
    float loudPeakDb = -90.0f;    // peak of the loud take
    bool clipping = false;        // clips or nearly clips
    bool hardClipping = false;    // more than three samples at or above 0.999
    float snrDb = 0.0f;           // voiceRmsDb - noiseFloorDb
    float suggestedGainDb = 0.0f;
    bool ok = false;              // false after the early returns (refusals)
    std::vector<std::string> advice; // UTF-8, in display order
    ChainParams suggested;        // starts as the parameters current at the start
    NoiseProfile noiseProfile;    // learned from the silence take at the new input gain
};

// Analyses the three calibration takes (about 5 s silence, 18 s reading aloud, 5 s
// loud speech) recorded at sampleRate. Synchronous and self-contained: it builds its
// own noise suppressor and processing chain, so it may run beside the live engine.
// Samples that are not finite or lie far beyond full scale (a faulty device) count
// neither as voice nor as noise: they are bridged from their neighbours. Each take's
// DC offset is removed before anything is measured. Takes that are too short or hold
// more than 5 % faulty samples, or a reading take without enough speech, give ok
// false with a single advice text.
CalibrationResult analyseCalibration (const std::vector<float>& silence,
                                      const std::vector<float>& reading,
                                      const std::vector<float>& loud,
                                      double sampleRate,
                                      const ChainParams& current);

// The steps of the analysis, usable on their own.

// A take as the measures see it. A faulty sample (not finite, or beyond +12 dBFS, or
// lying among such samples: a buffer of garbage) is bridged by a straight line between
// its usable neighbours, which keeps the take's
// timing (its 20 ms blocks, the noise frames) and adds no click that would read as hiss
// or sibilance. The take's DC offset (the mean of its usable samples) is removed, since
// cheap converters add one that would read as noise or voice. An offset 60 dB below
// the take's own level moves no level by a hundredth of a dB; such a take keeps its
// samples exactly as recorded.
struct CleanTake
{
    std::vector<float> samples; // as many as the take had
    size_t faulty = 0;
    size_t nearFullScale = 0;   // usable samples at or above 0.999 as the converter gave them
};
CleanTake cleanTake (const std::vector<float>& take);

// Mains hum in an averaged spectrum of the silence take: 50 or 60 (50 tried first)
// when the first three harmonics stand out by more than 10 dB on average and the
// noise floor is above -85 dBFS; 0 otherwise.
float detectMainsHum (const std::vector<float>& silenceSpectrumDb, double binHz, float noiseFloorDb);

// Up to two resonance frequencies between 150 and 4000 Hz where the twelfth-octave
// spectrum is a local peak more than 5 dB above the octave spectrum; strongest first,
// each at least half an octave away from those already taken.
std::vector<float> findResonances (const std::vector<float>& fineDb, const std::vector<float>& wideDb, double binHz);

// Frequency of the strongest twelfth-octave bin from 4500 Hz up to 10000 Hz, then
// limited to 4500 ... 9500; 6500 when the spectrum reaches no such bin.
float findSibilanceHz (const std::vector<float>& fineDb, double binHz);

// 95th percentile of the 5 ms window peaks (dBFS, at least -120) of the speech after
// the input gain and a band-pass at the sibilance frequency; -30 without a window.
float sibilanceLevelP95Db (const std::vector<float>& speech, double sampleRate, float sibilanceHz, float gainDb);

// Derives the input gain, the advice (without the summary line) and every suggested
// parameter from the measurements already in `result`, then normalises `suggested`.
// `speech` is the concatenated speech of the reading take (for the de-esser level).
// The noise profile and the output gain need the rendered chain and are not touched.
void deriveCalibrationSuggestions (CalibrationResult& result, const std::vector<float>& speech, double sampleRate);

} // namespace tvp
