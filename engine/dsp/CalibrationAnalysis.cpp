/*
 * Analyses three microphone takes (silence, reading and loud speech) and turns them into suggested
 * chain parameters plus advice messages. analyseCalibration checks the lengths and cleans each
 * take with cleanTake, which interpolates faulty samples and removes DC. It then measures noise
 * floor, hum and rumble on the silence. It extracts speech blocks from the reading and measures
 * level, tonal balance, resonances and sibilance. deriveCalibrationSuggestions maps these
 * measurements onto parameters. A noise profile is then learnt at the new input gain, and an
 * offline render sets the output gain. Any early stop returns the current parameters with a single
 * message, and only the full path sets ok.
 */
#include "engine/dsp/CalibrationAnalysis.h"

#include "engine/dsp/Biquad.h"
#include "engine/dsp/LevelMeasures.h"
#include "engine/dsp/NoiseSuppressor.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/dsp/StageMath.h"
#include "engine/params/NormaliseParams.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

namespace tvp
{

namespace
{
// These messages replace all advice when the analysis stops early.
const char* const tooShortText = "Die Aufnahme war zu kurz. Bitte die Kalibrierung erneut starten.";
const char* const noSpeechText = "Es wurde kaum Sprache erkannt. Prüfe, ob das richtige Mikrofon gewählt ist "
                                 "und ob es stummgeschaltet ist, und sprich näher am Mikrofon.";

const char* const faultyText = "Das Mikrofon liefert fehlerhafte Daten (ungültige oder übergroße Abtastwerte). Prüfe "
                                "Kabel und Treiber des Mikrofons oder wähle ein anderes Mikrofon und starte die "
                                "Kalibrierung dann erneut.";

// No microphone delivers more than a few times full scale, not even a float device
// running hot: anything beyond, and anything that is not a number, comes from a
// broken driver or buffer and is neither room nor voice.
constexpr float usableSampleLimit = 4.0f; // +12 dBFS
// Above this share of faulty samples a take says nothing reliable about the microphone.
constexpr double faultyShareLimit = 0.05;

// Infinities fail the test as well.
bool usable (float x) { return std::abs (x) <= usableSampleLimit; } // false for NaN too

bool tooFaulty (const CleanTake& t)
{
    // Example: a 48000-sample take tolerates up to 2400 faulty samples, and one more is too many.
    // An empty take counts as not faulty.
    return static_cast<double> (t.faulty) > faultyShareLimit * static_cast<double> (t.samples.size());
}

// One decimal, fixed, with a point whatever the locale (to_chars ignores it).
std::string oneDecimal (float value)
{
    // A fixed float with one decimal needs at most about 42 characters, so 64 suffices.
    char buffer[64];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 1).ptr;
    return std::string (buffer, end);
}

// min and max that pass a NaN on, so a NaN level reaches the NaN rule of the gain.
float minOrNan (float a, float b) { return (std::isnan (a) || a < b) ? a : b; }
float maxOrNan (float a, float b) { return (std::isnan (a) || a > b) ? a : b; }

// A NaN passes through both std::max and std::min unchanged, which is why callers test isnan
// before clamping.
float clampRange (float v, float lo, float hi) { return std::min (std::max (v, lo), hi); }

// Sample counts such as trunc(3 x rate), kept in double so huge rates cannot overflow.
double samplesFor (double seconds, double sampleRate) { return std::trunc (seconds * sampleRate); }

// Returns a scaled copy and leaves the input untouched.
std::vector<float> scaled (const std::vector<float>& x, float gain)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = x[i] * gain;
    return y;
}

// Cuts the reading take into 20 ms blocks and concatenates those loud enough to be
// speech: above the noise floor by 10 dB and above -65 dBFS.
std::vector<float> extractSpeech (const std::vector<float>& reading, double sampleRate, float noiseFloorDb, float& speechRatio)
{
    std::vector<float> speech;
    speechRatio = 0.0f;
    // At 48000 Hz a block is 960 samples. A rate below 50 Hz, or a take shorter than one block,
    // returns no speech with a ratio of 0. This also guarantees blocks ≥ 1 for the division at the
    // end.
    const double blockLength = samplesFor (0.02, sampleRate);
    if (! (blockLength >= 1.0) || blockLength > static_cast<double> (reading.size()))
        return speech;

    const auto block = static_cast<size_t> (blockLength);
    // A trailing partial block is dropped.
    const size_t blocks = reading.size() / block;
    const double threshold = static_cast<double> (noiseFloorDb + 10.0f);
    speech.reserve (reading.size());

    size_t speechBlocks = 0;
    for (size_t b = 0; b < blocks; ++b)
    {
        const auto first = reading.begin() + static_cast<std::ptrdiff_t> (b * block);
        double sum = 0.0;
        for (auto it = first; it != first + static_cast<std::ptrdiff_t> (block); ++it)
            sum += static_cast<double> (*it) * *it;
        // The mean square is floored at 1e-14 (-140 dB), so digital silence gives a finite level.
        const double level = 10.0 * std::log10 (std::max (sum / static_cast<double> (block), 1e-14));
        // Example: a noise floor of -60 dB gives a threshold of -50, so a -45 dB block is kept.
        // With a floor of -80, the -65 dBFS limit decides instead.
        if (level > threshold && level > -65.0)
        {
            speech.insert (speech.end(), first, first + static_cast<std::ptrdiff_t> (block));
            ++speechBlocks;
        }
    }
    speechRatio = static_cast<float> (speechBlocks) / static_cast<float> (blocks);
    return speech;
}

// Largest spectrum value over a range of bins, -200 when the range holds none.
float peakOverBins (const std::vector<float>& spectrumDb, double first, double last)
{
    // For an empty spectrum lastBin is -1, so any range fails the test below and returns -200.
    const double lastBin = static_cast<double> (spectrumDb.size()) - 1.0;
    last = std::min (last, lastBin);
    if (! (first <= last))
        return -200.0f;
    float peak = -200.0f;
    for (auto k = static_cast<size_t> (first); k <= static_cast<size_t> (last); ++k)
        peak = std::max (peak, spectrumDb[k]);
    return peak;
}
} // namespace

CleanTake cleanTake (const std::vector<float>& take)
{
    // Garbage comes in buffers (random words where the driver wrote nothing), of which
    // about half look like samples: one between two faulty samples this close is
    // garbage too. Lone glitches lie much further apart and stay alone.
    constexpr size_t garbageSpan = 16;
    std::vector<bool> faulty (take.size());
    // take.size() serves as the "no faulty sample yet" marker.
    size_t lastFaulty = take.size(); // none yet
    for (size_t i = 0; i < take.size(); ++i)
    {
        if (usable (take[i]))
            continue;
        faulty[i] = true;
        // Example: faults at 100 and 110 lie 10 apart, so samples 100 to 109 are all marked and
        // the good-looking ones between count as garbage. Faults at 100 and 200 stay separate.
        if (lastFaulty < i && i - lastFaulty <= garbageSpan)
            std::fill (faulty.begin() + static_cast<std::ptrdiff_t> (lastFaulty), faulty.begin() + static_cast<std::ptrdiff_t> (i), true);
        lastFaulty = i;
    }

    CleanTake t;
    double sum = 0.0, sumOfSquares = 0.0;
    for (size_t i = 0; i < take.size(); ++i)
    {
        if (faulty[i])
        {
            ++t.faulty;
            continue;
        }
        const float x = take[i];
        // This is counted on the raw sample, before any offset is removed.
        if (std::abs (x) >= 0.999f)
            ++t.nearFullScale;
        sum += static_cast<double> (x);
        sumOfSquares += static_cast<double> (x) * x;
    }

    // When every sample is faulty the take comes back all zeros with faulty equal to its size.
    t.samples.assign (take.size(), 0.0f);
    const size_t usableCount = take.size() - t.faulty;
    if (usableCount == 0)
        return t;

    const auto n = static_cast<double> (usableCount);
    const double mean = sum / n;
    const double variance = std::max (sumOfSquares / n - mean * mean, 0.0);
    // The mean is removed only when it exceeds 0.1% of the AC RMS (mean² > 1e-6 × variance). A
    // smaller mean leaves the samples bit-exact.
    const double offset = mean * mean > 1e-6 * variance ? mean : 0.0;
    const auto centred = [offset] (float x) { return offset == 0.0 ? x : static_cast<float> (static_cast<double> (x) - offset); };

    // Runs of faulty samples take the line from the last usable sample to the next one,
    // or hold the one usable neighbour at either end of the take.
    size_t previous = take.size(); // none yet
    for (size_t i = 0; i < take.size();)
    {
        if (! faulty[i])
        {
            t.samples[i] = centred (take[i]);
            previous = i++;
            continue;
        }
        size_t next = i;
        while (next < take.size() && faulty[next])
            ++next;
        // usableCount > 0 guarantees that at least one usable neighbour exists. With none before
        // the run, next must lie inside the take.
        const float from = previous < take.size() ? t.samples[previous] : centred (take[next]);
        const float to = next < take.size() ? centred (take[next]) : from;
        // Example: a run at 10 and 11 (next = 12) between 0.0 and 0.3 gets span 3, so sample 10
        // becomes 0.1 and sample 11 becomes 0.2. Both endpoints are excluded.
        const auto span = static_cast<double> (next - i + 1);
        for (size_t k = i; k < next; ++k)
            t.samples[k] = static_cast<float> (from + (to - from) * static_cast<double> (k - i + 1) / span);
        i = next;
    }
    return t;
}

float detectMainsHum (const std::vector<float>& silenceSpectrumDb, double binHz, float noiseFloorDb)
{
    // A floor at or below -85 dBFS, or a NaN floor, is too quiet to carry audible hum. 50 Hz is
    // tried before 60 Hz, and the first base that passes wins.
    if (! (noiseFloorDb > -85.0f))
        return 0.0f;

    for (const float base : { 50.0f, 60.0f })
    {
        float sum = 0.0f;
        for (int h = 1; h <= 3; ++h)
        {
            const float f = static_cast<float> (h) * base;
            // The peak is sought within ±3 Hz of each harmonic, skipping bin 0. At a bin width of
            // 5.86 Hz, 50 Hz searches bins 8 to 10.
            const double first = std::max (1.0, std::trunc ((f - 3.0f) / binHz));
            const double last = std::ceil ((f + 3.0f) / binHz);
            const float peak = peakOverBins (silenceSpectrumDb, first, last);
            // The reference is the mean of the median levels 10–25 Hz below and 10–25 Hz above the
            // harmonic.
            const float surroundings = (medianBandLevel (silenceSpectrumDb, binHz, f - 25.0f, f - 10.0f)
                                        + medianBandLevel (silenceSpectrumDb, binHz, f + 10.0f, f + 25.0f))
                                       / 2.0f;
            // The cap stops one strong harmonic from carrying the verdict alone: 30 + 0 + 0
            // averages exactly 10, which does not pass.
            sum += std::min (peak - surroundings, 30.0f);
        }
        if (sum / 3.0f > 10.0f)
            return base;
    }
    return 0.0f;
}

std::vector<float> findResonances (const std::vector<float>& fineDb, const std::vector<float>& wideDb, double binHz)
{
    std::vector<std::pair<float, float>> candidates; // (prominence, frequency)
    const size_t size = std::min (fineDb.size(), wideDb.size());
    // k stays two bins from both ends so that k - 1 and k + 1 always exist.
    for (size_t k = 2; k + 2 < size; ++k)
    {
        const auto f = static_cast<float> (static_cast<double> (k) * binHz);
        if (f < 150.0f || f > 4000.0f)
            continue;
        const float d = fineDb[k] - wideDb[k];
        // A candidate is a local maximum of the 1/12-octave spectrum standing more than 5 dB above
        // the octave-smoothed one.
        if (d > 5.0f && fineDb[k] >= fineDb[k - 1] && fineDb[k] >= fineDb[k + 1])
            candidates.emplace_back (d, f);
    }

    // Equal prominences keep their frequency order.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<float> taken;
    for (const auto& candidate : candidates)
    {
        const float f = candidate.second;
        // Kept resonances lie at least half an octave apart. With 1000 Hz taken, 1300 Hz (0.38
        // octave away) is skipped, while 1500 Hz (0.58 octave) is kept.
        const bool tooClose = std::any_of (taken.begin(), taken.end(),
                                           [f] (float t) { return std::abs (std::log2 (t / f)) < 0.5f; });
        if (! tooClose)
            taken.push_back (f);
        if (taken.size() == 2)
            break;
    }
    return taken;
}

float findSibilanceHz (const std::vector<float>& fineDb, double binHz)
{
    // If no bin falls between 4500 and 10000 Hz, 6500 Hz is the result.
    float hz = 6500.0f;
    float best = 0.0f;
    bool found = false;
    const double firstBin = std::trunc (4500.0 / binHz);
    if (firstBin >= 0.0 && firstBin < static_cast<double> (fineDb.size()))
    {
        for (auto k = static_cast<size_t> (firstBin); k < fineDb.size(); ++k)
        {
            const auto f = static_cast<float> (static_cast<double> (k) * binHz);
            if (f > 10000.0f)
                break;
            // The first bin is taken unconditionally. Ties keep the lower frequency, since only a
            // strictly larger level replaces it.
            if (! found || fineDb[k] > best)
            {
                best = fineDb[k];
                hz = f;
                found = true;
            }
        }
    }
    // A maximum found between 9500 and 10000 Hz is pulled down to 9500.
    return clampRange (hz, 4500.0f, 9500.0f);
}

float sibilanceLevelP95Db (const std::vector<float>& speech, double sampleRate, float sibilanceHz, float gainDb)
{
    // A 5 ms window is 240 samples at 48 kHz. Too little speech for one window gives a fixed -30
    // dB.
    const double windowLength = samplesFor (0.005, sampleRate);
    if (! (windowLength >= 1.0) || windowLength > static_cast<double> (speech.size()))
        return -30.0f;

    Biquad bandPass;
    // The gain is applied before the filter so the levels match what the chain sees after the
    // suggested input gain. The filter state carries across windows.
    bandPass.setCoeffs (designBiquad (biquadBandPass, sampleRate, sibilanceHz, 1.4, 0.0));
    const float gain = dbToGain (gainDb);

    const auto window = static_cast<size_t> (windowLength);
    const size_t windows = speech.size() / window;
    std::vector<float> levels (windows);
    for (size_t w = 0; w < windows; ++w)
    {
        float peak = 0.0f;
        for (size_t i = w * window; i < (w + 1) * window; ++i)
            peak = std::max (peak, std::abs (bandPass.processSample (speech[i] * gain)));
        levels[w] = amplitudeToDb (peak);
    }

    // Only the one order statistic is needed; a full sort would give the same value.
    const auto index = std::min (static_cast<size_t> (0.95f * static_cast<float> (windows)), windows - 1);
    std::nth_element (levels.begin(), levels.begin() + static_cast<std::ptrdiff_t> (index), levels.end());
    return levels[index];
}

void deriveCalibrationSuggestions (CalibrationResult& r, const std::vector<float>& speech, double sampleRate)
{
    // Every change below edits the current parameters copied into r.suggested.
    auto& p = r.suggested;

    // Input gain: loud peaks to +3 dBFS or the speech to -20 dBFS RMS, whichever is lower.
    float g = minOrNan (3.0f - maxOrNan (r.voicePeakDb, r.loudPeakDb), -20.0f - r.voiceRmsDb);
    g = std::isnan (g) ? -12.0f : clampRange (g, -12.0f, 24.0f);
    r.suggestedGainDb = g;
    p.input.gainDb = g;
    const float voiceAfterGain = g + r.voiceRmsDb;
    const float noiseAfterGain = g + r.noiseFloorDb;

    if (r.clipping)
        r.advice.emplace_back ("Beim lauten Sprechen ist der Eingang (fast) übersteuert. Bitte die Verstärkung direkt "
                               "am Mikrofon bzw. Audio-Interface etwas senken – digitale Übersteuerung lässt sich in "
                               "der Software nicht mehr reparieren.");
    if (r.voiceRmsDb < -45.0f)
        r.advice.push_back ("Deine Stimme kommt sehr leise an (" + oneDecimal (r.voiceRmsDb)
                            + " dBFS). Erhöhe nach Möglichkeit die Hardware-Verstärkung oder sprich näher am "
                              "Mikrofon – digitales Anheben verstärkt auch das Rauschen.");

    p.highPass.enabled = true;
    // The cutoff is 100 Hz with rumble, 90 Hz with more than 6 dB of extra bass, and 75 Hz
    // otherwise.
    p.highPass.freq = r.rumbleDetected ? 100.0f : (r.bandLowDb > 6.0f ? 90.0f : 75.0f);
    if (r.rumbleDetected)
        r.advice.emplace_back ("Tieffrequente Störungen (Lüfter, Trittschall) erkannt – Hochpass auf 100 Hz gesetzt.");

    p.hum.enabled = r.humDetected;
    if (r.humDetected)
    {
        p.hum.baseFreq = r.humFreq;
        r.advice.push_back ("Elektrisches Brummen bei " + oneDecimal (r.humFreq)
                            + " Hz erkannt – Brummfilter aktiviert. Ursache ist oft eine Masseschleife oder ein "
                              "ungeschirmtes Kabel.");
    }

    // The noise reduction level is light above 40 dB SNR, balanced above 25 dB, and strong
    // otherwise.
    p.noise.level = r.snrDb > 40.0f ? NoiseParams::light : (r.snrDb > 25.0f ? NoiseParams::balanced : NoiseParams::strong);
    if (r.snrDb < 20.0f)
        r.advice.push_back ("Der Abstand zwischen Stimme und Hintergrund ist gering (" + oneDecimal (r.snrDb)
                            + " dB). Starke Rauschunterdrückung aktiviert – näher ans Mikrofon zu gehen hilft am meisten.");

    // Halfway between noise and voice, 10 ... 24 dB above the noise, at least 14 dB below the voice.
    p.gate.enabled = true;
    p.gate.mode = GateParams::voiceActivation;
    // Example: a voice of -20 and noise of -60 after gain give min(-34, -60 + 20) = -40. A voice
    // of -20 and noise of -30 give min(-34, -30 + 10) = -34.
    p.gate.thresholdDb = std::min (voiceAfterGain - 14.0f,
                                   noiseAfterGain + clampRange ((voiceAfterGain - noiseAfterGain) / 2.0f, 10.0f, 24.0f));
    p.gate.rangeDb = 90.0f;
    p.gate.holdMs = 250.0f;

    auto& bands = p.eq.bands;
    if (r.bandLowDb > 10.0f)
    {
        // Example: 14 dB of extra bass gives (14 - 10) × 0.6 + 1.5 = 3.9, so band 1 is cut by 3.9
        // dB.
        bands[1].gainDb = -clampRange ((r.bandLowDb - 10.0f) * 0.6f + 1.5f, 1.5f, 4.0f);
        r.advice.emplace_back ("Viel Bass erkannt (Nahbesprechungseffekt) – Bereich um 200 Hz leicht abgesenkt.");
    }
    else if (r.bandLowDb < 0.0f)
    {
        p.enhancer.bassDb += clampRange (-r.bandLowDb * 0.4f, 1.0f, 3.0f);
        p.enhancer.warmthDb += 1.0f;
    }

    if (r.bandLowMidDb > 4.0f)
        bands[2].gainDb = -clampRange ((r.bandLowMidDb - 4.0f) * 0.5f + 1.5f, 1.5f, 4.0f);

    if (r.bandPresenceDb < -16.0f)
    {
        p.enhancer.presenceDb += clampRange ((-16.0f - r.bandPresenceDb) * 0.4f + 1.0f, 1.0f, 3.5f);
        p.enhancer.airDb += 1.0f;
    }
    else if (r.bandPresenceDb > -6.0f)
    {
        bands[6].gainDb = -clampRange ((r.bandPresenceDb + 6.0f) * 0.5f + 1.5f, 1.5f, 4.0f);
    }

    for (size_t i = 0; i < r.resonances.size() && i < 2; ++i)
    {
        // Up to two resonances become narrow 2.5 dB cuts in bands 3 and 4.
        auto& band = bands[3 + i];
        band.enabled = true;
        band.type = biquadBell;
        band.freq = r.resonances[i];
        band.gainDb = -2.5f;
        band.q = 4.0f;
    }

    const float p95 = sibilanceLevelP95Db (speech, sampleRate, r.sibilanceHz, g);
    const bool strongSibilance = r.bandHighDb > -12.0f;
    p.deEsser.enabled = true;
    p.deEsser.freq = r.sibilanceHz;
    // The de-esser threshold sits 5 dB below the 95th percentile of the band-passed peaks.
    p.deEsser.thresholdDb = clampRange (p95 - 5.0f, -50.0f, -6.0f);
    p.deEsser.maxReductionDb = strongSibilance ? 9.0f : 6.0f;
    if (strongSibilance)
        r.advice.emplace_back ("Ausgeprägte S-Laute erkannt – De-Esser etwas kräftiger eingestellt.");

    p.comp.enabled = true;
    // The compressor threshold sits 2 dB above the speech RMS after the new input gain.
    p.comp.thresholdDb = clampRange (voiceAfterGain + 2.0f, -40.0f, -8.0f);
    p.comp.ratio = r.crestDb > 22.0f ? 4.0f : 3.0f;
    p.comp.autoMakeup = true;

    p.limiter.enabled = true;
    p.limiter.ceilingDb = -1.0f;

    normaliseParams (p);
}

CalibrationResult analyseCalibration (const std::vector<float>& rawSilence,
                                      const std::vector<float>& rawReading,
                                      const std::vector<float>& rawLoud,
                                      double sampleRate,
                                      const ChainParams& current)
{
    CalibrationResult r;
    r.suggested = current;

    // A rate that is not a positive number makes every length meaningless.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate))
        || static_cast<double> (rawReading.size()) < samplesFor (3.0, sampleRate)
        || static_cast<double> (rawSilence.size()) < samplesFor (1.0, sampleRate))
    {
        r.advice = { tooShortText };
        return r;
    }

    // Everything below measures only the usable samples, free of DC.
    const auto cleanSilence = cleanTake (rawSilence);
    const auto cleanReading = cleanTake (rawReading);
    const auto cleanLoud = cleanTake (rawLoud);
    if (tooFaulty (cleanSilence) || tooFaulty (cleanReading) || tooFaulty (cleanLoud))
    {
        r.advice = { faultyText };
        return r;
    }
    const auto& silence = cleanSilence.samples;
    const auto& reading = cleanReading.samples;
    const auto& loud = cleanLoud.samples;

    // Room: level, mains hum and low rumble of the silence take.
    r.noiseFloorDb = rmsDb (silence);
    // The FFT size doubles above 60 kHz, keeping the bin width near 5.86 Hz (48000 / 8192 and
    // 96000 / 16384). That is fine enough for the ±3 Hz hum search.
    const int silenceFft = sampleRate > 60000.0 ? 16384 : 8192;
    const double silenceBinHz = sampleRate / silenceFft;
    const auto silenceSpectrum = averageSpectrumDb (silence, silenceFft);

    r.humFreq = detectMainsHum (silenceSpectrum, silenceBinHz, r.noiseFloorDb);
    r.humDetected = r.humFreq > 0.0f;
    // Rumble means the 20–90 Hz median lies more than 15 dB above the 200–2000 Hz median, in a
    // room louder than -75 dBFS.
    r.rumbleDetected = medianBandLevel (silenceSpectrum, silenceBinHz, 20.0, 90.0)
                               - medianBandLevel (silenceSpectrum, silenceBinHz, 200.0, 2000.0)
                           > 15.0f
                       && r.noiseFloorDb > -75.0f;

    const auto speech = extractSpeech (reading, sampleRate, r.noiseFloorDb, r.speechRatio);
    // Less than 1.5 s of detected speech stops the analysis here.
    if (static_cast<double> (speech.size()) < samplesFor (1.5, sampleRate))
    {
        r.advice = { noSpeechText };
        return r;
    }

    r.voiceRmsDb = rmsDb (speech);
    // The peak is taken over the whole reading, not only the extracted speech blocks.
    r.voicePeakDb = peakDb (reading);
    r.crestDb = r.voicePeakDb - r.voiceRmsDb;
    r.snrDb = r.voiceRmsDb - r.noiseFloorDb;

    // Tonal balance of the speech against the 500-2000 Hz reference band.
    const int speechFft = sampleRate > 60000.0 ? 8192 : 4096;
    const double speechBinHz = sampleRate / speechFft;
    const auto speechSpectrum = averageSpectrumDb (speech, speechFft);
    const auto bandDb = [&] (double lo, double hi) { return static_cast<float> (bandPowerDb (speechSpectrum, speechBinHz, lo, hi)); };
    const float reference = bandDb (500.0, 2000.0);
    r.bandLowDb = bandDb (80.0, 250.0) - reference;
    r.bandLowMidDb = bandDb (250.0, 500.0) - reference;
    r.bandPresenceDb = bandDb (2000.0, 5000.0) - reference;
    r.bandHighDb = bandDb (5000.0, 10000.0) - reference;

    const auto fine = fractionalOctaveSmooth (speechSpectrum, speechBinHz, 1.0 / 12.0);
    const auto wide = fractionalOctaveSmooth (speechSpectrum, speechBinHz, 1.0);
    r.resonances = findResonances (fine, wide, speechBinHz);
    r.sibilanceHz = findSibilanceHz (fine, speechBinHz);

    r.loudPeakDb = loud.empty() ? r.voicePeakDb : peakDb (loud);
    // The converter clips what it delivers, offset included.
    r.hardClipping = cleanLoud.nearFullScale + cleanReading.nearFullScale > 3;
    r.clipping = r.hardClipping || r.loudPeakDb > -1.5f;

    deriveCalibrationSuggestions (r, speech, sampleRate);
    const float inputGain = dbToGain (r.suggestedGainDb);

    // Learn the room at the level the chain will see after the new input gain.
    {
        // The suppressor lives only inside this block. It learns from at most INT_MAX samples.
        NoiseSuppressor suppressor;
        suppressor.prepare (sampleRate);
        const auto louderSilence = scaled (silence, inputGain);
        suppressor.learnNoiseProfile (louderSilence.data(), static_cast<int> (std::min<size_t> (louderSilence.size(), INT_MAX)));
        r.noiseProfile = suppressor.noiseEstimate;
    }

    // Output gain that puts the processed speech at -18 dBFS RMS.
    auto probe = r.suggested;
    // With the output gain at 0 the render measures the chain alone. Processed speech at -24 dBFS
    // then yields +6 dB.
    probe.output.gainDb = 0.0f;
    const float processedDb = rmsDb (renderOffline (probe, speech, sampleRate, &r.noiseProfile));
    r.suggested.output.gainDb = clampRange (-18.0f - processedDb, -12.0f, 12.0f);

    normaliseParams (r.suggested);
    r.ok = true;

    // The summary line goes before any advice that deriveCalibrationSuggestions added.
    r.advice.insert (r.advice.begin(), "Grundrauschen " + oneDecimal (r.noiseFloorDb) + " dBFS, Sprache "
                                           + oneDecimal (r.voiceRmsDb) + " dBFS, Rauschabstand "
                                           + oneDecimal (r.snrDb) + " dB.");
    return r;
}

} // namespace tvp
