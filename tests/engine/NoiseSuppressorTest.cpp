/*
 * Tests NoiseSuppressor's two engines and how they combine. A spectral path filters overlapping
 * FFT frames against a noise estimate; a neural path runs RNNoise on fixed frames, scales its
 * output by a per-frame target built from voice probability and mixes in a delayed dry signal.
 * update picks the settings from a level and engine table, and prepare fixes the FFT size and the
 * latency from the sample rate; at level 3 with RNNoise the spectral path runs on the neural
 * output. Expected results are built independently, from a fresh RNNoise state or a direct
 * double-precision DFT, and the tests read the suppressor's public fields to check gains,
 * estimates and frame positions. The last test counts heap use across processing, resets and
 * switches.
 */
#include "engine/dsp/NoiseSuppressor.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <rnnoise.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

using namespace tvp;
using tvp::test::ScopedAllocationCount;

namespace
{

// Samples per neural frame; the latencies below (1440 = 3 × 480) are whole multiples of it.
constexpr int frame = neuralFrameSize;

// Turns a base-10 exponent into an amplitude: db(-0.7) ≈ 0.2 (-14 dB), db(-1.3) ≈ 0.05 (-26 dB),
// db(-1.5) gives -30 dB and db(-2.1) gives -42 dB.
float db (double exponent) { return static_cast<float> (std::pow (10.0, exponent)); }

std::vector<float> run (NoiseSuppressor& s, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = s.processSample (in[i]);
    return out;
}

// The sum of squares is accumulated in double, so long runs of float samples lose little
// precision.
double energy (const float* x, int n)
{
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += static_cast<double> (x[i]) * x[i];
    return e;
}

// RMS over the half-open range [from, to); the range must not be empty.
double rms (const std::vector<float>& x, int from, int to)
{
    return std::sqrt (energy (x.data() + from, to - from) / (to - from));
}

// What a fresh RNNoise state makes of the signal, frame by frame: the denoised stream
// back in the -1 … 1 scale and each frame's voice probability.
struct RnnoiseReference
{
    std::vector<float> denoised;
    std::vector<float> probability;
};

// The signal is clamped to -1…1 and scaled by 32767 into the 16-bit range RNNoise works in. Only
// whole frames are processed, so a trailing partial frame is dropped and the outputs can be
// shorter than the input.
RnnoiseReference rnnoiseReference (const std::vector<float>& x)
{
    RnnoiseReference ref;
    DenoiseState* st = rnnoise_create (nullptr);
    float in[frame], out[frame];
    for (std::size_t start = 0; start + frame <= x.size(); start += frame)
    {
        for (int i = 0; i < frame; ++i)
            in[i] = std::clamp (x[start + i], -1.0f, 1.0f) * 32767.0f;
        ref.probability.push_back (rnnoise_process_frame (st, out, in));
        for (int i = 0; i < frame; ++i)
            ref.denoised.push_back (out[i] / 32767.0f);
    }
    rnnoise_destroy (st);
    return ref;
}

// The level and engine are applied first and the rate second, the same order the suppressor's
// users follow.
NoiseSuppressor prepared (double rate, int level, int engine)
{
    NoiseSuppressor s;
    s.update ({ level, engine });
    s.prepare (rate);
    return s;
}

// Plain double-precision DFT power of the windowed frame, independent of Fft.
std::vector<double> windowedPower (const float* x, const std::vector<float>& window)
{
    // Bins 0 … n/2 are computed by direct summation; this is O(n²) but runs on single frames only.
    // The window is applied in float before the double sum.
    const int n = static_cast<int> (window.size());
    std::vector<double> power (n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double> (x[i] * window[i]) * std::polar (1.0, -2.0 * M_PI * k * i / n);
        power[k] = std::norm (sum);
    }
    return power;
}

} // namespace

//==============================================================================
TEST (NeuralFrameTarget, HoldsNineteenFramesAfterVoiceThenFalls)
{
    const float pause = 0.03f;
    // Runs of (value, count).
    using Runs = std::vector<std::pair<float, int>>;
    // neuralFrameTarget maps one frame's voice probability to a target gain, with hold carrying
    // state between calls. A probability above 0.7 gives 1 for that frame and the next 19, after
    // which the target drops to the pause value; 0.7 itself does not count. In the third case,
    // 0.71 at frame 11 re-arms the hold, so frames 0 to 30 stay at 1 (31 in all). In the last
    // case, a voiced frame after the fall returns the target to 1 at once.
    auto expand = [] (const Runs& runs) {
        std::vector<float> v;
        for (const auto& [value, count] : runs)
            v.insert (v.end(), count, value);
        return v;
    };
    struct Case
    {
        const char* name;
        Runs probabilities, targets;
    };
    const std::vector<Case> cases = {
        { "no voice", { { 0.1f, 1 }, { 0.5f, 1 }, { 0.7f, 1 } }, { { pause, 3 } } },
        { "one voiced frame", { { 0.9f, 1 }, { 0.1f, 21 } }, { { 1.0f, 20 }, { pause, 2 } } },
        { "voice re-arms the hold", { { 0.9f, 1 }, { 0.2f, 10 }, { 0.71f, 1 }, { 0.2f, 20 } }, { { 1.0f, 31 }, { pause, 1 } } },
        { "voice after the fall", { { 0.9f, 1 }, { 0.0f, 20 }, { 0.8f, 1 }, { 0.0f, 1 } }, { { 1.0f, 20 }, { pause, 1 }, { 1.0f, 2 } } },
    };
    for (const auto& c : cases)
    {
        const auto probabilities = expand (c.probabilities);
        const auto targets = expand (c.targets);
        ASSERT_EQ (probabilities.size(), targets.size()) << c.name;
        // hold starts at zero, as in a freshly reset path.
        int hold = 0;
        for (std::size_t i = 0; i < probabilities.size(); ++i)
            EXPECT_EQ (neuralFrameTarget (probabilities[i], hold, pause), targets[i]) << c.name << " frame " << i;
    }
}

//==============================================================================
TEST (NoiseSuppressor, LevelSettingsAndLatencyFollowLevelEngineAndRate)
{
    struct Case
    {
        double rate;
        int level, engine;
        float dry, pause, floor, over;
        int latency;
    };
    // Level 0 disables both paths with zero latency. RNNoise runs only at 48 kHz, where 48000.9
    // and 47999.1 still count and 48001 does not; it gives 1440 samples of latency, or 1440 + 512
    // with the spectral stage at level 3. Otherwise the latency is the FFT size: 256 at 16 kHz,
    // 512 at 44.1 and 48 kHz, 1024 at 96 kHz and 2048 at 192 kHz. Level 3 with RNNoise takes the
    // level-2 floor and over-subtraction instead of its own.
    const std::vector<Case> cases = {
        { 48000, 0, 1, 0, 1, 1, 1.0f, 0 },
        { 44100, 0, 0, 0, 1, 1, 1.0f, 0 },
        { 48000, 1, 1, db (-0.7), 1, db (-0.7), 1.5f, 1440 },
        { 48000, 2, 1, 0, db (-1.5), db (-1.3), 2.2f, 1440 },
        { 48000, 3, 1, 0, 0, db (-1.3), 2.2f, 1952 }, // spectral stage behind RNNoise runs gentler
        { 48000, 3, 0, 0, 0, db (-2.1), 3.0f, 512 },
        { 44100, 3, 1, 0, 0, db (-2.1), 3.0f, 512 }, // no RNNoise off 48 kHz
        { 44100, 2, 1, 0, db (-1.5), db (-1.3), 2.2f, 512 },
        { 48000, 2, 0, 0, db (-1.5), db (-1.3), 2.2f, 512 },
        { 48000.9, 2, 1, 0, db (-1.5), db (-1.3), 2.2f, 1440 },
        { 47999.1, 3, 1, 0, 0, db (-1.3), 2.2f, 1952 },
        { 48001, 2, 1, 0, db (-1.5), db (-1.3), 2.2f, 512 },
        { 96000, 2, 1, 0, db (-1.5), db (-1.3), 2.2f, 1024 },
        { 16000, 1, 0, db (-0.7), 1, db (-0.7), 1.5f, 256 },
        { 192000, 2, 0, 0, db (-1.5), db (-1.3), 2.2f, 2048 },
    };
    for (const auto& c : cases)
    {
        const auto s = prepared (c.rate, c.level, c.engine);
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " level " << c.level << " engine " << c.engine);
        EXPECT_FLOAT_EQ (s.dryGain, c.dry);
        EXPECT_FLOAT_EQ (s.pauseGain, c.pause);
        EXPECT_FLOAT_EQ (s.gainFloor, c.floor);
        EXPECT_FLOAT_EQ (s.overSubtraction, c.over);
        EXPECT_EQ (s.getLatencySamples(), c.latency);
        // Spectral frames overlap by half, and the bins cover DC through Nyquist.
        EXPECT_EQ (s.hop * 2, s.fftSize);
        EXPECT_EQ (s.bins, s.fftSize / 2 + 1);
        EXPECT_EQ (s.frameGain, c.pause) << "a reset starts the neural path at the pause gain";
    }
}

TEST (NoiseSuppressor, LevelOutsideTheTableKeepsTheSpectralPair)
{
    auto s = prepared (48000, 2, 0);
    // Level 7 is not in the table: the dry and pause gains become 0 and 1, while the floor and the
    // over-subtraction stay as level 2 set them.
    s.update ({ 7, 0 });
    EXPECT_EQ (s.dryGain, 0.0f);
    EXPECT_EQ (s.pauseGain, 1.0f);
    EXPECT_FLOAT_EQ (s.gainFloor, db (-1.3));
    EXPECT_FLOAT_EQ (s.overSubtraction, 2.2f);
}

TEST (NoiseSuppressor, EngineSwitchRecomputesSettingsAndResetsOnlyOnChange)
{
    // After 700 samples one full frame has been consumed, which leaves nnPos at 700 - frame. An
    // identical update must keep that value, while changing the engine resets the neural position
    // and the spectral fill count and recomputes the level-3 settings for the spectral engine
    // alone.
    auto s = prepared (48000, 3, 1);
    const auto x = test::whiteNoise (700, 0.1f, 3);
    run (s, x);
    ASSERT_NE (s.nnPos, 0);

    s.update ({ 3, 1 }); // unchanged: no reset
    EXPECT_EQ (s.nnPos, 700 - frame);

    s.update ({ 3, 0 });
    EXPECT_EQ (s.nnPos, 0);
    EXPECT_EQ (s.fillCount, 0);
    EXPECT_FLOAT_EQ (s.gainFloor, db (-2.1));
    EXPECT_EQ (s.getLatencySamples(), 512);
}

TEST (NoiseSuppressor, LevelZeroPassesEverySampleUnchanged)
{
    // The input includes values beyond ±1 and a tiny value; level 0 must return each one exactly,
    // with no clamp and no delay.
    const std::vector<float> x = { 0.5f, -1.5f, 3.0f, 1e-30f, -0.25f, 0.0f, 1.0f };
    for (const double rate : { 48000.0, 44100.0 })
        for (const int engine : { 0, 1 })
        {
            auto s = prepared (rate, 0, engine);
            EXPECT_EQ (run (s, x), x) << rate << " engine " << engine;
            EXPECT_EQ (s.getLatencySamples(), 0);
        }
}

//==============================================================================
TEST (NoiseSuppressorSpectral, UnitGainsReconstructTheInputDelayedByN)
{
    struct Case
    {
        double rate;
        int engine;
        int n;
    };
    const std::vector<Case> cases = { { 48000, 0, 512 }, { 44100, 1, 512 }, { 96000, 0, 1024 }, { 16000, 0, 256 } };
    for (const auto& c : cases)
    {
        auto s = prepared (c.rate, 2, c.engine);
        // The 77 extra samples leave a partial last hop. The chain must rebuild the input fftSize
        // samples late, within 2e-6. At 44.1 kHz RNNoise is not used, so engine 1 there still
        // gives the plain spectral path.
        s.gainFloor = 1.0f; // every spectral gain becomes exactly 1
        ASSERT_EQ (s.fftSize, c.n);
        ASSERT_EQ (s.getLatencySamples(), c.n);

        auto x = test::whiteNoise (6 * c.n + 77, 0.2f, 11);
        const auto tone = test::sine (997.0, c.rate, static_cast<int> (x.size()), 0.5f);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += tone[i];
        const auto y = run (s, x);

        double worst = 0.0;
        for (std::size_t t = 0; t < y.size(); ++t)
        {
            const float expected = t >= static_cast<std::size_t> (c.n) ? x[t - c.n] : 0.0f;
            worst = std::max (worst, static_cast<double> (std::fabs (y[t] - expected)));
        }
        EXPECT_LT (worst, 2e-6) << "rate " << c.rate;
    }
}

TEST (NoiseSuppressorSpectral, StationaryToneIsTakenForNoise)
{
    // 1031.25 Hz sits exactly on bin 11 of a 512-point FFT at 48 kHz. Without a profile
    // the first (half-empty) frame seeds the estimate low; it then rises by 1.5 dB per
    // second until it meets the tone's power, while the gain stays at the floor.
    auto s = prepared (48000, 2, 0);
    const int k = 11, second = 48000;
    const auto x = test::sine (1031.25, 48000.0, 10 * second, 0.1f);
    const auto y = run (s, x);

    // After ten seconds the estimate at the tone's bin meets the bin's smoothed power within 5 %,
    // and the bin and its neighbours sit at the floor db(-1.3), that is -26 dB.
    EXPECT_NEAR (s.noiseEstimate[k] / s.smoothedPower[k], 1.0f, 0.05f);
    for (int bin = k - 1; bin <= k + 1; ++bin)
        EXPECT_NEAR (s.gains[bin], s.gainFloor, 1e-3f) << "bin " << bin;
    // Seconds 1, 5 and 9 are each measured against the first second of input, and all must sit at
    // -26 ± 1 dB.
    for (int from = 1; from < 10; from += 4)
    {
        const double level = 20.0 * std::log10 (rms (y, from * second, (from + 1) * second) / rms (x, 0, second));
        EXPECT_NEAR (level, -26.0, 1.0) << "second " << from;
    }
    EXPECT_NEAR (s.reductionDb, -26.0f, 1.0f);
}

TEST (NoiseSuppressorSpectral, LearnedRoomNoiseLetsSpeechThroughFromTheStart)
{
    // A steady tone far above the room noise starts right after prepare. Without a
    // profile the first frame takes it for noise; with one it passes.
    const double rate = 48000;
    const auto room = test::whiteNoise (48000, 0.003f, 5);
    auto x = test::whiteNoise (24000, 0.003f, 6);
    const auto tone = test::sine (1031.25, rate, 24000, 0.3f);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += tone[i];

    struct Case
    {
        bool learn;
        double minDb, maxDb;
    };
    // With the learned room profile the tone must pass within -1 to +0.5 dB; without it, the first
    // frame seeds the estimate with the tone and the tone is cut by 15 to 40 dB.
    for (const Case c : { Case { true, -1.0, 0.5 }, Case { false, -40.0, -15.0 } })
    {
        auto s = prepared (rate, 2, 0);
        if (c.learn)
            s.learnNoiseProfile (room.data(), static_cast<int> (room.size()));
        const auto y = run (s, x);
        // 100 ms from the first complete output frame on.
        const int from = s.fftSize + s.hop, to = from + 4800;
        // The output is compared with the input fftSize samples earlier, matching the spectral
        // latency.
        const double level = 20.0 * std::log10 (rms (y, from, to) / rms (x, from - s.fftSize, to - s.fftSize));
        EXPECT_GT (level, c.minDb) << "learned " << c.learn;
        EXPECT_LT (level, c.maxDb) << "learned " << c.learn;
    }
}

TEST (NoiseSuppressorSpectral, LearnedProfileSuppressesTheRoomNoise)
{
    // At 44.1 kHz engine 1 falls back to the spectral path. The profile is learned from one noise
    // seed and the test runs another of the same level; the first 4096 samples are skipped.
    auto s = prepared (44100, 2, 1);
    const auto room = test::whiteNoise (44100, 0.01f, 21);
    s.learnNoiseProfile (room.data(), static_cast<int> (room.size()));
    const auto x = test::whiteNoise (44100, 0.01f, 22);
    const auto y = run (s, x);
    const double level = 20.0 * std::log10 (rms (y, 4096, 44100) / rms (x, 4096, 44100));
    EXPECT_LT (level, -18.0);
    EXPECT_GT (level, -27.0); // never below the -26 dB floor by more than the smoothing's share
}

//==============================================================================
TEST (NoiseSuppressorProfile, LearningNeedsAtLeastOneFrameAndAveragesFrames)
{
    const auto x = test::whiteNoise (2048, 0.1f, 9);
    struct Case
    {
        int count;
        int frames; // 0: nothing learned
    };
    // Frames are 512 samples with a hop of 256, so count samples hold 1 + (count - 512) / 256
    // whole frames: 511 gives none, 767 gives 1, 768 gives 2 and 1024 gives 3. The learned
    // estimate must be the mean windowed power per bin, floored at 1e-12, and it also seeds
    // smoothedPower. When nothing is learned, the 257 bins keep their 1e-9 default.
    for (const Case c : { Case { 511, 0 }, Case { 512, 1 }, Case { 767, 1 }, Case { 768, 2 }, Case { 1024, 3 } })
    {
        auto s = prepared (48000, 2, 0);
        s.learnNoiseProfile (x.data(), c.count);
        SCOPED_TRACE (testing::Message() << "count " << c.count);
        if (c.frames == 0)
        {
            EXPECT_FALSE (s.noiseValid);
            EXPECT_EQ (s.noiseEstimate, std::vector<float> (257, 1e-9f));
            continue;
        }
        EXPECT_TRUE (s.noiseValid);
        std::vector<double> average (257, 0.0);
        for (int f = 0; f < c.frames; ++f)
        {
            const auto p = windowedPower (x.data() + f * 256, s.window);
            for (int k = 0; k < 257; ++k)
                average[k] += p[k] / c.frames;
        }
        for (int k = 0; k < 257; ++k)
        {
            const double expected = std::max (average[k], 1e-12);
            EXPECT_NEAR (s.noiseEstimate[k], expected, 1e-4 * expected + 1e-5) << "bin " << k;
            EXPECT_EQ (s.smoothedPower[k], s.noiseEstimate[k]);
        }
    }

    auto s = prepared (48000, 2, 0);
    // A null pointer learns nothing, even with a large count.
    s.learnNoiseProfile (nullptr, 4096);
    EXPECT_FALSE (s.noiseValid);
}

TEST (NoiseSuppressorProfile, SetNoiseProfileTakesOnlyTheMatchingBinCount)
{
    struct Case
    {
        double rate;
        int count;
        bool nullPointer;
        bool taken;
    };
    // Only a profile with exactly bins entries is taken, 257 at 48 kHz and 513 at 96 kHz, and a
    // null pointer is refused. Every fifth entry is zero, which shows that accepted values are
    // floored at 1e-12.
    const std::vector<Case> cases = {
        { 48000, 257, false, true },  { 48000, 513, false, false }, { 48000, 256, false, false },
        { 48000, 257, true, false },  { 96000, 513, false, true },  { 96000, 257, false, false },
    };
    for (const auto& c : cases)
    {
        auto s = prepared (c.rate, 2, 1);
        std::vector<float> profile (c.count);
        for (int k = 0; k < c.count; ++k)
            profile[k] = k % 5 == 0 ? 0.0f : 0.001f * k;
        s.setNoiseProfile (c.nullPointer ? nullptr : profile.data(), c.count);
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " count " << c.count);
        EXPECT_EQ (s.noiseValid, c.taken);
        if (! c.taken)
        {
            EXPECT_EQ (s.noiseEstimate, std::vector<float> (s.bins, 1e-9f));
            continue;
        }
        for (int k = 0; k < c.count; ++k)
        {
            EXPECT_EQ (s.noiseEstimate[k], std::max (profile[k], 1e-12f));
            EXPECT_EQ (s.smoothedPower[k], s.noiseEstimate[k]);
        }
    }
}

TEST (NoiseSuppressorProfile, EmptyProfileClearsTheEstimateAWrongCountKeepsIt)
{
    const auto x = test::sine (48000, 1031.25, 48000, 0.1f);
    auto fresh = prepared (48000, 2, 0);
    const auto expected = run (fresh, x);

    struct Case
    {
        const float* pointer;
        int count;
        bool cleared;
    };
    const std::vector<float> other (300, 0.5f);
    // A count of 0 clears the estimate back to the 1e-9 default whatever the pointer. A nonzero
    // count that does not match the bins keeps the earlier profile. A cleared suppressor must then
    // produce output identical to one that never had a profile.
    for (const Case c : { Case { other.data(), 0, true }, Case { nullptr, 0, true }, Case { other.data(), 256, false },
                          Case { other.data(), 300, false } })
    {
        auto s = prepared (48000, 2, 0);
        const std::vector<float> profile (257, 0.02f);
        s.setNoiseProfile (profile.data(), 257);
        s.setNoiseProfile (c.pointer, c.count);
        SCOPED_TRACE (testing::Message() << "count " << c.count);

        EXPECT_EQ (s.noiseValid, ! c.cleared);
        EXPECT_EQ (s.noiseEstimate, c.cleared ? std::vector<float> (257, 1e-9f) : profile);
        if (c.cleared)
        {
            EXPECT_EQ (run (s, x), expected) << "runs like a suppressor that never had a profile";
        }
    }
}

TEST (NoiseSuppressorProfile, LevelAndEngineChangesKeepTheEstimatePrepareDropsIt)
{
    auto s = prepared (48000, 2, 1);
    const std::vector<float> profile (257, 0.02f);
    s.setNoiseProfile (profile.data(), 257);

    // Changing level and engine through update keeps a set profile; only prepare drops it.
    s.update ({ 3, 1 });
    s.update ({ 3, 0 });
    s.update ({ 1, 0 });
    EXPECT_TRUE (s.noiseValid);
    EXPECT_EQ (s.noiseEstimate, profile);

    s.prepare (48000);
    EXPECT_FALSE (s.noiseValid);
    EXPECT_EQ (s.noiseEstimate, std::vector<float> (257, 1e-9f));
}

//==============================================================================
// The neural path against a fresh RNNoise state fed the same frames.
TEST (NoiseSuppressorNeural, LevelOneMixesDryAtMinus14DbAlignedWithRnnoiseOutput)
{
    const auto x = test::speechLikeSignal (48000, 1.5, 0.9, 0.5f, 0.01f);
    const int n = static_cast<int> (x.size());

    // A reset part-way must bring RNNoise back to its freshly created condition.
    for (const int resetAt : { -1, 12345 })
    {
        auto s = prepared (48000, 1, 1);
        std::vector<float> y (n);
        for (int t = 0; t < n; ++t)
        {
            if (t == resetAt)
                s.reset();
            y[t] = s.processSample (x[t]);
        }
        const int start = std::max (resetAt, 0);
        const std::vector<float> tail (x.begin() + start, x.end());
        const auto ref = rnnoiseReference (tail);

        double worst = 0.0;
        for (int t = 0; t < n - start; ++t)
        {
            const float dry = t >= 3 * frame ? tail[t - 3 * frame] : 0.0f;
            // RNNoise's output for a frame is ready once that frame is complete, so it comes out
            // one frame later; the reference holds only whole frames, hence the size bound.
            const float wet = t >= frame && t - frame < static_cast<int> (ref.denoised.size()) ? ref.denoised[t - frame] : 0.0f;
            worst = std::max (worst, static_cast<double> (std::fabs (y[start + t] - (dry * db (-0.7) + wet))));
        }
        EXPECT_LT (worst, 1e-6) << "reset at " << resetAt;
        EXPECT_EQ (s.getLatencySamples(), 1440);
    }
}

// The delay the dry path and the latency rest on is what the linked library really does:
// its output correlates best with the input neuralModelDelayFrames frames earlier.
TEST (NoiseSuppressorNeural, ModelDelayIsTheLinkedLibrarys)
{
    const auto x = test::speechLikeSignal (48000, 3.0, 3.0, 0.5f, 0.005f);
    const auto ref = rnnoiseReference (x);
    ASSERT_GT (test::rms (ref.denoised), 0.01) << "the voice must pass";
    // The lag of best correlation must be exactly neuralModelDelayFrames whole frames.
    EXPECT_EQ (test::bestLag (x, ref.denoised, 2000, 48000), neuralModelDelayFrames * frame);
}

TEST (NoiseSuppressorNeural, HoldsFullGainNineteenFramesAfterVoiceThenFalls)
{
    // 0.9 s of syllables, then only room noise. Per frame, the gain that the path applied
    // is recovered from its output and RNNoise's own.
    const auto x = test::speechLikeSignal (48000, 2.0, 0.9, 0.5f, 0.01f);
    const auto ref = rnnoiseReference (x);
    const int frames = static_cast<int> (ref.probability.size());
    int lastVoiced = -1;
    for (int f = 0; f < frames; ++f)
        if (ref.probability[f] > 0.7f)
            lastVoiced = f;
    ASSERT_GT (lastVoiced, 10) << "the test signal must read as voice";
    // At least 25 frames of pause after the last voiced frame are needed to see the hold end.
    ASSERT_LT (lastVoiced + 25, frames);

    struct Case
    {
        int level;
        float pauseGain;
    };
    for (const Case c : { Case { 1, 1.0f }, Case { 2, db (-1.5) }, Case { 3, 0.0f } })
    {
        auto s = prepared (48000, c.level, 1);
        const float dryGain = s.dryGain;
        // The output frame mixes in the dry frame from two frames back, so the last two input
        // frames are kept here.
        std::vector<float> previous (frame, 0.0f), older (frame, 0.0f); // one and two frames back
        for (int f = 0; f < frames; ++f)
        {
            for (int i = 0; i < frame; ++i)
                s.processSample (x[f * frame + i]);
            // The values must match exactly, because the path feeds RNNoise the same scaled frames
            // as the reference.
            ASSERT_EQ (s.voiceProbability, ref.probability[f]);
            // Frames 1 to 19 after the voice keep gain 1, and frame 21 sits at the pause gain.
            // Frame 20 ramps sample by sample and reaches the pause gain at its last sample; at
            // level 3, for example, sample i has gain 1 - (i+1)/frame.
            if (f > lastVoiced && f <= lastVoiced + 21)
            {
                const int after = f - lastVoiced;
                const float end = after < 20 ? 1.0f : c.pauseGain;
                for (int i = 0; i < frame; ++i)
                {
                    // Frame 20 after the voice ramps linearly from 1 to the pause gain.
                    const float gain = after == 20 ? 1.0f + (i + 1) * (c.pauseGain - 1.0f) / frame : end;
                    const float source = older[i] * dryGain + ref.denoised[f * frame + i];
                    ASSERT_NEAR (s.nnOutput[i], source * gain, 1e-5f * std::fabs (source) + 1e-12f)
                        << "level " << c.level << ", frame " << after << " after voice, sample " << i;
                }
                EXPECT_EQ (s.frameGain, end);
            }
            older = previous;
            std::copy (x.begin() + f * frame, x.begin() + (f + 1) * frame, previous.begin());
        }
    }
}

TEST (NoiseSuppressorNeural, ReductionIsMeasuredAgainstTheDryFrameTheOutputCameFrom)
{
    // The output frame is built from the dry frame two frames back (RNNoise's own lag),
    // so that frame is the reference; measuring against a newer frame gives nonsense
    // when the level changes between frames.
    const auto loud = test::whiteNoise (frame, 0.3f, 1);
    const std::vector<float> silent (frame, 0.0f);
    const auto steady = test::whiteNoise (frame, 0.05f, 2);
    struct Case
    {
        std::string name;
        std::vector<std::vector<float>> frames;
    };
    const std::vector<Case> cases = {
        { "loud then silent", { loud, silent, silent } },
        { "silent then loud", { silent, loud, loud } },
        { "steady", { steady, steady, steady, steady } },
    };
    for (const auto& c : cases)
    {
        auto s = prepared (48000, 1, 1);
        for (const auto& f : c.frames)
            for (float v : f)
                s.processSample (v);
        // With the last frame fed, nnOutput was built from the dry frame two before it, that is
        // the third from last.
        const auto& reference = c.frames[c.frames.size() - 3];
        const double dry = energy (reference.data(), frame);
        const double out = energy (s.nnOutput.data(), frame);
        // The energy ratio is floored at 1e-12 (-120 dB); with no dry energy the expected
        // reduction is 0.
        const float expected = dry > 1e-12 ? static_cast<float> (10.0 * std::log10 (std::max (out / dry, 1e-12))) : 0.0f;
        EXPECT_NEAR (s.reductionDb, expected, 1e-4f) << c.name;
        if (c.name == "loud then silent")
        {
            EXPECT_LT (s.reductionDb, -1.0f) << "the silent frame is not the reference";
        }
        if (c.name == "silent then loud")
        {
            EXPECT_EQ (s.reductionDb, 0.0f) << "no dry energy behind this output";
        }
    }
}

TEST (NoiseSuppressorNeural, LevelThreeRunsTheSpectralFilterOnTheNeuralOutput)
{
    // With unit spectral gains the result is the neural output delayed by N more.
    auto s = prepared (48000, 3, 1);
    s.gainFloor = 1.0f;
    ASSERT_EQ (s.getLatencySamples(), 1440 + 512);
    const auto x = test::speechLikeSignal (48000, 1.0, 1.0, 0.5f, 0.01f);
    std::vector<float> neural, y;
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        // nnOutput is captured at each frame boundary before the next sample goes in, which
        // records the neural stream as the spectral stage receives it.
        if (t % frame == 0)
            neural.insert (neural.end(), s.nnOutput.begin(), s.nnOutput.end());
        y.push_back (s.processSample (x[t]));
    }
    double worst = 0.0, neuralEnergy = 0.0;
    // The first 512 samples are skipped because they only fill the spectral stage.
    for (std::size_t t = 512; t < y.size(); ++t)
    {
        worst = std::max (worst, static_cast<double> (std::fabs (y[t] - neural[t - 512])));
        neuralEnergy += neural[t - 512] * neural[t - 512];
    }
    EXPECT_GT (neuralEnergy, 1.0) << "voice must get through the neural stage";
    EXPECT_LT (worst, 2e-6);
}

TEST (NoiseSuppressorNeural, NanInputActsAsSilenceAndDoesNotPoisonRnnoise)
{
    auto clean = test::speechLikeSignal (48000, 0.5, 0.5, 0.5f, 0.01f);
    auto dirty = clean;
    // One frame of NaNs at samples 1000–1479 is set against the same frame zeroed in the clean
    // copy.
    for (int i = 1000; i < 1000 + frame; ++i)
    {
        clean[i] = 0.0f;
        dirty[i] = std::numeric_limits<float>::quiet_NaN();
    }
    auto a = prepared (48000, 2, 1);
    auto b = prepared (48000, 2, 1);
    const auto ya = run (a, clean);
    const auto yb = run (b, dirty);
    for (std::size_t t = 0; t < ya.size(); ++t)
    {
        ASSERT_TRUE (std::isfinite (yb[t])) << t;
        // Output frames whose dry reference held the NaNs need only be finite.
        const bool dryWasNan = t >= (1000 / frame + 3) * frame && t < ((1000 + frame - 1) / frame + 4) * frame;
        if (! dryWasNan)
        {
            ASSERT_EQ (ya[t], yb[t]) << t;
        }
    }
}

//==============================================================================
TEST (NoiseSuppressorRealTime, ProcessResetAndSwitchesAllocateNothing)
{
    // The counter must see RNNoise's own heap use for the check below to mean anything.
    if (test::countsCAllocations())
    {
        ScopedAllocationCount count;
        NoiseSuppressor s;
        s.prepare (48000);
        EXPECT_GE (count.allocations(), 1);
        const long beforeRnnoise = count.allocations();
        rnnoise_destroy (rnnoise_create (nullptr));
        EXPECT_GE (count.allocations() - beforeRnnoise, 1);
    }

    struct Switch
    {
        int level, engine;
    };
    // The switches visit every level, both engines and level 0, and return to level 3 with
    // RNNoise; each change resets the suppressor mid-signal.
    const std::vector<Switch> switches = { { 2, 1 }, { 3, 1 }, { 3, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 2, 0 }, { 3, 1 } };
    for (const double rate : { 48000.0, 44100.0 })
    {
        auto s = prepared (rate, 2, 1);
        const auto x = test::speechLikeSignal (rate, 4.0, 3.0, 0.5f, 0.01f);
        const std::vector<float> profile (s.bins, 1e-4f);
        // The signal is split into one equal chunk per switch, and the profile is set before the
        // fifth chunk.
        const int chunk = static_cast<int> (x.size() / switches.size());
        // The summed outputs make use of every processed sample and must stay finite.
        float sink = 0.0f;
        long allocations = -1, deallocations = -1;
        {
            ScopedAllocationCount count;
            for (std::size_t i = 0; i < switches.size(); ++i)
            {
                // A level or engine change resets the suppressor.
                s.update ({ switches[i].level, switches[i].engine });
                if (i == 4)
                    s.setNoiseProfile (profile.data(), static_cast<int> (profile.size()));
                for (int t = 0; t < chunk; ++t)
                    sink += s.processSample (x[i * chunk + t]);
            }
            s.reset();
            allocations = count.allocations();
            deallocations = count.deallocations();
        }
        EXPECT_TRUE (std::isfinite (sink));
        EXPECT_EQ (allocations, 0) << "rate " << rate;
        EXPECT_EQ (deallocations, 0) << "rate " << rate;
    }
}
