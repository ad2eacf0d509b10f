// The calibration analysis on takes as a device may deliver them: any float bit
// pattern, any level, a DC offset, a short or an empty take. The first ten bytes shape
// the takes, the rest are the samples (little-endian floats), repeated to take length.
//   0  sample rate (one of six)        5  reading gain           (dB, -140 ... +38.5)
//   1  silence length  (0 ... 2 s)     6  loud gain              (dB)
//   2  reading length  (0 ... 4.5 s)   7  DC offset on every take (-0.05 ... +0.05)
//   3  loud length     (0 ... 1 s)     8  current parameters: factory preset, noise engine
//   4  silence gain (dB; also the      9  the reading's speech and pauses, in 20 ms blocks
//      level of the reading's pauses)     (low nibble + 1 speech, high nibble pause)
#include "FuzzSupport.h"

#include "engine/dsp/CalibrationAnalysis.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/NormaliseParams.h"
#include "engine/params/ParamMaps.h"

#include <cmath>
#include <cstring>

using namespace tvp;

namespace
{
const std::string refusals[] = {
    "Die Aufnahme war zu kurz. Bitte die Kalibrierung erneut starten.",
    "Es wurde kaum Sprache erkannt. Prüfe, ob das richtige Mikrofon gewählt ist und ob es stummgeschaltet ist, und "
    "sprich näher am Mikrofon.",
    "Das Mikrofon liefert fehlerhafte Daten (ungültige oder übergroße Abtastwerte). Prüfe Kabel und Treiber des "
    "Mikrofons oder wähle ein anderes Mikrofon und starte die Kalibrierung dann erneut.",
};

// A usable sample is at most 4 in magnitude and the DC removal may move it by as much
// again: no level can be higher.
constexpr float highestLevelDb = 18.07f;

float gainOf (uint8_t b) { return std::pow (10.0f, (-140.0f + 0.7f * b) / 20.0f); }

juce::String describe (const CalibrationResult& r)
{
    juce::String s;
    s << "ok " << (int) r.ok << ", floor " << r.noiseFloorDb << ", voice " << r.voiceRmsDb << ", peak " << r.voicePeakDb
      << ", loud " << r.loudPeakDb << ", gain " << r.suggestedGainDb;
    for (const auto& a : r.advice)
        s << " | " << fuzz::shown (a);
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr size_t header = 10;
    if (size < header)
        return 0;
    static const double rates[] = { 8000.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0 };
    const double rate = rates[data[0] % 6];
    const auto lengthOf = [rate] (uint8_t b, double seconds) { return static_cast<size_t> (b / 255.0 * seconds * rate); };

    std::vector<float> payload ((size - header) / sizeof (float));
    if (! payload.empty())
        std::memcpy (payload.data(), data + header, payload.size() * sizeof (float));
    if (payload.empty())
        payload.push_back (0.0f);

    const float dc = static_cast<float> (static_cast<int8_t> (data[7])) / 128.0f * 0.05f;
    const auto take = [&] (size_t length, size_t from, auto gainAt) {
        std::vector<float> x (length);
        for (size_t i = 0; i < length; ++i)
            x[i] = payload[(from + i) % payload.size()] * gainAt (i) + dc;
        return x;
    };
    const float silenceGain = gainOf (data[4]), readingGain = gainOf (data[5]), loudGain = gainOf (data[6]);
    const size_t block = static_cast<size_t> (0.02 * rate);
    const size_t speechBlocks = (data[9] & 15u) + 1u, pauseBlocks = data[9] >> 4;

    const auto silence = take (lengthOf (data[1], 2.0), 0, [&] (size_t) { return silenceGain; });
    const auto reading = take (lengthOf (data[2], 4.5), payload.size() / 3, [&] (size_t i) {
        return (i / block) % (speechBlocks + pauseBlocks) < speechBlocks ? readingGain : silenceGain;
    });
    const auto loud = take (lengthOf (data[3], 1.0), 2 * payload.size() / 3, [&] (size_t) { return loudGain; });

    const auto& presets = factoryPresets();
    auto current = presets[data[8] % presets.size()].params;
    current.noise.engine = (data[8] & 0x80) != 0 ? NoiseParams::neural : NoiseParams::spectral;

    const auto r = analyseCalibration (silence, reading, loud, rate, current);

    for (const auto& advice : r.advice)
        TVP_FUZZ_CHECK (fuzz::isStrictUtf8 (advice), describe (r));

    if (! r.ok)
    {
        // A refusal: one of its texts alone, nothing suggested, nothing learned.
        TVP_FUZZ_CHECK (r.advice.size() == 1, describe (r));
        TVP_FUZZ_CHECK (std::find (std::begin (refusals), std::end (refusals), r.advice[0]) != std::end (refusals), describe (r));
        TVP_FUZZ_CHECK (r.suggested == current, describe (r));
        TVP_FUZZ_CHECK (r.noiseProfile.empty(), describe (r));
        return 0;
    }

    // Every figure is a real level of real samples.
    for (const float level : { r.noiseFloorDb, r.voiceRmsDb, r.voicePeakDb, r.loudPeakDb })
        TVP_FUZZ_CHECK (level >= -120.0f && level <= highestLevelDb, describe (r));
    for (const float figure : { r.crestDb, r.snrDb, r.bandLowDb, r.bandLowMidDb, r.bandPresenceDb, r.bandHighDb })
        TVP_FUZZ_CHECK (std::isfinite (figure), describe (r));
    TVP_FUZZ_CHECK (r.speechRatio > 0.0f && r.speechRatio <= 1.0f, describe (r));
    TVP_FUZZ_CHECK (r.suggestedGainDb >= -12.0f && r.suggestedGainDb <= 24.0f, describe (r));
    TVP_FUZZ_CHECK (r.sibilanceHz >= 4500.0f && r.sibilanceHz <= 9500.0f, describe (r));
    TVP_FUZZ_CHECK (r.humDetected == (r.humFreq == 50.0f || r.humFreq == 60.0f) && (r.humDetected || r.humFreq == 0.0f),
                    describe (r));
    TVP_FUZZ_CHECK (r.resonances.size() <= 2, describe (r));
    for (const float f : r.resonances)
        TVP_FUZZ_CHECK (f >= 150.0f && f <= 4000.0f, describe (r));

    // The summary comes first and shows numbers, never "nan" or "inf".
    TVP_FUZZ_CHECK (r.advice[0].rfind ("Grundrauschen ", 0) == 0, describe (r));
    for (const auto& advice : r.advice)
        TVP_FUZZ_CHECK (advice.find ("nan") == std::string::npos && advice.find ("inf") == std::string::npos, describe (r));

    // The suggestion lies within every parameter's range and keeps what the analysis
    // does not set.
    auto normalised = r.suggested;
    normaliseParams (normalised);
    TVP_FUZZ_CHECK (normalised == r.suggested, describe (r));
    for (const auto& [key, value] : paramsToMap (r.suggested))
        TVP_FUZZ_CHECK (std::isfinite (value), juce::String (key) + " " + describe (r));
    TVP_FUZZ_CHECK (r.suggested.macros == current.macros && r.suggested.noise.engine == current.noise.engine, describe (r));

    // The learned room is a power spectrum the suppressor can run on.
    TVP_FUZZ_CHECK (! r.noiseProfile.empty(), describe (r));
    for (const float power : r.noiseProfile)
        TVP_FUZZ_CHECK (std::isfinite (power) && power > 0.0f, describe (r));
    return 0;
}
