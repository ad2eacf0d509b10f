// The chain's output pinned for a fixed set of signals and settings. The checksums
// were recorded from the plain sample-by-sample chain before it was optimised; every
// later version must reproduce them bit for bit (samples and meters alike). Exact
// equality is required, not a tolerance: the optimisations only skip work whose result
// is known, never reorder float arithmetic. After an intended change of the sound, run
// with TVP_PRINT_CHAIN_CHECKSUMS=1 to print the new table.
//
// RNNoise's own output differs between processor makers (its activations use the
// processor's reciprocal estimate), so the neural path runs here with a stand-in
// network made of plain float arithmetic: everything of ours around the network
// (framing, the dry signal's alignment, the mix, the gain ramps and the hold) stays
// pinned on every x86-64 machine. The 48 kHz neural cases were recorded with the
// stand-in from the chain that reproduced the plain chain's figures with RNNoise.

#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"
#include "tests/engine/PassThroughParams.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

using namespace tvp;

namespace
{

// Hashes 32-bit words with 64-bit FNV-1a, one byte at a time. Floats enter by their bit pattern,
// so 0.0 and -0.0 give different sums, and so do NaNs with different payloads. That is what makes
// the comparison exact rather than approximate. Bools and ints are widened to 32 bits, so every
// value adds exactly four bytes.
struct Checksum
{
    // The FNV-1a 64-bit offset basis. Two sums agree only if they were fed the same words in the
    // same order, starting from this value.
    std::uint64_t value = 0xcbf29ce484222325ull; // FNV-1a

    void add (std::uint32_t word)
    {
        // Takes the least significant byte first. FNV is order-sensitive, so changing the byte
        // order would invalidate every recorded checksum.
        for (int i = 0; i < 4; ++i)
        {
            value ^= (word >> (8 * i)) & 0xffu;
            // Multiplies by the 64-bit FNV prime. Unsigned overflow wraps modulo 2^64, which is
            // defined behaviour.
            value *= 0x100000001b3ull;
        }
    }
    // bit_cast keeps every bit, including the sign of zero and the NaN payload, with no numeric
    // conversion.
    void add (float v) { add (std::bit_cast<std::uint32_t> (v)); }
    // A bool becomes 0 or 1 and is hashed as a full word.
    void add (bool v) { add ((std::uint32_t) v); }
    // The conversion to uint32 is modulo 2^32, so a negative int hashes as its two's-complement
    // pattern.
    void add (int v) { add ((std::uint32_t) v); }
};

// Folds every published meter into the sum in a fixed order: thirteen float meters, then the voice
// and gate flags, then the two clip counts. Reordering or adding a field changes every recorded
// meter checksum.
void addMeters (Checksum& sum, const ChainMeters& m)
{
    // Relaxed loads are enough because the same thread ran process() and now reads the meters.
    constexpr auto r = std::memory_order_relaxed;
    for (const auto* v : { &m.inputPeak, &m.inputRms, &m.outputPeak, &m.outputRms, &m.gateGainDb,
                           &m.deEsserReductionDb, &m.compReductionDb, &m.limiterGainDb, &m.levelerGainDb,
                           &m.noiseFloorDb, &m.noiseReductionDb, &m.gateLevelDb, &m.gateThresholdDb })
        sum.add (v->load (r));
    sum.add (m.voiceActive.load (r));
    sum.add (m.gateOpen.load (r));
    sum.add (m.clipCount.load (r));
    sum.add (m.limiterClipCount.load (r));
}

// Frame energy decides the voice probability, and the frame comes back scaled by a
// gain that follows it: enough to drive the neural path's hold and ramps through
// voice and pauses.
float standInNetwork (DenoiseState*, float* out, const float* in)
{
    // Sums the squares in float, in index order. A fixed summation order keeps the result
    // bit-identical from run to run.
    float energy = 0.0f;
    for (int i = 0; i < neuralFrameSize; ++i)
        energy += in[i] * in[i];
    // Worked example: a frame of constant value 327.67 gives a meanSquare equal to voiceLevel.
    const float meanSquare = energy / (float) neuralFrameSize;
    constexpr float voiceLevel = 327.67f * 327.67f; // -40 dBFS on RNNoise's 16-bit scale
    // The probability is 0 for an all-zero frame, 0.5 when meanSquare equals voiceLevel, and
    // approaches 1 as the frame gets louder.
    const float probability = meanSquare / (meanSquare + voiceLevel);
    // The gain runs from 0.25 for a silent frame to 1 for a loud one. At probability 0.5 it is
    // 0.25 + 0.375 = 0.625.
    const float gain = 0.25f + 0.75f * probability;
    for (int i = 0; i < neuralFrameSize; ++i)
        out[i] = in[i] * gain;
    // The returned value is the frame's voice probability; the output frame carries the scaled
    // audio.
    return probability;
}

// ---- signals --------------------------------------------------------------------

using Signal = std::vector<float> (*) (double rate);

// Fixed arguments make the speech-like input identical on every run at a given rate.
std::vector<float> speech (double rate) { return test::speechLikeSignal (rate, 1.2, 0.8, 0.5f, 0.01f); }

// Exponential sweep 30 Hz ... 18 kHz at -10 dBFS.
std::vector<float> sweep (double rate)
{
    // Half a second of audio: 24000 samples at 48 kHz, 22050 at 44.1 kHz.
    const int n = (int) (0.5 * rate);
    std::vector<float> v ((size_t) n);
    // k = ln(f1/f0) = ln 600 sets the sweep's exponential rate.
    const double f0 = 30.0, f1 = 18000.0, T = 0.5, k = std::log (f1 / f0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The phase 2π·f0·T/k·(e^(t·k/T) − 1) has instantaneous frequency f0·e^(t·k/T). That is 30
        // Hz at t = 0 and 18 kHz at t = T. The phase is computed in double and rounded to float
        // once per sample.
        v[(size_t) i] = 0.316f * (float) std::sin (2.0 * std::numbers::pi * f0 * T / k * (std::exp (t / T * k) - 1.0));
    }
    return v;
}

// 0.3 s of zeros (14400 samples at 48 kHz). The table lists the same sample checksum for every
// setting at a given rate, and only the meter sums differ.
std::vector<float> silence (double rate) { return std::vector<float> ((size_t) (0.3 * rate), 0.0f); }

// A full-scale tone with overs, a burst of loud noise and a few broken samples.
std::vector<float> fullScale (double rate)
{
    // 0.4 s of a full-scale 997 Hz sine: 19200 samples at 48 kHz.
    auto v = test::sine (997.0, rate, (int) (0.4 * rate), 1.0f);
    test::Noise noise { 1.0f };
    // Replaces the third quarter with noise scaled by 1.5, which goes beyond full scale. At 48 kHz
    // that is samples 9600 to 14399.
    for (size_t i = v.size() / 2; i < v.size() * 3 / 4; ++i)
        v[i] = 1.5f * noise.next();
    // Every 4099th sample from index 1000 is broken, alternating NaN and 40.0 by the parity of
    // i/4099. At 48 kHz these are 1000 (NaN), 5099 (40), 9198 (NaN), 13297 (40) and 17396 (NaN).
    // Index 13297 lies inside the noise burst and overwrites a noise sample, because this loop
    // runs second.
    for (size_t i = 1000; i < v.size(); i += 4099)
        v[i] = (i / 4099) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 40.0f;
    return v;
}

// ---- settings -------------------------------------------------------------------

using Modifier = std::function<void (ChainParams&)>;

// Starts from the default settings with EQ and changes something in every stage. Two entries in
// settings() use it as their base.
ChainParams everything()
{
    ChainParams p = defaultParamsWithEq();
    p.input.gainDb = 4.0f;
    p.highPass.slope = 1;
    p.hum = { true, 60.0f, 6 };
    p.noise.level = 3;
    p.gate.mode = 0;
    p.gate.rangeDb = 30.0f;
    // Per-band filter types. The loop indexes this array by band, so the EQ must not have more
    // than ten bands.
    const int types[] = { 1, 0, 0, 5, 0, 6, 0, 0, 4, 2 };
    for (size_t i = 0; i < p.eq.bands.size(); ++i)
    {
        p.eq.bands[i].type = types[i];
        // The gain cycles through -5, -2.5, 0, 2.5 and 5 dB by i % 5. Band 0 gets -5, band 4 gets
        // 5, and band 5 starts over at -5.
        p.eq.bands[i].gainDb = (float) ((int) i % 5 - 2) * 2.5f;
    }
    p.deEsser.mode = 1;
    p.deEsser.thresholdDb = -40.0f;
    p.comp.style = 4;
    p.comp.autoMakeup = true;
    // Positional aggregate initialisation binds these values to the members in declaration order,
    // so reordering that struct's fields silently changes this setting.
    p.enhancer = { true, 3.0f, -2.0f, 4.0f, 2.5f, 0.6f, 0.5f, 0 };
    p.leveler.enabled = true;
    // Also positional, so it depends on the member order of the limiter's parameter struct.
    p.limiter = { true, -3.0f, 30.0f, 5.0f };
    p.output.gainDb = 3.0f;
    return p;
}

// One test setting. Its name is the first part of the checksum key, and its modifier is applied to
// a fresh copy of defaultParamsWithEq().
struct Setting
{
    const char* name;
    Modifier modify;
};

// The list is a function-local static, built once on first use. Its order decides the order of
// printed rows. A new entry needs a matching row in expected, or the lookup assertion fails.
const std::vector<Setting>& settings()
{
    static const std::vector<Setting> list {
        { "defaults", [] (ChainParams&) {} },
        { "allOff", [] (ChainParams& p) { p = test::passThroughParams(); } },
        { "highPassOff", [] (ChainParams& p) { p.highPass.enabled = false; } },
        { "noiseOff", [] (ChainParams& p) { p.noise.level = 0; } },
        { "gateOff", [] (ChainParams& p) { p.gate.enabled = false; } },
        { "eqOff", [] (ChainParams& p) { p.eq.enabled = false; } },
        { "deEsserOff", [] (ChainParams& p) { p.deEsser.enabled = false; } },
        { "compOff", [] (ChainParams& p) { p.comp.enabled = false; } },
        { "enhancerOff", [] (ChainParams& p) { p.enhancer.enabled = false; } },
        { "limiterOff", [] (ChainParams& p) { p.limiter.enabled = false; } },
        { "everything", [] (ChainParams& p) { p = everything(); } },
        { "everythingTape", [] (ChainParams& p) { p = everything(); p.enhancer.satType = 1; p.gate.mode = 1; p.comp.style = 0; } },
        { "noiseLight", [] (ChainParams& p) { p.noise.level = 1; p.comp.style = 1; } },
        { "noiseStrong", [] (ChainParams& p) { p.noise.level = 3; p.comp.style = 3; p.deEsser.mode = 1; } },
        { "spectral", [] (ChainParams& p) { p.noise.engine = 0; p.comp.style = 5; p.hum.enabled = true; } },
        { "levelerOnly", [] (ChainParams& p) { p = test::passThroughParams(); p.leveler.enabled = true; p.leveler.maxGainDb = 18.0f; } },
        { "gateSoftOnly", [] (ChainParams& p) { p = test::passThroughParams(); p.gate.enabled = true; p.gate.mode = 0; p.gate.rangeDb = 90.0f; p.gate.ratio = 4.0f; } },
        { "eqBoosts", [] (ChainParams& p) { p.noise.level = 0; for (auto& b : p.eq.bands) b.gainDb = 6.0f; p.input.mute = true; } },
    };
    // Returns a reference to the static, which lives until the program ends.
    return list;
}

// Applied two thirds of the way through every run: gains ramp, filters redesign
// with their state kept, the gate and limiter pick up new thresholds.
void changeMidway (ChainParams& p)
{
    // The midway gain step of +6 dB gives the gain ramps something to follow.
    p.input.gainDb += 6.0f;
    // Unmutes the input, so eqBoosts, which starts muted, produces sound in its last third.
    p.input.mute = false;
    p.output.gainDb -= 2.0f;
    p.highPass.freq = 120.0f;
    p.gate.thresholdDb = -38.0f;
    // Indexes bands 3 and 0, so the EQ needs at least four bands.
    p.eq.bands[3].gainDb += 4.0f;
    p.eq.bands[0].gainDb = 0.0f;
    p.deEsser.freq = 5000.0f;
    p.comp.thresholdDb = -28.0f;
    p.enhancer.presenceDb = 0.0f;
    p.limiter.ceilingDb = -2.5f;
}

// Audio and meters are hashed separately, so a failure shows which of the two drifted.
struct Result
{
    std::uint64_t samples;
    std::uint64_t meters;
};

// Uneven blocks, so that no block boundary hides behind a frame or ring length.
Result run (const ChainParams& params, const std::vector<float>& input, double rate)
{
    // The sizes add up to 2295 per cycle and repeat. The largest, 1024, equals the maximum block
    // size passed to prepare().
    static constexpr int blocks[] = { 256, 37, 480, 1, 1024, 100, 333, 64 };
    // A new chain for each case, so no filter, gate or meter state carries over from earlier
    // cases.
    auto chain = std::make_unique<ProcessingChain>();
    chain->setNeuralFrameFunction (standInNetwork);
    chain->setParams (params);
    chain->prepare (rate, 1024);

    // process() works in place, so it gets a copy and the shared input stays unchanged for the
    // next setting.
    std::vector<float> x = input;
    Checksum samples, meters;
    size_t pos = 0;
    bool changed = false;
    // b steps through blocks cyclically. The loop ends once pos reaches the end of the signal.
    for (int b = 0; pos < x.size(); ++b)
    {
        // The switch happens at the first block boundary at or after two thirds, not at exactly
        // two thirds. For 48 kHz silence the cut point is 9600; pos goes 9180, 9436, 9473, 9953,
        // so the new parameters apply from sample 9953.
        if (! changed && pos >= x.size() * 2 / 3)
        {
            // Built from the original settings, so the midway changes are relative to each
            // setting.
            ChainParams next = params;
            changeMidway (next);
            chain->setParams (next);
            changed = true;
        }
        // The last block is cut down to the samples that remain.
        const int n = (int) std::min<size_t> ((size_t) blocks[b % std::size (blocks)], x.size() - pos);
        chain->process (x.data() + pos, n);
        // Meters are hashed after every block, so the timing of meter updates counts, not just
        // their final values.
        addMeters (meters, chain->meters);
        pos += (size_t) n;
    }
    // Samples are hashed only after the whole run, in order, once all processing is done.
    for (float v : x)
        samples.add (v);
    return { samples.value, meters.value };
}

struct Expected
{
    const char* name;
    std::uint64_t samples;
    std::uint64_t meters;
};

// clang-format off
const Expected expected[] = {
    { "defaults/speech/48000", 0x8df11fbb79518a4cull, 0xd84706144e7f7ca0ull },
    { "allOff/speech/48000", 0xdd67b1a9b7b89002ull, 0x52069b82974fa7d4ull },
    { "highPassOff/speech/48000", 0x7959e16070d44ce1ull, 0xbde7c454046bf57cull },
    { "noiseOff/speech/48000", 0x5c551026df9e9411ull, 0x931c3f0eb0e7c5e8ull },
    { "gateOff/speech/48000", 0x453200aa897db022ull, 0xda00e69b55f22490ull },
    { "eqOff/speech/48000", 0xcfdcd090758439d8ull, 0x58a0373aa4a20e8full },
    { "deEsserOff/speech/48000", 0x032741b5df2d2fc4ull, 0x4a36d2b4ba1877d2ull },
    { "compOff/speech/48000", 0x0c2ec01354c01547ull, 0x46d95f9b8bc6d3d8ull },
    { "enhancerOff/speech/48000", 0x0ed6d84acf2e30afull, 0xcf0ab2161915d019ull },
    { "limiterOff/speech/48000", 0x35e59b7afa213d3dull, 0x5cb43b837d24a23eull },
    { "everything/speech/48000", 0xa229be8fc5ebf61cull, 0x2eac04b850f61bd0ull },
    { "everythingTape/speech/48000", 0xd2a27373a5fb73a1ull, 0x23126122db91939dull },
    { "noiseLight/speech/48000", 0x21f868aae828fdebull, 0xf1cd22e615a1566cull },
    { "noiseStrong/speech/48000", 0x14721a8bde59dcefull, 0x0539da0e988bbba5ull },
    { "spectral/speech/48000", 0x91f4204468b63346ull, 0x2034a7cab181d88cull },
    { "levelerOnly/speech/48000", 0x148e259e53bc7dc7ull, 0x97983608088f9f73ull },
    { "gateSoftOnly/speech/48000", 0xe8e1de9081ea71d6ull, 0xfae5a79c415cdbbdull },
    { "eqBoosts/speech/48000", 0x326e0739b4ae7325ull, 0xdb36bee62d13fc05ull },
    { "defaults/sweep/48000", 0xe66175d1256cabfcull, 0xb9f4dd257ba8ada2ull },
    { "allOff/sweep/48000", 0x8016cb6590150640ull, 0x17a78bc4a0033e0full },
    { "highPassOff/sweep/48000", 0x86146796f6b1ce17ull, 0x895dc819ffc50fe3ull },
    { "noiseOff/sweep/48000", 0x0e7a57e27ffc9c78ull, 0x9d8444a0d3d94325ull },
    { "gateOff/sweep/48000", 0x10461a659e687376ull, 0x17928ef7d287b357ull },
    { "eqOff/sweep/48000", 0x4f0b7f2b61ee3112ull, 0x49d12406ce5f0b35ull },
    { "deEsserOff/sweep/48000", 0x98a008fcb6297fa3ull, 0xc8deeb717aa7ef3full },
    { "compOff/sweep/48000", 0xc3e9979891a2edb8ull, 0xb32554ea7cd365d0ull },
    { "enhancerOff/sweep/48000", 0x740e6305f903ff07ull, 0x33e0b21f20151420ull },
    { "limiterOff/sweep/48000", 0x3a3a368e79b11d87ull, 0x7d176aa84cdd9e5full },
    { "everything/sweep/48000", 0x93ec6df633fe77c8ull, 0xed6eb8d91734ee95ull },
    { "everythingTape/sweep/48000", 0xce4683c58e3b2497ull, 0x4f68ddb0708a20acull },
    { "noiseLight/sweep/48000", 0x82a1f1ba2b203ac3ull, 0x9e8a2e85449874c4ull },
    { "noiseStrong/sweep/48000", 0x20b874ac31a9f849ull, 0x787aec15812fc63full },
    { "spectral/sweep/48000", 0x989f4031ee8da31cull, 0x97f061a5d6cd03d5ull },
    { "levelerOnly/sweep/48000", 0x1e39f145b0c01947ull, 0x0c11aa5f8133afaaull },
    { "gateSoftOnly/sweep/48000", 0xd72cc55f28b7fe49ull, 0xb64fda2057ef08fdull },
    { "eqBoosts/sweep/48000", 0xd5fbbf7d440cf75aull, 0x12f8dd8fc6b29b81ull },
    { "defaults/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "allOff/silence/48000", 0xe64d5c93f6cd3725ull, 0xefd79e701235e833ull },
    { "highPassOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "noiseOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "gateOff/silence/48000", 0xe64d5c93f6cd3725ull, 0xefd79e701235e833ull },
    { "eqOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "deEsserOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "compOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "enhancerOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "limiterOff/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "everything/silence/48000", 0xe64d5c93f6cd3725ull, 0x5227c1d7cdcff870ull },
    { "everythingTape/silence/48000", 0xe64d5c93f6cd3725ull, 0xe4cdb82d855a2f86ull },
    { "noiseLight/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "noiseStrong/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "spectral/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "levelerOnly/silence/48000", 0xe64d5c93f6cd3725ull, 0xefd79e701235e833ull },
    { "gateSoftOnly/silence/48000", 0xe64d5c93f6cd3725ull, 0x088275fd319f2b5dull },
    { "eqBoosts/silence/48000", 0xe64d5c93f6cd3725ull, 0x0c3f589b4f5636e4ull },
    { "defaults/fullScale/48000", 0xe7e219a841d862aaull, 0xffd69c0360fdb8e2ull },
    { "allOff/fullScale/48000", 0x3aadab896f53eeb9ull, 0xa0ec90e7c8784483ull },
    { "highPassOff/fullScale/48000", 0x6e022b9877c05c64ull, 0x788f0651a7cf25c5ull },
    { "noiseOff/fullScale/48000", 0x6b100174d89c9d06ull, 0x70870b7c8fd385caull },
    { "gateOff/fullScale/48000", 0x5b607a415162cf17ull, 0x2f8544cc3af2cdd7ull },
    { "eqOff/fullScale/48000", 0x30c7c10f3ff3fcbdull, 0x39eb11509aee4518ull },
    { "deEsserOff/fullScale/48000", 0xd2643c7a34a4a04dull, 0x918775ad5a2b5535ull },
    { "compOff/fullScale/48000", 0x92272eac41480192ull, 0xa1a449a737de7b38ull },
    { "enhancerOff/fullScale/48000", 0x48d01c7240a3ff1eull, 0x7313dc43e43ffd66ull },
    { "limiterOff/fullScale/48000", 0x9e7ea92dfef1cb57ull, 0xd2508e194a3465f7ull },
    { "everything/fullScale/48000", 0x9ff54c44a49d2eb7ull, 0xa3fec2fd62d8fce4ull },
    { "everythingTape/fullScale/48000", 0xf82b88f1a523d1a4ull, 0xa7e5780d5c658a70ull },
    { "noiseLight/fullScale/48000", 0x39dc27d4b42a176aull, 0x36b347f9b509aff3ull },
    { "noiseStrong/fullScale/48000", 0x67c44532eb80150eull, 0x5b377037ae962008ull },
    { "spectral/fullScale/48000", 0x2fd643c798a2057dull, 0x5b2a81f6b057fb21ull },
    { "levelerOnly/fullScale/48000", 0x56a5efda8721305dull, 0x85f3719ca50c501aull },
    { "gateSoftOnly/fullScale/48000", 0xe3ee188ec310e0f3ull, 0x3f842c3c649fd4cfull },
    { "eqBoosts/fullScale/48000", 0x4498146c6a1c0705ull, 0xf1141342de7edec0ull },
    { "defaults/speech/44100", 0x82b744c8fc0fa4a7ull, 0x53f081aed7253121ull },
    { "allOff/speech/44100", 0x6cb1a89013851fa8ull, 0x9e76c33790b11aecull },
    { "highPassOff/speech/44100", 0x54b24d5a8eb5c973ull, 0xd0c084dac582ff75ull },
    { "noiseOff/speech/44100", 0x70b3c9a9023b04bdull, 0xa82f248cef676856ull },
    { "gateOff/speech/44100", 0xdd37547107b35c47ull, 0x94265432ef34c580ull },
    { "eqOff/speech/44100", 0x9739a76827a2b411ull, 0x98b13e0a7d2a053bull },
    { "deEsserOff/speech/44100", 0x12775ac82d438b40ull, 0x64458e55c6e77cf2ull },
    { "compOff/speech/44100", 0xe9b40cd945b01833ull, 0xd24dc4e6a2e82b62ull },
    { "enhancerOff/speech/44100", 0x293426d1971c4897ull, 0xfaa7418866151a4eull },
    { "limiterOff/speech/44100", 0x08f8984516be0b9eull, 0x89ac64db4d7bb8e7ull },
    { "everything/speech/44100", 0x23079e430f55d8d2ull, 0xec75c9d26ca6c7d0ull },
    { "everythingTape/speech/44100", 0x7bf5883e9460a7f9ull, 0xb74326bdb9e6f694ull },
    { "noiseLight/speech/44100", 0xd03f480354f74f10ull, 0x27606295124e5c99ull },
    { "noiseStrong/speech/44100", 0x5532365463ea8e29ull, 0x95679db185626683ull },
    { "spectral/speech/44100", 0x4ceaceed1836594dull, 0x3e6011b6fbe10615ull },
    { "levelerOnly/speech/44100", 0x776f3f633cd8456aull, 0x7692f30ff8957bf3ull },
    { "gateSoftOnly/speech/44100", 0xa3f51db3f62bd7d4ull, 0xb4535f472d4bb6d2ull },
    { "eqBoosts/speech/44100", 0x20d0cc9144f5aca5ull, 0xe8ceb2490b4690bcull },
    { "defaults/sweep/44100", 0x639e5698b5a408edull, 0xb0e267d51dba9608ull },
    { "allOff/sweep/44100", 0xc6315422d4c5daf9ull, 0xe308f958dc2541a5ull },
    { "highPassOff/sweep/44100", 0x22bd3ea31b78cff1ull, 0xea18f20554653382ull },
    { "noiseOff/sweep/44100", 0x0453894fe42a1dbaull, 0xc77ff0fff3337dafull },
    { "gateOff/sweep/44100", 0x243acbcc7a339a5aull, 0xb1d3d051d5a4e2d1ull },
    { "eqOff/sweep/44100", 0xd39828473738863bull, 0x63b273db43151e76ull },
    { "deEsserOff/sweep/44100", 0xd06fb5297ce241ccull, 0xa672445b04439e11ull },
    { "compOff/sweep/44100", 0x822fa1273c656376ull, 0x40d27668e4107a19ull },
    { "enhancerOff/sweep/44100", 0x239bbb5ea9c3f84bull, 0xeba37c08b31675e9ull },
    { "limiterOff/sweep/44100", 0x14fb4f4417e930f5ull, 0x664747b13ad093ffull },
    { "everything/sweep/44100", 0x4f77c87c59fe41b0ull, 0xd3bc95a06569c4c9ull },
    { "everythingTape/sweep/44100", 0x28d0283f4af9c28full, 0x38aa1d552c4f27b2ull },
    { "noiseLight/sweep/44100", 0x797f6043ac078699ull, 0x0bbab75f409769e0ull },
    { "noiseStrong/sweep/44100", 0xb21367c3184d3443ull, 0x46a8a75b6a87a5c8ull },
    { "spectral/sweep/44100", 0x9cd41dea2b33b1aaull, 0x0b24e38978bfe6cbull },
    { "levelerOnly/sweep/44100", 0xa2d9db0329b7e4a4ull, 0x0cdf4c30ea2e8e83ull },
    { "gateSoftOnly/sweep/44100", 0x06df01c017eddb4eull, 0xb732f4fa2003ee0aull },
    { "eqBoosts/sweep/44100", 0x5d712b7312bc566bull, 0x756aeaa45faac9deull },
    { "defaults/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "allOff/silence/44100", 0x98cef42fb1668785ull, 0x0c9476397e268bc7ull },
    { "highPassOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "noiseOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "gateOff/silence/44100", 0x98cef42fb1668785ull, 0x0c9476397e268bc7ull },
    { "eqOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "deEsserOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "compOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "enhancerOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "limiterOff/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "everything/silence/44100", 0x98cef42fb1668785ull, 0x30c3209d41920e41ull },
    { "everythingTape/silence/44100", 0x98cef42fb1668785ull, 0xc25330a3daf1a497ull },
    { "noiseLight/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "noiseStrong/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "spectral/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "levelerOnly/silence/44100", 0x98cef42fb1668785ull, 0x0c9476397e268bc7ull },
    { "gateSoftOnly/silence/44100", 0x98cef42fb1668785ull, 0x588fce1df026c5f1ull },
    { "eqBoosts/silence/44100", 0x98cef42fb1668785ull, 0xbc47be146454d384ull },
    { "defaults/fullScale/44100", 0x845044a6a88f1ff2ull, 0x967bbb7ce766e98dull },
    { "allOff/fullScale/44100", 0xaea0b39e7f309d97ull, 0x2f53bc060b205672ull },
    { "highPassOff/fullScale/44100", 0xe13b4c54dd9572a1ull, 0x4b6c9e7d8c2b5e3eull },
    { "noiseOff/fullScale/44100", 0x0f4e4d88bd45cf73ull, 0x2c9bdc8a0b2462feull },
    { "gateOff/fullScale/44100", 0xad9484dd350736f2ull, 0x5a30c837942c4346ull },
    { "eqOff/fullScale/44100", 0xfb4fe6fabe592f3bull, 0x4f7903d73f574f8full },
    { "deEsserOff/fullScale/44100", 0x9ea479d81eb4e7bfull, 0x035c93a6f5303c07ull },
    { "compOff/fullScale/44100", 0x14e6e53908eee07dull, 0x7681aa0d86d592d9ull },
    { "enhancerOff/fullScale/44100", 0x7014cac9c6a943efull, 0xfd2abeebaff633d2ull },
    { "limiterOff/fullScale/44100", 0x92a0c30e4b994750ull, 0xdb73669bebb6b3eeull },
    { "everything/fullScale/44100", 0x25da9467d7ede533ull, 0x66a42be012d03dbcull },
    { "everythingTape/fullScale/44100", 0x15b167a0990008d4ull, 0x4c1e9f1f05f629f3ull },
    { "noiseLight/fullScale/44100", 0xa360124619b4e681ull, 0xce87b33d51ee524eull },
    { "noiseStrong/fullScale/44100", 0x6968802f09a4851eull, 0xe22b9d8f7422de46ull },
    { "spectral/fullScale/44100", 0x9ca9a5d5ae9f6a63ull, 0x7775be32a9343eeeull },
    { "levelerOnly/fullScale/44100", 0x6813eb5a9252b4f3ull, 0xa8132f9eacaf0f86ull },
    { "gateSoftOnly/fullScale/44100", 0x9f573ed98dfc33f5ull, 0xe17f85156b1da712ull },
    { "eqBoosts/fullScale/44100", 0xc5a1c8897cd256aaull, 0x0c09760c87946200ull },
};
// clang-format on

} // namespace

// Runs 2 rates × 4 signals × 18 settings = 144 cases. Each case is compared against its recorded
// pair, or its pair is printed.
TEST (ChainReference, ReproducesTheRecordedOutputBitForBit)
{
    // The variable only has to be set; its value is not read.
    const bool print = std::getenv ("TVP_PRINT_CHAIN_CHECKSUMS") != nullptr;
    const std::pair<const char*, Signal> signals[] = {
        { "speech", speech }, { "sweep", sweep }, { "silence", silence }, { "fullScale", fullScale }
    };

    // The loop order is rate, then signal, then setting, which matches the layout of expected.
    // Printed rows can therefore replace the table as they are.
    for (double rate : { 48000.0, 44100.0 })
        for (const auto& [signalName, makeSignal] : signals)
        {
            // Each signal is built once per rate and shared, read-only, by all settings.
            const auto input = makeSignal (rate);
            for (const auto& setting : settings())
            {
                // Every setting starts from the same base that everything() uses.
                ChainParams p = defaultParamsWithEq();
                setting.modify (p);
                // The key is "setting/signal/rate", with the rate as an integer, for example
                // "eqOff/sweep/44100".
                const std::string name = std::string (setting.name) + "/" + signalName + "/" + std::to_string ((int) rate);
                const Result r = run (p, input, rate);
                if (print)
                {
                    std::printf ("    { \"%s\", 0x%016llxull, 0x%016llxull },\n", name.c_str(),
                                 (unsigned long long) r.samples, (unsigned long long) r.meters);
                    // In print mode nothing is compared, so the test passes while it prints the
                    // new table.
                    continue;
                }
                const Expected* e = nullptr;
                // A linear search where the last match wins. Keys must be unique for the lookup to
                // be meaningful.
                for (const auto& candidate : expected)
                    if (name == candidate.name)
                        e = &candidate;
                // ASSERT stops the test at the first case that has no recorded row.
                ASSERT_NE (e, nullptr) << name << " has no recorded checksum";
                // Exact equality on the hashes, so a single differing bit in any output sample
                // fails.
                EXPECT_EQ (r.samples, e->samples) << name << ": output samples differ";
                EXPECT_EQ (r.meters, e->meters) << name << ": meters differ";
            }
        }
}
