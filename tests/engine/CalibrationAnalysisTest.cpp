/*
 * Checks analyseCalibration, the spectrum searches it uses and deriveCalibrationSuggestions, using
 * synthetic recordings whose levels are set exactly. silenceTake makes room tone with optional
 * mains hum, readingTake makes 20 ms-aligned noise syllables at a chosen RMS with one click for
 * the peak, and makeTakes bundles these into the silence, reading and loud takes that analyse
 * passes on. The groups cover refused inputs, room measurements, level and gain results, spectral
 * searches on hand-built spectra, rules applied to hand-set measurements, and takes spoiled by
 * NaN, huge values, random bits or DC offset. Advice is compared as whole strings, so each
 * expected text must match word for word.
 */
#include "engine/dsp/CalibrationAnalysis.h"

#include "ParamDiff.h"
#include "engine/dsp/Biquad.h"
#include "engine/dsp/LevelMeasures.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace tvp;

namespace
{
constexpr double rate48k = 48000.0;

// Advice texts the analysis must return verbatim; the builders below add their numbers the same
// way, already formatted to one decimal.
const std::string tooShortText = "Die Aufnahme war zu kurz. Bitte die Kalibrierung erneut starten.";
const std::string noSpeechText = "Es wurde kaum Sprache erkannt. Prüfe, ob das richtige Mikrofon gewählt ist und ob es "
                                 "stummgeschaltet ist, und sprich näher am Mikrofon.";
const std::string clippingText = "Beim lauten Sprechen ist der Eingang (fast) übersteuert. Bitte die Verstärkung direkt am "
                                 "Mikrofon bzw. Audio-Interface etwas senken – digitale Übersteuerung lässt sich in der "
                                 "Software nicht mehr reparieren.";
const std::string rumbleText = "Tieffrequente Störungen (Lüfter, Trittschall) erkannt – Hochpass auf 100 Hz gesetzt.";
const std::string bassText = "Viel Bass erkannt (Nahbesprechungseffekt) – Bereich um 200 Hz leicht abgesenkt.";
const std::string sibilanceText = "Ausgeprägte S-Laute erkannt – De-Esser etwas kräftiger eingestellt.";

// The level argument is the formatted number itself, e.g. "-60.0".
std::string quietText (const char* level)
{
    return std::string ("Deine Stimme kommt sehr leise an (") + level
           + " dBFS). Erhöhe nach Möglichkeit die Hardware-Verstärkung oder sprich näher am Mikrofon – digitales "
             "Anheben verstärkt auch das Rauschen.";
}

std::string humText (const char* freq)
{
    return std::string ("Elektrisches Brummen bei ") + freq
           + " Hz erkannt – Brummfilter aktiviert. Ursache ist oft eine Masseschleife oder ein ungeschirmtes Kabel.";
}

std::string snrText (const char* snr)
{
    return std::string ("Der Abstand zwischen Stimme und Hintergrund ist gering (") + snr
           + " dB). Starke Rauschunterdrückung aktiviert – näher ans Mikrofon zu gehen hilft am meisten.";
}

// dB to linear amplitude: -20 dB gives 0.1.
float amplitudeOf (float db) { return std::pow (10.0f, db / 20.0f); }

// Truncates, so 2.9 s at 48 kHz is 139200 samples.
size_t samplesOf (double seconds, double rate) { return static_cast<size_t> (seconds * rate); }

// Seeded, so every run produces the same take.
std::vector<float> gaussian (size_t n, float rms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, rms);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

void addSine (std::vector<float>& x, double hz, float amplitude, double rate)
{
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate));
}

// One section runs over the whole vector in place, carrying its state from sample to sample.
void filter (std::vector<float>& x, const BiquadCoeffs& c)
{
    Biquad b;
    b.setCoeffs (c);
    for (auto& v : x)
        v = b.processSample (v);
}

// Room tone: white noise, optionally with mains hum (three harmonics standing humAboveDb
// above the noise in an 8192-point spectrum), scaled to an overall RMS of floorDb.
std::vector<float> silenceTake (double seconds, float floorDb, double humHz = 0.0, float humAboveDb = 20.0f,
                                double rate = rate48k, unsigned seed = 7)
{
    // Starts from unit-RMS noise, so the hum amplitude below is set relative to it, and the final
    // scaling keeps that ratio.
    auto x = gaussian (samplesOf (seconds, rate), 1.0f, seed);
    if (humHz > 0.0)
    {
        // A Hann-windowed sine stands a^2 N / 6 above unit white noise in its bin.
        const float a = std::sqrt (6.0f * std::pow (10.0f, humAboveDb / 10.0f) / 8192.0f);
        for (int h = 1; h <= 3; ++h)
            addSine (x, humHz * h, a, rate);
    }
    // The scale uses the RMS of noise plus hum, so floorDb is the level of the whole take.
    const float scale = amplitudeOf (floorDb) / amplitudeOf (rmsDb (x));
    for (auto& v : x)
        v *= scale;
    return x;
}

// A reading take: "syllables" of band-limited noise with a gentle envelope, separated by
// pauses of room tone, all aligned to 20 ms blocks so every syllable block is speech and
// every pause block is not. The syllables together have an RMS of exactly speechDb; one
// click in the first syllable sets the peak.
struct ReadingPlan
{
    double seconds = 10.0;
    float speechDb = -30.0f;
    float peakDb = -10.0f;
    float floorDb = -70.0f;
    size_t speechBlocks = std::numeric_limits<size_t>::max(); // stop adding syllables after this many blocks
    double rate = rate48k;
    unsigned seed = 11;
};

struct Reading
{
    std::vector<float> take;
    std::vector<float> speech; // the syllables, concatenated
};

Reading readingTake (const ReadingPlan& plan)
{
    // A 25-block cycle with 15 blocks of speech makes 60 % of full cycles speech, the 0.6
    // speechRatio the level tests expect; 10 s hold 500 blocks, which is 20 cycles.
    constexpr size_t syllableBlocks = 15, pauseBlocks = 10;
    // One 20 ms block: 960 samples at 48 kHz, 882 at 44.1 kHz.
    const size_t block = static_cast<size_t> (0.02 * plan.rate);
    // Whole blocks only; a partial block at the end is dropped.
    const size_t blocks = samplesOf (plan.seconds, plan.rate) / block;

    // Voice-like colour: a broad band around 700 Hz rolling off above 3 kHz, peaks held
    // to three times the RMS so the click below stays the peak.
    auto voice = gaussian (blocks * block, 1.0f, plan.seed);
    // Two passes in series: a broad band-pass at 700 Hz, then a 3 kHz low-pass.
    filter (voice, designBiquad (biquadBandPass, plan.rate, 700.0, 0.5, 0.0));
    filter (voice, designBiquad (biquadLowPass, plan.rate, 3000.0, 0.7, 0.0));
    // Clamping at three times the RMS keeps syllable peaks near 9.5 dB above their level, below a
    // click placed 20 dB above it.
    const float limit = 3.0f * amplitudeOf (rmsDb (voice));
    for (auto& v : voice)
        v = std::clamp (v, -limit, limit);

    std::vector<std::pair<size_t, size_t>> syllables; // start and length in samples
    size_t used = 0;
    // Stops when the next syllable would not fit or speechBlocks is reached; the last syllable may
    // be cut short to use up the remaining count.
    for (size_t b = 0; b + syllableBlocks <= blocks && used < plan.speechBlocks; b += syllableBlocks + pauseBlocks)
    {
        const size_t n = std::min (syllableBlocks, plan.speechBlocks - used);
        syllables.emplace_back (b * block, n * block);
        used += n;
    }

    Reading r;
    for (const auto& [start, length] : syllables)
        for (size_t i = 0; i < length; ++i)
        {
            // The envelope runs from 0.8 at the syllable edges to 1.0 in the middle, so no block
            // inside a syllable falls far below the rest.
            const double envelope = 0.8 + 0.2 * std::sin (std::numbers::pi * static_cast<double> (i) / static_cast<double> (length));
            r.speech.push_back (voice[start + i] * static_cast<float> (envelope));
        }
    // Rescaled after the envelope, so the concatenated syllables have exactly speechDb RMS.
    const float scale = amplitudeOf (plan.speechDb) / amplitudeOf (rmsDb (r.speech));
    for (auto& v : r.speech)
        v *= scale;

    // Pause noise at floorDb from a different seed; unlike the syllables it is not rescaled, so
    // its level is only close to floorDb.
    r.take = gaussian (blocks * block, amplitudeOf (plan.floorDb), plan.seed + 1);
    size_t pos = 0;
    for (const auto& [start, length] : syllables)
    {
        // Syllables overwrite the pause noise at their own positions, so syllable blocks carry no
        // floor noise.
        std::copy_n (r.speech.begin() + static_cast<long> (pos), length, r.take.begin() + static_cast<long> (start));
        pos += length;
    }

    if (! syllables.empty())
    {
        // The click sits at sample 2 * block of the first syllable (1920 at 48 kHz) or, if that
        // syllable is shorter, at its last sample.
        const size_t click = std::min (2 * block, syllables.front().second - 1);
        // Set after the RMS scaling, so the peak is exact while the speech RMS moves only slightly
        // (the take test allows 0.005 dB).
        r.speech[click] = amplitudeOf (plan.peakDb);
        r.take[syllables.front().first + click] = r.speech[click];
    }
    return r;
}

// A whole-take analysis for the common cases: speech at speechDb with its peak, a loud
// take whose peak is loudPeakDb, room tone at floorDb.
struct Takes
{
    std::vector<float> silence;
    Reading reading;
    std::vector<float> loud;
};

Takes makeTakes (float speechDb, float peakDb, float loudPeakDb, float floorDb, double rate = rate48k)
{
    Takes t;
    t.silence = silenceTake (5.0, floorDb, 0.0, 0.0f, rate);
    t.reading = readingTake ({ .seconds = 10.0, .speechDb = speechDb, .peakDb = peakDb, .floorDb = floorDb, .rate = rate });
    // Three seconds whose speech sits 15 dB below its click, with its own seed so its noise
    // differs from the reading's.
    t.loud = readingTake ({ .seconds = 3.0, .speechDb = loudPeakDb - 15.0f, .peakDb = loudPeakDb, .floorDb = floorDb,
                            .rate = rate, .seed = 23 })
                 .take;
    return t;
}

// Passes the whole reading take, not the syllables alone, so pauses and room tone take part in the
// analysis.
CalibrationResult analyse (const Takes& t, double rate = rate48k, const ChainParams& current = defaultParamsWithEq())
{
    return analyseCalibration (t.silence, t.reading.take, t.loud, rate, current);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The generated takes themselves: the level tests below rely on these properties.

TEST (CalibrationTakes, ReadingTakeHasTheRequestedLevels)
{
    const auto r = readingTake ({ .speechDb = -30.0f, .peakDb = -10.0f, .floorDb = -70.0f });
    EXPECT_NEAR (rmsDb (r.speech), -30.0f, 0.005f);
    EXPECT_NEAR (peakDb (r.take), -10.0f, 1e-4f);
    EXPECT_NEAR (peakDb (r.speech), -10.0f, 1e-4f);
    // Without the click the syllables stay well below it.
    auto withoutClick = r.speech;
    // Index 1920, where readingTake puts the click at 48 kHz.
    withoutClick[960 * 2] = 0.0f;
    EXPECT_LT (peakDb (withoutClick), -15.0f);
}

// ---------------------------------------------------------------------------------------
// Early returns.

TEST (AnalyseCalibration, TooShortTakes)
{
    struct Case
    {
        const char* what;
        size_t silenceSamples;
        size_t readingSamples;
        double rate;
    };
    // Minimum lengths are 3 s of reading and 1 s of silence: 143999 and 47999 samples are each one
    // short at 48 kHz, and 132299 is one short of 3 * 44100. A rate that is not a finite positive
    // number is refused with the same text.
    const Case cases[] = {
        { "reading 2.9 s", 240000, 139200, 48000.0 },
        { "reading one sample short of 3 s", 240000, 143999, 48000.0 },
        { "silence 0.9 s", 43200, 480000, 48000.0 },
        { "silence one sample short", 47999, 480000, 48000.0 },
        { "44.1 kHz reading short", 220500, 132299, 44100.0 },
        { "empty takes", 0, 0, 48000.0 },
        { "zero rate", 240000, 480000, 0.0 },
        { "negative rate", 240000, 480000, -48000.0 },
        { "NaN rate", 240000, 480000, std::numeric_limits<double>::quiet_NaN() },
        { "infinite rate", 240000, 480000, std::numeric_limits<double>::infinity() },
    };

    // Non-default settings make it visible that a refusal hands back the caller's parameters
    // untouched.
    auto current = defaultParamsWithEq();
    current.gate.thresholdDb = -33.0f;
    current.noise.engine = 0;
    for (const auto& c : cases)
    {
        const auto silence = gaussian (c.silenceSamples, 0.001f, 1);
        const auto reading = gaussian (c.readingSamples, 0.05f, 2);
        // The reading doubles as the loud take; its content does not matter once the lengths or
        // the rate fail.
        const auto r = analyseCalibration (silence, reading, reading, c.rate, current);
        EXPECT_FALSE (r.ok) << c.what;
        EXPECT_EQ (r.advice, std::vector<std::string> { tooShortText }) << c.what;
        EXPECT_EQ (r.suggested, current) << c.what;
        // -90 dB is the floor reported when nothing was measured, and no noise profile is
        // produced.
        EXPECT_EQ (r.noiseFloorDb, -90.0f) << c.what;
        EXPECT_TRUE (r.noiseProfile.empty()) << c.what;
    }
}

TEST (AnalyseCalibration, ReadingOfPureNoiseFindsNoSpeech)
{
    const auto silence = silenceTake (5.0, -60.0f);
    // The reading is room tone too, at the same level but from another seed, so no block stands
    // out as speech.
    const auto reading = silenceTake (10.0, -60.0f, 0.0, 0.0f, rate48k, 99);
    auto current = defaultParamsWithEq();
    current.comp.ratio = 7.0f;

    // An empty loud take is accepted; the refusal here comes from the missing speech.
    const auto r = analyseCalibration (silence, reading, {}, rate48k, current);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.advice, std::vector<std::string> { noSpeechText });
    EXPECT_NEAR (r.noiseFloorDb, -60.0f, 0.01f);
    EXPECT_LT (r.speechRatio, 0.05f);
    // No speech leaves the voice level at the same -90 dB value.
    EXPECT_EQ (r.voiceRmsDb, -90.0f);
    EXPECT_EQ (r.suggested, current);
    EXPECT_TRUE (r.noiseProfile.empty());
}

TEST (AnalyseCalibration, NeedsOneAndAHalfSecondsOfSpeech)
{
    // 1.5 s at 48 kHz are 75 blocks of 20 ms.
    struct Case
    {
        size_t speechBlocks;
        bool ok;
    };
    // 74 blocks fall one short of the 75 needed, and 75 pass.
    for (const auto& c : { Case { 74, false }, Case { 75, true } })
    {
        // speechBlocks ends the syllables early: 74 blocks are four full syllables of 15 blocks
        // and one of 14.
        const auto reading = readingTake ({ .seconds = 6.0, .speechBlocks = c.speechBlocks });
        ASSERT_EQ (reading.speech.size(), c.speechBlocks * 960);
        const auto r = analyseCalibration (silenceTake (2.0, -70.0f), reading.take, {}, rate48k, defaultParamsWithEq());
        EXPECT_EQ (r.ok, c.ok) << c.speechBlocks;
        // 6 s hold 300 blocks.
        EXPECT_FLOAT_EQ (r.speechRatio, static_cast<float> (c.speechBlocks) / 300.0f) << c.speechBlocks;
        if (! c.ok)
        {
            EXPECT_EQ (r.advice, std::vector<std::string> { noSpeechText });
        }
    }
}

TEST (AnalyseCalibration, SpeechBlocksMustClearTheRoomAndAbsoluteThresholds)
{
    struct Case
    {
        const char* what;
        float roomDb; // NaN: a silence take of zeros
        float speechDb;
        bool ok;
    };
    // NaN marks the rows whose silence take is all zeros.
    const float zeros = std::numeric_limits<float>::quiet_NaN();
    // Two rules: each speech block must be above -65 dBFS and at least 10 dB above the room. At
    // -43 against a -50 room only 7 dB separate them, so no block counts.
    const Case cases[] = {
        { "below -65 dBFS in a silent room", zeros, -68.0f, false },
        { "above -65 dBFS in a silent room", zeros, -60.0f, true },
        { "less than 10 dB above the room", -50.0f, -43.0f, false },
        { "well above the room", -50.0f, -35.0f, true },
    };
    for (const auto& c : cases)
    {
        // For the zero rows any level works, since the take is overwritten with zeros next.
        auto silence = silenceTake (2.0, std::isnan (c.roomDb) ? -100.0f : c.roomDb);
        if (std::isnan (c.roomDb))
            std::fill (silence.begin(), silence.end(), 0.0f);
        // The pauses use the room's level, so the gaps in the reading match the silence take.
        const float pauseDb = std::isnan (c.roomDb) ? -100.0f : c.roomDb;
        const auto reading = readingTake ({ .seconds = 5.0, .speechDb = c.speechDb, .peakDb = c.speechDb + 10.0f, .floorDb = pauseDb });
        const auto r = analyseCalibration (silence, reading.take, {}, rate48k, defaultParamsWithEq());
        EXPECT_EQ (r.ok, c.ok) << c.what;
        // 5 s hold 250 blocks, 10 full cycles with 150 speech blocks: 0.6 when accepted, 0 when no
        // block qualifies.
        EXPECT_NEAR (r.speechRatio, c.ok ? 0.6f : 0.0f, 0.01f) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// Room measurements.

TEST (DetectMainsHum, GeneratedRoomTone)
{
    struct Case
    {
        const char* what;
        double humHz;
        float humAboveDb;
        float floorDb;
        float want;
    };
    // Hum 20 dB above the noise is found at floors of -70 and -84.5 dBFS but not at -90, and 6 dB
    // above the noise is not enough even at -60.
    const Case cases[] = {
        { "50 Hz, 20 dB, floor -70", 50.0, 20.0f, -70.0f, 50.0f },
        { "60 Hz, 20 dB, floor -70", 60.0, 20.0f, -70.0f, 60.0f },
        { "50 Hz, 20 dB, floor -90 is too quiet to matter", 50.0, 20.0f, -90.0f, 0.0f },
        { "50 Hz, floor just above -85", 50.0, 20.0f, -84.5f, 50.0f },
        { "50 Hz, only 6 dB above the noise", 50.0, 6.0f, -60.0f, 0.0f },
        { "no hum", 0.0, 0.0f, -60.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto x = silenceTake (5.0, c.floorDb, c.humHz, c.humAboveDb);
        // 8192 points, the size silenceTake sets its hum level for; bins are 48000 / 8192 ≈ 5.86
        // Hz wide.
        const auto spectrum = averageSpectrumDb (x, 8192);
        // The take's overall RMS goes in as well, which is how the -90 dBFS room is passed over
        // despite the same 20 dB prominence.
        EXPECT_EQ (detectMainsHum (spectrum, rate48k / 8192.0, rmsDb (x)), c.want) << c.what;
    }
}

TEST (DetectMainsHum, ProminenceOfEachHarmonicIsCappedAt30Db)
{
    // One huge harmonic alone cannot carry the average: 30 + 0 + 0 is exactly 10, not above it.
    constexpr double binHz = 48000.0 / 8192.0;
    // A flat -100 dB spectrum of 4097 bins, the one-sided size for 8192 points.
    std::vector<float> spectrum (4097, -100.0f);
    // Bin 8 (50 / 5.86, truncated) raised by 100 dB, of which only 30 count.
    spectrum[static_cast<size_t> (50.0 / binHz)] = 0.0f;
    EXPECT_EQ (detectMainsHum (spectrum, binHz, -60.0f), 0.0f);

    // Two harmonics at the cap pass.
    spectrum[static_cast<size_t> (100.0 / binHz)] = -60.0f;
    // With 100 Hz at -60 dB, 40 dB above the floor and capped at 30, the average becomes (30 + 30
    // + 0) / 3 = 20, which is above 10.
    EXPECT_EQ (detectMainsHum (spectrum, binHz, -60.0f), 50.0f);
}

TEST (AnalyseCalibration, HumAndRumbleInTheRoom)
{
    struct Case
    {
        const char* what;
        std::vector<float> silence;
        bool hum;
        bool rumble;
        std::vector<std::string> roomAdvice;
    };

    // Rumble: low-passed noise well above the rest of the spectrum.
    const auto rumbleRoom = [] (float floorDb) {
        auto low = gaussian (samplesOf (5.0, rate48k), 1.0f, 31);
        filter (low, designBiquad (biquadLowPass, rate48k, 50.0, 0.7, 0.0));
        filter (low, designBiquad (biquadLowPass, rate48k, 50.0, 0.7, 0.0));
        const auto white = gaussian (low.size(), 0.002f, 32);
        for (size_t i = 0; i < low.size(); ++i)
            low[i] += white[i];
        const float scale = amplitudeOf (floorDb) / amplitudeOf (rmsDb (low));
        for (auto& v : low)
            v *= scale;
        return low;
    };

    const Case cases[] = {
        { "hum at -70", silenceTake (5.0, -70.0f, 50.0, 20.0f), true, false, { humText ("50.0") } },
        { "hum at -90", silenceTake (5.0, -90.0f, 50.0, 20.0f), false, false, {} },
        { "rumble at -60", rumbleRoom (-60.0f), false, true, { rumbleText } },
        { "rumble at -80 is too quiet to matter", rumbleRoom (-80.0f), false, false, {} },
    };

    // A loud, clean reading with its pauses at -95 dBFS, so only the room can add advice.
    const auto reading = readingTake ({ .seconds = 6.0, .speechDb = -20.0f, .peakDb = -8.0f, .floorDb = -95.0f });
    for (const auto& c : cases)
    {
        const auto r = analyseCalibration (c.silence, reading.take, {}, rate48k, defaultParamsWithEq());
        ASSERT_TRUE (r.ok) << c.what;
        EXPECT_EQ (r.humDetected, c.hum) << c.what;
        EXPECT_EQ (r.humFreq, c.hum ? 50.0f : 0.0f) << c.what;
        EXPECT_EQ (r.suggested.hum.enabled, c.hum) << c.what;
        // The base frequency reads 50 Hz in every row, whether hum was found or not.
        EXPECT_EQ (r.suggested.hum.baseFreq, 50.0f) << c.what;
        EXPECT_EQ (r.rumbleDetected, c.rumble) << c.what;
        // Rumble raises the high-pass from 75 to 100 Hz.
        EXPECT_EQ (r.suggested.highPass.freq, c.rumble ? 100.0f : 75.0f) << c.what;

        // Only the room advice follows the summary (the speech is loud, clean and plain).
        ASSERT_FALSE (r.advice.empty()) << c.what;
        // advice[0] is the summary line; everything after it must be exactly the room advice.
        EXPECT_EQ (std::vector<std::string> (r.advice.begin() + 1, r.advice.end()), c.roomAdvice) << c.what;
    }
}

TEST (AnalyseCalibration, SixtyHertzHumSetsTheFilterBase)
{
    auto current = defaultParamsWithEq();
    const auto reading = readingTake ({ .seconds = 6.0, .speechDb = -20.0f, .peakDb = -8.0f, .floorDb = -95.0f });
    const auto r = analyseCalibration (silenceTake (5.0, -65.0f, 60.0, 20.0f), reading.take, {}, rate48k, current);
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.humFreq, 60.0f);
    EXPECT_TRUE (r.suggested.hum.enabled);
    EXPECT_EQ (r.suggested.hum.baseFreq, 60.0f);
    // Only the switch and the base frequency change; the harmonic count comes from the current
    // parameters.
    EXPECT_EQ (r.suggested.hum.harmonics, current.hum.harmonics);
    EXPECT_NE (std::find (r.advice.begin(), r.advice.end(), humText ("60.0")), r.advice.end());
}

// ---------------------------------------------------------------------------------------
// Levels, gain, gate and the processed output level on generated takes.

TEST (AnalyseCalibration, LevelsGainAndGate)
{
    struct Case
    {
        const char* what;
        float speechDb, peakDb, loudPeakDb, floorDb;
        float gainDb, gateDb;
    };
    // Every expected gain equals min(3 - max(peak, loud peak), -20 - speech RMS), capped at 24 dB.
    // Vg and Ng are the speech and the floor after that gain.
    const Case cases[] = {
        // Loud peaks decide: 3 - (-4) = 7 < -20 - (-30) = 10.
        { "loud peaks limit the gain", -30.0f, -10.0f, -4.0f, -70.0f, 7.0f, -43.0f },
        // Speech decides: Vg = -20, Ng = -60, threshold halfway but at most 14 below the voice.
        { "speech level sets the gain", -30.0f, -10.0f, -10.0f, -70.0f, 10.0f, -40.0f },
        // 43 and 40 dB wanted, 24 allowed: Vg = -36, Ng = -64, threshold halfway at -50.
        { "quiet voice", -60.0f, -40.0f, -40.0f, -88.0f, 24.0f, -50.0f },
    };
    for (const auto& c : cases)
    {
        const auto t = makeTakes (c.speechDb, c.peakDb, c.loudPeakDb, c.floorDb);
        const auto r = analyse (t);
        ASSERT_TRUE (r.ok) << c.what;
        // The silence take is rescaled to an exact RMS, so the floor matches within 0.01 dB.
        EXPECT_NEAR (r.noiseFloorDb, c.floorDb, 0.01f) << c.what;
        EXPECT_NEAR (r.voiceRmsDb, c.speechDb, 0.005f) << c.what;
        EXPECT_NEAR (r.voicePeakDb, c.peakDb, 1e-4f) << c.what;
        EXPECT_NEAR (r.loudPeakDb, c.loudPeakDb, 1e-4f) << c.what;
        // Crest and SNR are plain differences of the reported levels.
        EXPECT_FLOAT_EQ (r.crestDb, r.voicePeakDb - r.voiceRmsDb) << c.what;
        EXPECT_FLOAT_EQ (r.snrDb, r.voiceRmsDb - r.noiseFloorDb) << c.what;
        // 15 speech blocks in every 25-block cycle.
        EXPECT_NEAR (r.speechRatio, 0.6f, 0.01f) << c.what;
        EXPECT_NEAR (r.suggestedGainDb, c.gainDb, 0.01f) << c.what;
        EXPECT_EQ (r.suggested.input.gainDb, r.suggestedGainDb) << c.what;
        EXPECT_NEAR (r.suggested.gate.thresholdDb, c.gateDb, 0.02f) << c.what;
        EXPECT_FALSE (r.clipping) << c.what;
    }
}

TEST (AnalyseCalibration, SummaryAndQuietVoiceAdvice)
{
    // Speech 28 dB above an -88 dBFS floor: the summary gives the three numbers to one decimal,
    // and a -60 dBFS voice adds the quiet-voice advice.
    const auto r = analyse (makeTakes (-60.0f, -40.0f, -40.0f, -88.0f));
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.advice, (std::vector<std::string> { "Grundrauschen -88.0 dBFS, Sprache -60.0 dBFS, Rauschabstand 28.0 dB.",
                                                     quietText ("-60.0") }));
    // An SNR of 28 dB asks for noise level 2.
    EXPECT_EQ (r.suggested.noise.level, 2);
}

TEST (AnalyseCalibration, EmptyLoudTakeUsesTheReadingPeak)
{
    auto t = makeTakes (-30.0f, -10.0f, -4.0f, -70.0f);
    t.loud.clear();
    const auto r = analyse (t);
    ASSERT_TRUE (r.ok);
    // Without a loud take the peak is the reading's -10 dB, so 3 + 10 = 13 loses to the 10 from
    // the speech rule.
    EXPECT_EQ (r.loudPeakDb, r.voicePeakDb);
    EXPECT_NEAR (r.suggestedGainDb, 10.0f, 0.01f);
}

TEST (AnalyseCalibration, Clipping)
{
    struct Case
    {
        const char* what;
        float loudPeakDb;
        int clippedInLoud, clippedInReading;
        bool clipping, hard;
    };
    // A loud peak of -1.4 dBFS counts as clipping and -1.6 does not. Samples at 0.999 in magnitude
    // count toward hard clipping: four across both takes make it hard, three do not, and 0.9989
    // never counts.
    const Case cases[] = {
        { "peak -1.6", -1.6f, 0, 0, false, false },
        { "peak -1.4", -1.4f, 0, 0, true, false },
        { "three samples at 0.999", -6.0f, 2, 1, true, false },
        { "four samples at 0.999, split", -6.0f, 2, 2, true, true },
        { "four samples at 0.999 in the reading only", -6.0f, 0, 4, true, true },
        { "four samples just below 0.999 in the reading", -6.0f, 0, -4, false, false },
    };
    for (const auto& c : cases)
    {
        auto t = makeTakes (-30.0f, -20.0f, c.loudPeakDb, -70.0f);
        for (int i = 0; i < c.clippedInLoud; ++i)
            t.loud[1000 + static_cast<size_t> (i)] = i % 2 ? -0.999f : 0.999f;
        // A negative count writes the same number of samples at 0.9989 instead.
        for (int i = 0; i < std::abs (c.clippedInReading); ++i)
            t.reading.take[2000 + static_cast<size_t> (i)] = c.clippedInReading > 0 ? 0.999f : 0.9989f;

        const auto r = analyse (t);
        ASSERT_TRUE (r.ok) << c.what;
        EXPECT_EQ (r.clipping, c.clipping) << c.what;
        EXPECT_EQ (r.hardClipping, c.hard) << c.what;
        EXPECT_EQ (std::count (r.advice.begin(), r.advice.end(), clippingText), c.clipping ? 1 : 0) << c.what;
        if (c.clipping)
        {
            // The clipping advice comes straight after the summary.
            EXPECT_EQ (r.advice[1], clippingText) << c.what;
        }
    }
}

TEST (AnalyseCalibration, ProcessedSpeechLandsAtMinus18AndTheProfileFitsTheChain)
{
    struct Case
    {
        double rate;
        size_t profileBins;
    };
    // 257 bins mean a 512-point FFT at 48 and 44.1 kHz; at 96 kHz the FFT doubles to 513 bins.
    for (const auto& c : { Case { 48000.0, 257 }, Case { 44100.0, 257 }, Case { 96000.0, 513 } })
    {
        // The neural suppressor would take the noise syllables for noise and remove them.
        // A stored output gain must not bias the measurement.
        auto current = defaultParamsWithEq();
        current.noise.engine = 0;
        current.output.gainDb = 5.0f;
        const auto t = makeTakes (-30.0f, -10.0f, -10.0f, -70.0f, c.rate);
        const auto r = analyse (t, c.rate, current);
        ASSERT_TRUE (r.ok) << c.rate;
        EXPECT_EQ (r.noiseProfile.size(), c.profileBins) << c.rate;

        // The profile was learned after the new input gain: white noise at floor + G dB
        // puts its power times the sum of the squared analysis window (N / 2) in each bin.
        const double fftSize = 2.0 * static_cast<double> (c.profileBins - 1);
        double mean = 0.0;
        // Skips the DC and Nyquist bins at either end.
        for (size_t k = 1; k + 1 < r.noiseProfile.size(); ++k)
            mean += r.noiseProfile[k];
        mean /= static_cast<double> (r.noiseProfile.size() - 2);
        // At 48 kHz: floor -70, plus gain 10, plus 10 log10(256) ≈ 24.1, gives about -35.9 dB.
        const double expectedDb = r.noiseFloorDb + r.suggestedGainDb + 10.0 * std::log10 (fftSize / 2.0);
        EXPECT_NEAR (10.0 * std::log10 (mean), expectedDb, 0.3) << c.rate;

        // Rendering the speech with the suggestion gives -18 dBFS RMS (the output gain
        // only moves it before the limiter, which -18 dBFS speech barely reaches).
        const auto out = renderOffline (r.suggested, t.reading.speech, c.rate, &r.noiseProfile);
        EXPECT_NEAR (rmsDb (out), -18.0f, 0.5f) << c.rate;
        // The output gain is neither left at 0 nor pushed beyond ±12 dB.
        EXPECT_NE (r.suggested.output.gainDb, 0.0f) << c.rate;
        EXPECT_LT (std::abs (r.suggested.output.gainDb), 12.0f) << c.rate;
    }
}

TEST (AnalyseCalibration, SilenceOfZerosGivesFiniteResults)
{
    Takes t = makeTakes (-30.0f, -10.0f, -10.0f, -70.0f);
    std::fill (t.silence.begin(), t.silence.end(), 0.0f);
    const auto r = analyse (t);
    ASSERT_TRUE (r.ok);
    // All-zero silence reports a -120 dBFS floor instead of minus infinity, so the SNR is -30 -
    // (-120) = 90.
    EXPECT_EQ (r.noiseFloorDb, -120.0f);
    EXPECT_FALSE (r.humDetected);
    EXPECT_FALSE (r.rumbleDetected);
    EXPECT_NEAR (r.snrDb, 90.0f, 0.01f);
    EXPECT_EQ (r.advice, std::vector<std::string> { "Grundrauschen -120.0 dBFS, Sprache -30.0 dBFS, Rauschabstand 90.0 dB." });
    // Every bin of the profile falls to the 1e-12 floor.
    EXPECT_EQ (r.noiseProfile, std::vector<float> (257, 1e-12f));
    // Every parameter of the suggestion, listed by name through paramsToMap, must be finite.
    for (const auto& [key, value] : paramsToMap (r.suggested))
        EXPECT_TRUE (std::isfinite (value)) << key;
    for (float v : { r.voiceRmsDb, r.voicePeakDb, r.crestDb, r.bandLowDb, r.bandLowMidDb, r.bandPresenceDb,
                     r.bandHighDb, r.sibilanceHz, r.loudPeakDb, r.suggestedGainDb })
        EXPECT_TRUE (std::isfinite (v));
}

TEST (AnalyseCalibration, ToneResonanceAndSibilanceReachTheSuggestion)
{
    // A whistle at 1 kHz stands out of the twelfth-octave spectrum; a 7 kHz tone is the
    // strongest thing in the sibilance range.
    auto t = makeTakes (-30.0f, -10.0f, -10.0f, -70.0f);
    // A 1 kHz whistle at amplitude 0.1 and a weaker 7 kHz tone, added over speech and pauses
    // alike.
    addSine (t.reading.take, 1000.0, 0.1f, rate48k);
    addSine (t.reading.take, 7000.0, 0.02f, rate48k);
    auto current = defaultParamsWithEq();
    // Set to something other than the expected 4, so the overwrite is visible.
    current.eq.bands[3].q = 0.9f;
    current.noise.engine = 0;

    const auto r = analyseCalibration (t.silence, t.reading.take, t.loud, rate48k, current);
    ASSERT_TRUE (r.ok);
    // Only one resonance, because 7 kHz lies outside the 150 to 4000 Hz range findResonances
    // searches.
    ASSERT_EQ (r.resonances.size(), 1u);
    EXPECT_NEAR (r.resonances[0], 1000.0f, 12.0f);
    // Twelfth-octave smoothing spreads a tone over +-1/24 octave (about 3 %).
    EXPECT_GT (r.sibilanceHz, 7000.0f / 1.03f);
    EXPECT_LT (r.sibilanceHz, 7000.0f * 1.03f);

    const auto& band = r.suggested.eq.bands[3];
    EXPECT_TRUE (band.enabled);
    EXPECT_EQ (band.freq, r.resonances[0]);
    EXPECT_EQ (band.gainDb, -2.5f);
    EXPECT_EQ (band.q, 4.0f);
    // With one resonance only band 3 is rewritten, and band 4 keeps its value.
    EXPECT_EQ (r.suggested.eq.bands[4], current.eq.bands[4]);
    EXPECT_EQ (r.suggested.deEsser.freq, r.sibilanceHz);
    EXPECT_EQ (r.suggested.noise.engine, 0);
}

// ---------------------------------------------------------------------------------------
// Spectrum searches on constructed spectra.

TEST (FindResonances, StrongestFirstHalfAnOctaveApart)
{
    constexpr double binHz = 48000.0 / 4096.0; // 11.71875
    // Peaks are placed, and expected, at rounded bin centres.
    const auto bin = [] (double hz) { return static_cast<size_t> (std::lround (hz / binHz)); };
    const auto hz = [] (size_t k) { return static_cast<float> (static_cast<double> (k) * binHz); };

    struct Peak
    {
        double hz;
        float db;
    };
    struct Case
    {
        const char* what;
        std::vector<Peak> peaks; // fine spectrum raised by db at these bins; wide stays flat at 0
        std::vector<double> want;
    };
    // The fine spectrum must stand strictly more than 5 dB above the wide one, between 150 and
    // 4000 Hz; at most two survive, strongest first, and 450 Hz drops out for lying too close to
    // 400. The extra 12 Hz in the last row keeps the rounded bins apart: 574.2 / 398.4 ≈ 1.441,
    // while without it 562.5 / 398.4 ≈ 1.412 falls under sqrt2.
    const Case cases[] = {
        { "400, 450, 1200 by decreasing prominence", { { 400, 12 }, { 450, 10 }, { 1200, 8 } }, { 400, 1200 } },
        { "weaker one first in frequency", { { 400, 8 }, { 1200, 12 } }, { 1200, 400 } },
        { "third one dropped", { { 300, 12 }, { 800, 11 }, { 2500, 10 } }, { 300, 800 } },
        { "exactly 5 dB is not enough", { { 600, 5 } }, {} },
        { "just over 5 dB", { { 600, 5.01f } }, { 600 } },
        { "below 150 and above 4000 Hz ignored", { { 140, 20 }, { 4020, 20 }, { 2000, 6 } }, { 2000 } },
        { "half an octave apart is allowed", { { 400, 12 }, { 400 * std::sqrt (2.0) + 12, 10 } }, { 400, 400 * std::sqrt (2.0) + 12 } },
    };
    for (const auto& c : cases)
    {
        // Both spectra are flat at -40 dB, so a peak's prominence is the db added to the fine one.
        std::vector<float> fine (2049, -40.0f), wide (2049, -40.0f);
        for (const auto& p : c.peaks)
            fine[bin (p.hz)] += p.db;
        std::vector<float> want;
        for (double w : c.want)
            want.push_back (hz (bin (w)));
        EXPECT_EQ (findResonances (fine, wide, binHz), want) << c.what;
    }
}

TEST (FindResonances, CandidatesMustBeLocalPeaks)
{
    constexpr double binHz = 10.0;
    std::vector<float> fine (400, 0.0f), wide (400, 0.0f);
    // A plateau of three equal bins counts once per bin that is at least both neighbours;
    // a rising slope is no peak.
    fine[50] = fine[51] = fine[52] = 9.0f;
    // Bins 100 to 109 rise from 6 to 15 dB, so only 109 is at least both neighbours; its 1090 Hz
    // comes before the weaker plateau.
    for (size_t k = 100; k < 110; ++k)
        fine[k] = static_cast<float> (k - 94); // 6 ... 15, then drops at 110
    fine[110] = 0.0f;
    // The plateau reports only 500 Hz, since its 510 and 520 Hz bins lie within half an octave of
    // it.
    EXPECT_EQ (findResonances (fine, wide, binHz), (std::vector<float> { 1090.0f, 500.0f }));

    // The last two bins are never examined.
    std::vector<float> shortFine (20, 0.0f), shortWide (20, 0.0f);
    // Bin 18 of 20 is 3600 Hz, inside the search range, yet it is never looked at.
    shortFine[18] = 20.0f;
    EXPECT_TRUE (findResonances (shortFine, shortWide, 200.0).empty());
}

TEST (FindSibilanceHz, SearchesFrom4500To10000Hz)
{
    constexpr double binHz = 48000.0 / 4096.0;
    const auto bin = [] (double hz) { return static_cast<size_t> (std::lround (hz / binHz)); };
    struct Case
    {
        const char* what;
        std::vector<double> peaks; // equal peaks of +20 dB
        float want;
    };
    const float at6000 = static_cast<float> (static_cast<double> (bin (6000)) * binHz);
    // 4500 / binHz is exactly 384, so this is the 4500 Hz bin.
    const float firstBin = static_cast<float> (std::trunc (4500.0 / binHz) * binHz);
    // A flat spectrum, or a peak outside the search, reports the start of the search, and of two
    // equal peaks the lower one wins.
    const Case cases[] = {
        { "peak at 6 kHz", { 6000 }, at6000 },
        { "peak at 11 kHz is outside the search", { 11000 }, std::max (firstBin, 4500.0f) },
        { "peak at 9.8 kHz reported as 9500", { 9800 }, 9500.0f },
        { "peak at 3 kHz is below the search", { 3000 }, 4500.0f },
        { "first of two equal peaks", { 6000, 8000 }, at6000 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> fine (2049, -40.0f);
        for (double p : c.peaks)
            fine[bin (p)] = -20.0f;
        EXPECT_EQ (findSibilanceHz (fine, binHz), c.want) << c.what;
    }

    // A spectrum that ends below 4500 Hz leaves the default.
    EXPECT_EQ (findSibilanceHz (std::vector<float> (100, 0.0f), 10.0), 6500.0f);
}

TEST (SibilanceLevelP95Db, NinetyFifthPercentileOfWindowPeaks)
{
    // 100 windows of 5 ms; the last `loudWindows` hold a tone 30 dB louder.
    const auto take = [] (size_t loudWindows, double hz) {
        // 100 windows of 240 samples, 5 ms each at 48 kHz.
        std::vector<float> x (100 * 240);
        for (size_t i = 0; i < x.size(); ++i)
        {
            // 0.1 is -20 dBFS and 0.00316 is about -50 dBFS.
            const float a = i >= (100 - loudWindows) * 240 ? 0.1f : 0.00316f;
            x[i] = a * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate48k));
        }
        return x;
    };
    struct Case
    {
        const char* what;
        size_t loudWindows;
        double hz;
        float gainDb;
        float want;
        float tolerance;
    };
    // The 95th percentile is index 95 of the 100 sorted window peaks: five loud windows fill
    // indices 95 to 99, while four leave index 95 on a quiet window. The 500 Hz row expects the
    // band filter around 6500 Hz to take about 25.7 dB off the -20 dB tone.
    const Case cases[] = {
        { "five loud windows reach index 95", 5, 6500.0, 0.0f, -20.0f, 0.2f },
        { "four loud windows do not", 4, 6500.0, 0.0f, -50.0f, 0.2f },
        { "gain applied first", 5, 6500.0, 6.0f, -14.0f, 0.2f },
        { "a tone far below the band is damped", 5, 500.0, 0.0f, -45.7f, 0.3f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (sibilanceLevelP95Db (take (c.loudWindows, c.hz), rate48k, 6500.0f, c.gainDb), c.want, c.tolerance) << c.what;

    // An empty take, or one shorter than a single 240-sample window, returns -30 dB.
    EXPECT_EQ (sibilanceLevelP95Db ({}, rate48k, 6500.0f, 0.0f), -30.0f);
    EXPECT_EQ (sibilanceLevelP95Db (std::vector<float> (239, 0.5f), rate48k, 6500.0f, 0.0f), -30.0f);
    // All-zero input floors at -120 dB.
    EXPECT_EQ (sibilanceLevelP95Db (std::vector<float> (2400, 0.0f), rate48k, 6500.0f, 0.0f), -120.0f);
}

// ---------------------------------------------------------------------------------------
// Suggestions from given measurements.

namespace
{
// Measurements that trigger no advice and no tone change.
CalibrationResult plainMeasurements()
{
    CalibrationResult r;
    r.suggested = defaultParamsWithEq();
    r.noiseFloorDb = -70.0f;
    r.voiceRmsDb = -30.0f;
    r.voicePeakDb = -10.0f;
    r.loudPeakDb = -10.0f;
    r.crestDb = 20.0f;
    r.snrDb = 40.0f;
    // Band levels sit where no tone rule fires, as the ToneRules cases below show.
    r.bandLowDb = 3.0f;
    r.bandLowMidDb = 0.0f;
    r.bandPresenceDb = -10.0f;
    r.bandHighDb = -20.0f;
    r.sibilanceHz = 6500.0f;
    return r;
}

CalibrationResult derive (CalibrationResult r, const std::vector<float>& speech = {})
{
    // deriveCalibrationSuggestions edits the result in place; since derive takes its argument by
    // value, the caller's object stays unchanged.
    deriveCalibrationSuggestions (r, speech, rate48k);
    return r;
}
} // namespace

TEST (DeriveCalibrationSuggestions, PlainMeasurements)
{
    const auto r = derive (plainMeasurements());
    EXPECT_TRUE (r.advice.empty());
    // G = min(3 + 10, -20 + 30) = 10; Vg = -20, Ng = -60; no speech: P95 -30.
    expectChangedOnly (r.suggested, defaultParamsWithEq(),
                       { { "input.gainDb", 10.0 },
                         { "highPass.freq", 75.0 },
                         { "noise.level", 2.0 },
                         { "gate.thresholdDb", -40.0 },
                         { "deEsser.thresholdDb", -35.0 },
                         { "deEsser.maxReductionDb", 6.0 },
                         { "comp.thresholdDb", -18.0 },
                         { "comp.autoMakeup", 1.0 } },
                       1e-5);
    EXPECT_EQ (r.suggestedGainDb, 10.0f);
}

TEST (DeriveCalibrationSuggestions, GainGateAndCompressorThreshold)
{
    struct Case
    {
        const char* what;
        float rms, peak, loud, floor;
        float gain, gate, comp;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Gains follow the rule above, clamped to [-12, 24]: peak 0 gives 3 - 0 = 3. Compressor
    // thresholds are the voice after gain plus 2, but not below -40: -40 - 12 + 2 = -50 becomes
    // -40. Gates are the smallest of the halfway point between Vg and Ng, Vg - 14 and Ng + 24: in
    // the 24 dB row Ng is -97, so Ng + 24 = -73 wins over -62 and -41.
    const Case cases[] = {
        { "worked example: loud take decides", -30, -10, -4, -70, 7, -43, -21 },
        { "Vg -20, Ng -60", -30, -10, -10, -70, 10, -40, -18 },
        { "at least 10 dB above the noise", -30, -10, -10, -40, 10, -34, -18 },
        { "at most 24 dB above the noise", -30, 0, -5, -100, 3, -73, -25 },
        { "quiet voice limited to +24", -60, -40, -40, -85, 24, -50, -34 },
        { "hot input limited to -12", -5, -1, -1, -60, -12, -48, -15 },
        { "compressor threshold not below -40", -40, 20, -10, -70, -12, -67, -40 },
        { "NaN level counts as -12", nan, -10, -10, -70, -12, nan, nan },
    };
    for (const auto& c : cases)
    {
        auto m = plainMeasurements();
        m.voiceRmsDb = c.rms;
        m.voicePeakDb = c.peak;
        m.loudPeakDb = c.loud;
        m.noiseFloorDb = c.floor;
        m.snrDb = 40.0f;
        const auto r = derive (m);
        EXPECT_FLOAT_EQ (r.suggestedGainDb, c.gain) << c.what;
        EXPECT_FLOAT_EQ (r.suggested.input.gainDb, c.gain) << c.what;
        // A NaN voice level gives -12 dB of gain, and the thresholds are not checked for it.
        if (! std::isnan (c.gate))
        {
            EXPECT_FLOAT_EQ (r.suggested.gate.thresholdDb, c.gate) << c.what;
            EXPECT_FLOAT_EQ (r.suggested.comp.thresholdDb, c.comp) << c.what;
        }
    }
}

TEST (DeriveCalibrationSuggestions, NoiseLevelAndCompressorRatio)
{
    struct Case
    {
        float snr, crest;
        int level;
        float ratio;
        std::vector<std::string> advice;
    };
    // SNR 40.5 gives noise level 1, 40 and 30 give 2, 25 and 20 give 3. Below 20 the SNR advice is
    // added, printed to one decimal, so -3.04 reads -3.0. Crest above 22 dB gives ratio 4,
    // otherwise 3.
    const Case cases[] = {
        { 40.5f, 22.0f, 1, 3.0f, {} },
        { 40.0f, 22.1f, 2, 4.0f, {} },
        { 30.0f, 10.0f, 2, 3.0f, {} },
        { 25.0f, 30.0f, 3, 4.0f, {} },
        { 20.0f, 22.0f, 3, 3.0f, {} },
        { 19.5f, 22.0f, 3, 3.0f, { snrText ("19.5") } },
        { -3.04f, 22.0f, 3, 3.0f, { snrText ("-3.0") } },
    };
    for (const auto& c : cases)
    {
        auto m = plainMeasurements();
        m.snrDb = c.snr;
        m.crestDb = c.crest;
        const auto r = derive (m);
        EXPECT_EQ (r.suggested.noise.level, c.level) << c.snr;
        EXPECT_EQ (r.suggested.comp.ratio, c.ratio) << c.crest;
        EXPECT_EQ (r.advice, c.advice) << c.snr;
    }
}

TEST (DeriveCalibrationSuggestions, ToneRulesTouchOnlyTheirMembers)
{
    // The reference is the plain suggestion, so each case lists only what its changed measurement
    // adds.
    const auto reference = derive (plainMeasurements()).suggested;
    const auto& base = defaultParamsWithEq();

    struct Case
    {
        const char* what;
        float low, lowMid, presence, high;
        bool rumble;
        std::vector<KeyValue> changes;
        std::vector<std::string> advice;
    };
    // Bass above 10 dB cuts band 1 (at most 4 dB) and sets the high-pass to 90 Hz; at exactly 10
    // only the high-pass moves. A thin low end lifts bass by 1 to 3 dB and warmth by 1, and dull
    // presence lifts presence by up to 3.5 dB and air by 1. Highs at -11 dB raise the de-esser to
    // 9 dB and add advice.
    const Case cases[] = {
        { "strong bass cuts band 1", 12.0f, 0.0f, -10.0f, -20.0f, false,
          { { "eq.band1.gainDb", -2.7 }, { "highPass.freq", 90.0 } }, { bassText } },
        { "very strong bass cut limited to 4 dB", 20.0f, 0.0f, -10.0f, -20.0f, false,
          { { "eq.band1.gainDb", -4.0 }, { "highPass.freq", 90.0 } }, { bassText } },
        { "bass at 10 dB: only the higher high-pass", 10.0f, 0.0f, -10.0f, -20.0f, false, { { "highPass.freq", 90.0 } }, {} },
        { "bass at 6 dB: nothing", 6.0f, 0.0f, -10.0f, -20.0f, false, {}, {} },
        { "thin low end lifts bass and warmth", -5.0f, 0.0f, -10.0f, -20.0f, false,
          { { "enhancer.bassDb", base.enhancer.bassDb + 2.0 }, { "enhancer.warmthDb", base.enhancer.warmthDb + 1.0 } }, {} },
        { "slightly thin low end lifts at least 1 dB", -1.0f, 0.0f, -10.0f, -20.0f, false,
          { { "enhancer.bassDb", base.enhancer.bassDb + 1.0 }, { "enhancer.warmthDb", base.enhancer.warmthDb + 1.0 } }, {} },
        { "very thin low end lifts at most 3 dB", -20.0f, 0.0f, -10.0f, -20.0f, false,
          { { "enhancer.bassDb", base.enhancer.bassDb + 3.0 }, { "enhancer.warmthDb", base.enhancer.warmthDb + 1.0 } }, {} },
        { "boxy low mids cut band 2", 3.0f, 6.0f, -10.0f, -20.0f, false, { { "eq.band2.gainDb", -2.5 } }, {} },
        { "boxy low mids cut at least 1.5 dB", 3.0f, 4.1f, -10.0f, -20.0f, false, { { "eq.band2.gainDb", -1.55 } }, {} },
        { "dull presence lifts presence and air", 3.0f, 0.0f, -20.0f, -20.0f, false,
          { { "enhancer.presenceDb", base.enhancer.presenceDb + 2.6 }, { "enhancer.airDb", base.enhancer.airDb + 1.0 } }, {} },
        { "very dull presence lifts at most 3.5 dB", 3.0f, 0.0f, -40.0f, -20.0f, false,
          { { "enhancer.presenceDb", base.enhancer.presenceDb + 3.5 }, { "enhancer.airDb", base.enhancer.airDb + 1.0 } }, {} },
        { "harsh presence cuts band 6", 3.0f, 0.0f, -3.0f, -20.0f, false, { { "eq.band6.gainDb", -3.0 } }, {} },
        { "sibilant highs: stronger de-esser", 3.0f, 0.0f, -10.0f, -11.0f, false, { { "deEsser.maxReductionDb", 9.0 } }, { sibilanceText } },
        { "highs at -12 dB: normal de-esser", 3.0f, 0.0f, -10.0f, -12.0f, false, {}, {} },
        { "rumble wins over strong bass for the high-pass", 12.0f, 0.0f, -10.0f, -20.0f, true,
          { { "eq.band1.gainDb", -2.7 }, { "highPass.freq", 100.0 } }, { rumbleText, bassText } },
    };
    for (const auto& c : cases)
    {
        auto m = plainMeasurements();
        m.bandLowDb = c.low;
        m.bandLowMidDb = c.lowMid;
        m.bandPresenceDb = c.presence;
        m.bandHighDb = c.high;
        m.rumbleDetected = c.rumble;
        const auto r = derive (m);
        // 1e-5 tolerance, since float parameters are compared with double values.
        expectChangedOnly (r.suggested, reference, c.changes, 1e-5);
        EXPECT_EQ (r.advice, c.advice) << c.what;
    }
}

TEST (DeriveCalibrationSuggestions, ResonancesBecomeNarrowBellCuts)
{
    const auto reference = derive (plainMeasurements()).suggested;
    struct Case
    {
        std::vector<float> resonances;
        std::vector<KeyValue> changes;
    };
    // The first resonance goes to band 3 and the second to band 4, each as a -2.5 dB cut with Q 4.
    const Case cases[] = {
        { { 630.0f }, { { "eq.band3.freq", 630.0 }, { "eq.band3.gainDb", -2.5 }, { "eq.band3.q", 4.0 } } },
        { { 1234.5f, 410.0f },
          { { "eq.band3.freq", 1234.5 }, { "eq.band3.gainDb", -2.5 }, { "eq.band3.q", 4.0 },
            { "eq.band4.freq", 410.0 }, { "eq.band4.gainDb", -2.5 }, { "eq.band4.q", 4.0 } } },
    };
    for (const auto& c : cases)
    {
        auto m = plainMeasurements();
        m.resonances = c.resonances;
        expectChangedOnly (derive (m).suggested, reference, c.changes, 1e-4);
    }

    // A band that was switched off or shaped otherwise becomes an enabled bell.
    auto m = plainMeasurements();
    m.suggested.eq.bands[3].enabled = false;
    m.suggested.eq.bands[3].type = biquadHighShelf;
    m.resonances = { 700.0f };
    const auto band = derive (m).suggested.eq.bands[3];
    // Type 0 with enabled set: the band is rewritten whole, not just its frequency, gain and Q.
    EXPECT_EQ (band, (EqBand { true, 0, 700.0f, -2.5f, 4.0f }));
}

TEST (DeriveCalibrationSuggestions, AdviceOrderAndUntouchedMembers)
{
    // Every advice rule fires at once, which fixes their order.
    auto m = plainMeasurements();
    m.clipping = true;
    m.voiceRmsDb = -50.0f;
    m.snrDb = 12.34f;
    m.rumbleDetected = true;
    m.humDetected = true;
    m.humFreq = 60.0f;
    m.bandLowDb = 15.0f;
    m.bandHighDb = 0.0f;
    m.suggested.noise.engine = 0;
    m.suggested.gate.attackMs = 7.0f;
    m.suggested.gate.releaseMs = 300.0f;
    m.suggested.eq.bands[1].freq = 180.0f;
    m.suggested.hum.harmonics = 2;
    m.suggested.gate.enabled = false;
    m.suggested.limiter.ceilingDb = -3.0f;

    const auto r = derive (m);
    // The SNR is printed to one decimal, so 12.34 reads 12.3.
    EXPECT_EQ (r.advice, (std::vector<std::string> { clippingText, quietText ("-50.0"), rumbleText, humText ("60.0"),
                                                     snrText ("12.3"), bassText, sibilanceText }));
    const auto& p = r.suggested;
    // Settings no rule covers keep the caller's values.
    EXPECT_EQ (p.noise.engine, 0);
    EXPECT_EQ (p.gate.attackMs, 7.0f);
    EXPECT_EQ (p.gate.releaseMs, 300.0f);
    EXPECT_EQ (p.eq.bands[1].freq, 180.0f);
    EXPECT_EQ (p.hum.harmonics, 2);
    // The base frequency follows humFreq.
    EXPECT_EQ (p.hum.baseFreq, 60.0f);
    // The gate is switched back on and the limiter ceiling set to -1 dB, whatever they were
    // before.
    EXPECT_TRUE (p.gate.enabled);
    EXPECT_EQ (p.limiter.ceilingDb, -1.0f);
}

TEST (DeriveCalibrationSuggestions, DeEsserThresholdFromTheSibilanceLevel)
{
    // A 6.5 kHz tone at -30 dBFS, raised by the input gain of 10 dB: P95 -20, threshold -25.
    struct Case
    {
        const char* what;
        float toneDb;
        float want;
    };
    // The threshold is the P95 level minus 5 dB, clamped to [-50, -6]; with no speech, the default
    // P95 of -30 gives the -35 of the plain case.
    const Case cases[] = {
        { "tone at -30", -30.0f, -25.0f },
        { "very quiet tone: not below -50", -80.0f, -50.0f },
        { "loud tone: not above -6", -5.0f, -6.0f },
    };
    for (const auto& c : cases)
    {
        // One second of a pure 6500 Hz tone is the whole of the speech.
        std::vector<float> speech (48000, 0.0f);
        addSine (speech, 6500.0, amplitudeOf (c.toneDb), rate48k);
        const auto r = derive (plainMeasurements(), speech);
        EXPECT_NEAR (r.suggested.deEsser.thresholdDb, c.want, 0.1f) << c.what;
        // The de-esser frequency comes from sibilanceHz, 6500 here.
        EXPECT_EQ (r.suggested.deEsser.freq, 6500.0f) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// What a faulty device or a cheap converter adds to the takes.

namespace
{
// The refusal text for takes that hold too many invalid samples.
const std::string faultyText = "Das Mikrofon liefert fehlerhafte Daten (ungültige oder übergroße Abtastwerte). Prüfe Kabel "
                               "und Treiber des Mikrofons oder wähle ein anderes Mikrofon und starte die Kalibrierung "
                               "dann erneut.";

enum TakeSet
{
    readingOnly,
    everyTake
};

// Every step-th sample (from the first) of the chosen takes replaced by a faulty value.
std::function<void (Takes&)> spoiled (TakeSet which, size_t step, float value)
{
    // Captures by value, so the returned function stays usable after spoiled returns.
    return [=] (Takes& t) {
        for (auto* take : { &t.silence, &t.reading.take, &t.loud })
            if (which == everyTake || take == &t.reading.take)
                for (size_t i = 0; i < take->size(); i += step)
                    (*take)[i] = value;
    };
}

// 10 ms of random 32-bit words read as floats (a buffer the driver never filled) in the
// middle of every take: about half of them are NaN or huge, the rest look like samples.
void unfilledBuffer (Takes& t)
{
    // Fixed seed, so the bit patterns are the same on every run.
    std::mt19937 rng (5);
    for (auto* take : { &t.silence, &t.reading.take, &t.loud })
        for (size_t i = take->size() / 2; i < take->size() / 2 + 480; ++i)
        {
            const std::uint32_t bits = rng();
            // memcpy moves the raw bits into the float; a pointer cast would break strict
            // aliasing.
            std::memcpy (&(*take)[i], &bits, sizeof (float));
        }
}

std::function<void (Takes&)> offset (float dc)
{
    return [=] (Takes& t) {
        for (auto* take : { &t.silence, &t.reading.take, &t.loud })
            for (auto& v : *take)
                v += dc;
    };
}
} // namespace

TEST (AnalyseCalibration, FaultySamplesAndDcOffsetGiveTheResultOfTheCleanTakes)
{
    // The spectral suppressor keeps the rendered output level free of the neural network.
    auto current = defaultParamsWithEq();
    current.noise.engine = NoiseParams::spectral;
    // A quiet room (42 dB below the voice) asks for light noise reduction.
    const auto clean = makeTakes (-30.0f, -10.0f, -10.0f, -72.0f);
    // The result of the clean takes is the reference every spoiled variant is compared with.
    const auto want = analyse (clean, rate48k, current);
    ASSERT_TRUE (want.ok);
    ASSERT_EQ (want.suggested.noise.level, NoiseParams::light);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const size_t second = samplesOf (1.0, rate48k);
    struct Case
    {
        const char* what;
        std::function<void (Takes&)> spoil;
    };
    // Each of these stays inside the limits of the next test: NaN in 1 of every 21 samples is 4.76
    // %, under 5 %, and 8.0 (+18 dBFS) in every 1000th sample is accepted.
    const Case cases[] = {
        { "NaN in every 1000th sample of the reading", spoiled (readingOnly, 1000, nan) },
        { "NaN in every 1000th sample of every take", spoiled (everyTake, 1000, nan) },
        { "+inf once a second", spoiled (everyTake, second, inf) },
        { "-inf once a second", spoiled (everyTake, second, -inf) },
        { "1e30 once a second", spoiled (everyTake, second, 1e30f) },
        { "largest float once a second", spoiled (everyTake, second, -std::numeric_limits<float>::max()) },
        { "+18 dBFS in every 1000th sample", spoiled (everyTake, 1000, 8.0f) },
        { "just under 5 % NaN", spoiled (everyTake, 21, nan) },
        { "a buffer of random bits", unfilledBuffer },
        { "DC offset 0.01", offset (0.01f) },
        { "DC offset 0.02", offset (0.02f) },
        { "DC offset -0.02 with NaN in every 1000th sample",
          [&] (Takes& t) { offset (-0.02f) (t); spoiled (everyTake, 1000, nan) (t); } },
    };
    for (const auto& c : cases)
    {
        auto t = clean;
        c.spoil (t);
        const auto r = analyse (t, rate48k, current);
        // The first advice line is printed so a refusal shows its reason.
        EXPECT_TRUE (r.ok) << c.what << ": " << (r.advice.empty() ? "" : r.advice[0]);
        if (! r.ok)
            continue;

        const std::pair<float, float> levels[] = {
            { r.noiseFloorDb, want.noiseFloorDb }, { r.voiceRmsDb, want.voiceRmsDb }, { r.voicePeakDb, want.voicePeakDb },
            { r.loudPeakDb, want.loudPeakDb },     { r.snrDb, want.snrDb },           { r.suggestedGainDb, want.suggestedGainDb },
        };
        for (const auto& [got, expected] : levels)
            EXPECT_NEAR (got, expected, 1.0f) << c.what;

        const auto& p = r.suggested;
        const auto& q = want.suggested;
        EXPECT_EQ (p.noise.level, q.noise.level) << c.what;
        EXPECT_EQ (p.highPass.freq, q.highPass.freq) << c.what;
        EXPECT_EQ (p.hum.enabled, q.hum.enabled) << c.what;
        EXPECT_EQ (p.comp.ratio, q.comp.ratio) << c.what;
        EXPECT_EQ (p.deEsser.maxReductionDb, q.deEsser.maxReductionDb) << c.what;
        EXPECT_EQ (r.clipping, want.clipping) << c.what;
        EXPECT_EQ (r.advice.size(), want.advice.size()) << c.what;
        for (const auto& [got, expected] : { std::pair { p.input.gainDb, q.input.gainDb }, { p.gate.thresholdDb, q.gate.thresholdDb },
                                             { p.comp.thresholdDb, q.comp.thresholdDb }, { p.output.gainDb, q.output.gainDb },
                                             { p.deEsser.thresholdDb, q.deEsser.thresholdDb } })
            EXPECT_NEAR (got, expected, 1.0f) << c.what;

        // The room the suppressor learns is the clean one, DC bins included (each profile
        // is learned behind its own input gain).
        EXPECT_EQ (r.noiseProfile.size(), want.noiseProfile.size()) << c.what;
        float worstBinDb = 0.0f;
        for (size_t k = 0; k < std::min (r.noiseProfile.size(), want.noiseProfile.size()); ++k)
        {
            // Each profile in dB minus its own input gain, so the comparison is of rooms before
            // gain.
            const float d = (10.0f * std::log10 (r.noiseProfile[k]) - r.suggestedGainDb)
                            - (10.0f * std::log10 (want.noiseProfile[k]) - want.suggestedGainDb);
            // A NaN difference is stored and then stays, because std::max returns its first
            // argument when the comparison with NaN is false, so EXPECT_LE fails.
            worstBinDb = std::isnan (d) ? d : std::max (worstBinDb, std::abs (d));
        }
        EXPECT_LE (worstBinDb, 1.0f) << c.what;
    }
}

TEST (AnalyseCalibration, TakesMostlyOfFaultySamplesAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<void (Takes&)> spoil;
    };
    // Each row is refused: half the reading NaN; 1e30 in every 10th sample; +inf in 1 of 19
    // samples (5.26 %, just over 5 %); a silence take all NaN; a loud take at 5.0, about +14 dBFS,
    // beyond +12.
    const Case cases[] = {
        { "half of the reading NaN", spoiled (readingOnly, 2, nan) },
        { "every take 1e30 in every 10th sample", spoiled (everyTake, 10, 1e30f) },
        { "just over 5 % +inf in every take", spoiled (everyTake, 19, std::numeric_limits<float>::infinity()) },
        { "a silence take of NaN only", [nan] (Takes& t) { std::fill (t.silence.begin(), t.silence.end(), nan); } },
        { "a loud take beyond +12 dBFS", [] (Takes& t) { std::fill (t.loud.begin(), t.loud.end(), 5.0f); } },
    };

    auto current = defaultParamsWithEq();
    // A non-default ratio shows that a refusal returns the caller's parameters untouched.
    current.comp.ratio = 7.0f;
    for (const auto& c : cases)
    {
        auto t = makeTakes (-30.0f, -10.0f, -10.0f, -70.0f);
        c.spoil (t);
        const auto r = analyse (t, rate48k, current);
        EXPECT_FALSE (r.ok) << c.what;
        EXPECT_EQ (r.advice, std::vector<std::string> { faultyText }) << c.what;
        EXPECT_EQ (r.suggested, current) << c.what;
        EXPECT_TRUE (r.noiseProfile.empty()) << c.what;
    }
}
