#include "engine/dsp/DriftFifo.h"
#include "tests/engine/PacedCable.h"
#include "tests/engine/ReserveReplay.h"
#include "tests/engine/TestSignals.h"
#include "tests/support/DeliveryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace tvp;

namespace
{
// Pushes a ramp: sample k has the value k + 1. The cubic reproduces a ramp, so an
// output value tells the read position (value = position + 1 + phase) and 0 is
// silence.
struct Ramp
{
    std::uint64_t next = 0;
    std::vector<float> block;

    void push (DriftFifo& fifo, int n, double now = 0.0)
    {
        block.resize ((size_t) std::max (n, 1));
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = (float) (next + (std::uint64_t) i + 1);
        fifo.push (block.data(), n, now);
        next += (std::uint64_t) std::max (n, 0);
    }
};

std::vector<float> pullBlock (DriftFifo& fifo, int n, double now = 0.0)
{
    std::vector<float> out ((size_t) n, -1.0f);
    fifo.pull (out.data(), n, now);
    return out;
}

bool isSilent (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}
} // namespace

// A new FIFO plays silence until the fill reaches its start reserve: the configured
// one, or the two blocks and the guard (2 ms) when they are more. It then plays from the
// oldest sample the reserve holds; what arrived beyond it is trimmed.
TEST (DriftFifo, PrimesUntilTheStartReserveIsThere)
{
    struct Case
    {
        double producerRate, consumerRate, start;
        int pushSize, pullSize;
        int firstFlowingPull; // 1-based, one push before every pull
        float firstValue;
    };
    const Case cases[] = {
        { 48000.0, 48000.0, 960.0, 64, 64, 15, 1.0f },      // 960 = 15 pushes exactly
        { 44100.0, 48000.0, 144.0, 441, 480, 3, 354.0f },   // 441 + 441 + 88.2: 1323 in, 970 kept
        { 48000.0, 44100.0, 96.0, 32, 100, 8, 21.0f },      // 32 + 108.8 + 96: 256 in, 236 kept
        { 48000.0, 48000.0, 64.0, 256, 256, 3, 161.0f },    // 512 + 96: 768 in, 608 kept
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.producerRate << " -> " << c.consumerRate << ", start " << c.start);
        DriftFifo fifo;
        fifo.configure (c.producerRate, c.consumerRate, c.start);
        Ramp ramp;
        const double ratio = c.producerRate / c.consumerRate;

        for (int pull = 1; pull < c.firstFlowingPull; ++pull)
        {
            ramp.push (fifo, c.pushSize);
            ASSERT_TRUE (isSilent (pullBlock (fifo, c.pullSize))) << "pull " << pull;
        }
        ramp.push (fifo, c.pushSize);
        const auto out = pullBlock (fifo, c.pullSize);
        EXPECT_EQ (out[0], c.firstValue);
        // no correction before the drift is known: the nominal ratio exactly
        for (int i = 1; i < c.pullSize; ++i)
            ASSERT_NEAR (out[(size_t) i] - out[(size_t) i - 1], ratio, 1.0e-3) << "sample " << i;
        EXPECT_EQ (fifo.getUnderruns(), 0);
    }
}

// A backlog above 4 × need + 4096 (an output that stalled) is cut back to the
// reserve; a smaller one is played through.
TEST (DriftFifo, DropsTheOldestSamplesOfALargeBacklog)
{
    struct Case
    {
        int fill; // at the second pull, whose need is 500 + 400 + 96 = 996
        bool dropped;
    };
    for (const auto c : { Case { 7000, false }, Case { 8080, false }, Case { 8081, true }, Case { 20000, true } })
    {
        SCOPED_TRACE (c.fill);
        DriftFifo fifo;
        fifo.configure (48000.0, 48000.0, 100.0);
        Ramp ramp;
        ramp.push (fifo, 500);
        ramp.push (fifo, 500);
        auto out = pullBlock (fifo, 400);
        ASSERT_EQ (out[0], 5.0f);     // trimmed to 996
        ASSERT_EQ (out[399], 404.0f); // one step per sample

        // 596 are left; the rest arrives while the reader is away, last block 500
        for (int left = c.fill - 596 - 500; left > 0; left -= 500)
            ramp.push (fifo, std::min (left, 500));
        ramp.push (fifo, 500);
        const auto written = (float) ramp.next;
        ASSERT_EQ (written, 404.0f + (float) c.fill);

        out = pullBlock (fifo, 400);
        EXPECT_EQ (out[0], c.dropped ? written - 996.0f + 1.0f : 405.0f);
        EXPECT_EQ (fifo.getUnderruns(), 0);
    }
}

// At most 65,535 samples are stored; a push that does not fit keeps what fits,
// counts one overflow and still reports its full length as the last block.
TEST (DriftFifo, FullRingCutsThePushShort)
{
    struct Case
    {
        int stored, pushed;
        std::uint64_t expectedWritten;
        int expectedOverflows;
    };
    for (const auto c : { Case { 65400, 300, 65535, 1 }, Case { 65235, 300, 65535, 0 }, Case { 65535, 1, 65535, 1 },
                          Case { 60000, 300, 60300, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.stored << " + " << c.pushed);
        DriftFifo fifo;
        fifo.configure (48000.0, 48000.0, 100.0);
        Ramp ramp;
        for (int left = c.stored; left > 0; left -= 1000)
            ramp.push (fifo, std::min (left, 1000));
        ASSERT_EQ (fifo.getOverflows(), 0);
        ramp.push (fifo, c.pushed);
        EXPECT_EQ (fifo.getOverflows(), c.expectedOverflows);

        // The first pull keeps its need, the last block + 100 samples + the 96-sample
        // guard; its first value tells where the writer stopped.
        const auto need = (float) c.pushed + 100.0f + 96.0f;
        const auto out = pullBlock (fifo, 100);
        EXPECT_EQ (out[0], (float) c.expectedWritten - need + 1.0f);
    }
}

// A wanted fill beyond the ring (a huge output block at a high ratio, or a huge reserve)
// is held below the ring's size, so that the reader still leaves priming once the ring is full.
TEST (DriftFifo, NeedBeyondTheRingStillStartsPlaying)
{
    struct Case
    {
        double producerRate, consumerRate, target;
        int pushSize, pullSize;
        bool steady; // a pull then needs less than the ring holds: it keeps flowing
    };
    for (const auto c : { Case { 192000.0, 44100.0, 960.0, 4096, 16384, false },
                          Case { 48000.0, 48000.0, 200000.0, 1024, 1024, true },
                          Case { 96000.0, 48000.0, 70000.0, 512, 256, true } })
    {
        SCOPED_TRACE (testing::Message() << c.producerRate << " -> " << c.consumerRate << ", target " << c.target);
        DriftFifo fifo;
        fifo.configure (c.producerRate, c.consumerRate, c.target);
        Ramp ramp;
        while (ramp.next < 65536)
            ramp.push (fifo, c.pushSize);
        const auto out = pullBlock (fifo, c.pullSize);
        ASSERT_FALSE (isSilent (out));
        EXPECT_GT (out[0], (float) ramp.next - 65535.0f); // a sample the ring still holds
        if (! c.steady)
            continue;

        const auto ratio = c.producerRate / c.consumerRate;
        for (int block = 0; block < 100; ++block)
        {
            ramp.push (fifo, (int) std::lround (c.pullSize * ratio));
            const auto next = pullBlock (fifo, c.pullSize);
            ASSERT_NE (next[0], 0.0f) << "block " << block;
            ASSERT_NE (next.back(), 0.0f) << "block " << block;
        }
        EXPECT_EQ (fifo.getUnderruns(), 0);
    }
}

// Brings a FIFO (start reserve 100, blocks of 300 in, 200 out) to a running state with
// 600 samples written and 196 of them still ahead of the reader.
void runUntilNearlyEmpty (DriftFifo& fifo, Ramp& ramp)
{
    fifo.configure (48000.0, 48000.0, 100.0);
    ramp.push (fifo, 300);
    ASSERT_TRUE (isSilent (pullBlock (fifo, 200))); // need 300 + 200 + 96 = 596
    ramp.push (fifo, 300);
    auto out = pullBlock (fifo, 200);
    ASSERT_EQ (out[0], 5.0f); // trimmed to 596
    ASSERT_EQ (out[199], 204.0f);
    out = pullBlock (fifo, 200);
    ASSERT_EQ (std::count (out.begin(), out.end(), 0.0f), 0);
    ASSERT_EQ (fifo.getUnderruns(), 0);
}

// Running dry: the rest of the block is silence from the point where fewer than
// three samples are ahead, one underrun is counted, and the reader primes again. The
// reserve rises at once by all the reader missed until the producer came back, so the
// next audible samples wait for the larger reserve.
TEST (DriftFifo, RunsDryIntoSilenceAndPrimesForARaisedReserve)
{
    DriftFifo fifo;
    Ramp ramp;
    ASSERT_NO_FATAL_FAILURE (runUntilNearlyEmpty (fifo, ramp));

    auto out = pullBlock (fifo, 200);
    const auto firstSilent = std::find (out.begin(), out.end(), 0.0f);
    ASSERT_NE (firstSilent, out.begin());
    ASSERT_NE (firstSilent, out.end());
    EXPECT_TRUE (std::all_of (firstSilent, out.end(), [] (float x) { return x == 0.0f; }));
    // The last sample played had three written samples ahead of its read point
    // (value at most 598 of 600 written); the next one would not have.
    const auto last = *(firstSilent - 1);
    EXPECT_LE (last, 598.0f);
    EXPECT_GT (last, 597.0f);
    EXPECT_EQ (fifo.getUnderruns(), 1);
    const auto reserveBefore = fifo.getReserve();
    EXPECT_EQ (reserveBefore, 596.0f);

    // The producer stays away for 4 ms (192 samples) after the shortfall of 4 samples.
    EXPECT_TRUE (isSilent (pullBlock (fifo, 200, 0.002)));
    int pulls = 0;
    do
    {
        ramp.push (fifo, 300, 0.004);
        out = pullBlock (fifo, 200, 0.004 + 0.001 * pulls);
        ++pulls;
    } while (isSilent (out) && pulls < 10);
    // 596 + 4 + 192 missed (4 ms) + guard 96 + band 596 / 8, and the guard again as headroom
    const auto raised = 596.0f + 4.0f + 192.0f + 96.0f + 74.5f + 96.0f;
    EXPECT_EQ (fifo.getReserve(), raised);
    EXPECT_EQ (pulls, 4); // 302, 602 and 902 ahead are not enough, 1202 are
    EXPECT_EQ (out[0], (float) ramp.next - std::floor (raised) + 1.0f);
    EXPECT_GT (out[0], last);
    EXPECT_EQ (fifo.getUnderruns(), 1);
}

// A block that ends just before the check fails leaves fewer than three samples
// ahead; the next pull is then silent from its first sample.
TEST (DriftFifo, PullStartingDrySilencesTheWholeBlock)
{
    int played = 0;
    {
        DriftFifo fifo;
        Ramp ramp;
        ASSERT_NO_FATAL_FAILURE (runUntilNearlyEmpty (fifo, ramp));
        const auto out = pullBlock (fifo, 200);
        played = (int) (std::find (out.begin(), out.end(), 0.0f) - out.begin());
    }
    ASSERT_GT (played, 0);

    DriftFifo fifo;
    Ramp ramp;
    ASSERT_NO_FATAL_FAILURE (runUntilNearlyEmpty (fifo, ramp));
    auto out = pullBlock (fifo, played); // the same samples, no check left over
    EXPECT_EQ (std::count (out.begin(), out.end(), 0.0f), 0);
    EXPECT_EQ (fifo.getUnderruns(), 0);

    out = pullBlock (fifo, 50);
    EXPECT_TRUE (isSilent (out));
    EXPECT_EQ (fifo.getUnderruns(), 1);
    EXPECT_TRUE (isSilent (pullBlock (fifo, 50)));
    EXPECT_EQ (fifo.getUnderruns(), 1); // priming now, not running dry again
}

// The status value follows the fill estimate; a pull of nothing still updates it,
// a priming pull does not.
TEST (DriftFifo, DisplayFillFollowsTheEstimate)
{
    DriftFifo fifo;
    fifo.configure (48000.0, 48000.0, 100.0);
    Ramp ramp;
    EXPECT_EQ (fifo.getDisplayFill(), 0.0f);
    ramp.push (fifo, 300);
    pullBlock (fifo, 200); // priming
    EXPECT_EQ (fifo.getDisplayFill(), 0.0f);
    ramp.push (fifo, 300);
    pullBlock (fifo, 200); // trimmed to 596, estimate 596
    EXPECT_FLOAT_EQ (fifo.getDisplayFill(), 5.96f);

    float untouched = -1.0f;
    fifo.pull (&untouched, 0, 0.0); // estimate 396 (nothing played)
    EXPECT_EQ (untouched, -1.0f);
    const auto before = 5.96 + 0.01 * (396.0 - 5.96);
    EXPECT_FLOAT_EQ (fifo.getDisplayFill(), (float) before);

    // Samples the producer took in since its last push count towards the estimate:
    // 5 ms at 48 kHz = 240, limited to twice the last block.
    fifo.pull (&untouched, 0, 0.005);
    const auto before2 = before + 0.01 * (636.0 - before);
    EXPECT_FLOAT_EQ (fifo.getDisplayFill(), (float) before2);
    fifo.pull (&untouched, 0, 1.0);
    EXPECT_FLOAT_EQ (fifo.getDisplayFill(), (float) (before2 + 0.01 * (996.0 - before2)));
}

// Values no caller should pass leave the FIFO usable and its arithmetic defined.
TEST (DriftFifo, SurvivesNonsenseArguments)
{
    const double nan = std::nan ("");
    const double inf = INFINITY;
    struct Case
    {
        double producerRate, consumerRate, target;
    };
    for (const auto c : { Case { nan, 48000.0, 144.0 }, Case { -48000.0, 48000.0, 144.0 }, Case { inf, 48000.0, 144.0 },
                          Case { 48000.0, 0.0, 144.0 }, Case { 48000.0, 48000.0, nan }, Case { 48000.0, 48000.0, 0.0 },
                          Case { 1.0e300, 1.0, 1.0e300 }, Case { 192000.0, 8000.0, 64.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.producerRate << ", " << c.consumerRate << ", " << c.target);
        DriftFifo fifo;
        fifo.configure (c.producerRate, c.consumerRate, c.target);
        Ramp ramp;
        float previous = 0.0f;
        for (int block = 0; block < 200; ++block)
        {
            ramp.push (fifo, 256, block * 0.005);
            ramp.push (fifo, -5, block * 0.005);
            const auto out = pullBlock (fifo, 256, block * 0.005 + (block % 3 == 0 ? nan : 0.001));
            for (const auto v : out)
            {
                ASSERT_TRUE (std::isfinite (v));
                ASSERT_LE (v, (float) ramp.next);
                if (v != 0.0f)
                {
                    ASSERT_GE (v, previous);
                    previous = v;
                }
            }
            pullBlock (fifo, 0, block * 0.005);
        }
        EXPECT_TRUE (std::isfinite (fifo.getDisplayFill()));
        EXPECT_EQ (fifo.getOverflows(), 0); // the reader never ran past the writer
    }
}

// Two devices with their own clocks, simulated for an hour on an injected clock.
// The producer plays a 1 kHz sine (in true time); its callbacks and the consumer's
// come at their own block rhythm with a little timing jitter and block sizes that
// vary from call to call.
namespace
{
struct ClockCase
{
    const char* name;
    double producerRate, consumerRate; // nominal, as configured
    double producerClock;              // the producer's true rate / its nominal rate
    int producerBlockMin, producerBlockMax;
    int consumerBlockMin, consumerBlockMax;
    double maxFillMs; // the settled fill: two blocks and what the reserve keeps beside them
};

void PrintTo (const ClockCase& c, std::ostream* os) { *os << c.name; }

struct ClockRun
{
    int underruns = 0, overflows = 0;
    std::vector<float> fillPerMinute, reservePerMinute;
    double drift = 0;       // the reader's drift correction at the end
    int underrunsInFirstMinute = 0;
    double meanNeed = 0;    // mean of last push + pull × ratio (the two blocks) over the pulls
    double frequency = 0;   // of the output over its last 10 s, Hz
    double residualRms = 0; // of the output's last 10 ms against a fitted 1 kHz sine
};

constexpr double kToneHz = 1000.0;

ClockRun simulate (const ClockCase& c, double seconds)
{
    DriftFifo fifo;
    const double target = 0.020 * c.producerRate; // as the engine starts its cable FIFO
    fifo.configure (c.producerRate, c.consumerRate, target);
    const double producerTrueRate = c.producerRate * c.producerClock;
    const double consumerTrueRate = c.consumerRate;

    std::mt19937 rng (1234);
    std::uniform_int_distribution<int> producerBlock (c.producerBlockMin, c.producerBlockMax);
    std::uniform_int_distribution<int> consumerBlock (c.consumerBlockMin, c.consumerBlockMax);
    std::uniform_real_distribution<double> jitter (0.0, 0.0005);

    // 1 kHz in true time, by rotation (renormalised per block).
    const double w = 2.0 * M_PI * kToneHz / producerTrueRate;
    const double cw = std::cos (w), sw = std::sin (w);
    double re = 1.0, im = 0.0;

    std::vector<float> in ((size_t) c.producerBlockMax), out ((size_t) c.consumerBlockMax);
    const auto tailLength = (std::uint64_t) (10.0 * consumerTrueRate);
    const auto totalOut = (std::uint64_t) (seconds * consumerTrueRate);
    std::vector<float> tail;
    tail.reserve (tailLength + (size_t) c.consumerBlockMax);

    ClockRun run;
    std::uint64_t produced = 0, consumed = 0;
    int producerSize = producerBlock (rng), consumerSize = consumerBlock (rng);
    double producerTime = producerSize / producerTrueRate + jitter (rng); // a block is delivered once complete
    double consumerTime = jitter (rng);
    double needSum = 0.0;
    int lastPush = 0;
    std::uint64_t pulls = 0;
    double nextMinute = 60.0;

    while (consumed < totalOut)
    {
        if (producerTime <= consumerTime)
        {
            for (int i = 0; i < producerSize; ++i)
            {
                in[(size_t) i] = (float) im;
                const double r2 = re * cw - im * sw;
                im = re * sw + im * cw;
                re = r2;
            }
            const double norm = 1.0 / std::sqrt (re * re + im * im);
            re *= norm;
            im *= norm;
            fifo.push (in.data(), producerSize, producerTime);
            produced += (std::uint64_t) producerSize;
            lastPush = producerSize;
            producerSize = producerBlock (rng);
            producerTime = (double) (produced + (std::uint64_t) producerSize) / producerTrueRate + jitter (rng);
        }
        else
        {
            fifo.pull (out.data(), consumerSize, consumerTime);
            if (consumed + (std::uint64_t) consumerSize > totalOut - tailLength)
                tail.insert (tail.end(), out.begin(), out.begin() + consumerSize);
            consumed += (std::uint64_t) consumerSize;
            ++pulls;
            needSum += lastPush + consumerSize * c.producerRate / c.consumerRate;
            consumerSize = consumerBlock (rng);
            consumerTime = (double) consumed / consumerTrueRate + jitter (rng);
            if (consumerTime >= nextMinute)
            {
                if (run.fillPerMinute.empty())
                    run.underrunsInFirstMinute = fifo.getUnderruns();
                run.fillPerMinute.push_back (fifo.getDisplayFill());
                run.reservePerMinute.push_back (fifo.getReserve());
                nextMinute += 60.0;
            }
        }
    }
    run.underruns = fifo.getUnderruns() - run.underrunsInFirstMinute;
    run.overflows = fifo.getOverflows();
    run.meanNeed = needSum / (double) pulls;
    run.drift = fifo.getDriftCorrection();

    // Frequency from the rising zero crossings of the last 10 s.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t j = 1; j < tail.size(); ++j)
    {
        if (tail[j - 1] < 0.0f && tail[j] >= 0.0f)
        {
            const double t = (double) (j - 1) + tail[j - 1] / (tail[j - 1] - tail[j]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    run.frequency = crossings > 1 ? (crossings - 1) / ((last - first) / consumerTrueRate) : 0.0;

    // Least-squares fit of a·sin + b·cos over the last 10 ms; the rest is error.
    const auto fitLength = (size_t) (0.01 * consumerTrueRate);
    const auto start = tail.size() - fitLength;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t j = start; j < tail.size(); ++j)
    {
        const double ph = 2.0 * M_PI * kToneHz * (double) j / consumerTrueRate;
        const double sj = std::sin (ph), cj = std::cos (ph);
        ss += sj * sj;
        cc += cj * cj;
        sc += sj * cj;
        ys += tail[j] * sj;
        yc += tail[j] * cj;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double err = 0;
    for (size_t j = start; j < tail.size(); ++j)
    {
        const double ph = 2.0 * M_PI * kToneHz * (double) j / consumerTrueRate;
        const double e = tail[j] - (a * std::sin (ph) + b * std::cos (ph));
        err += e * e;
    }
    run.residualRms = std::sqrt (err / (double) fitLength);
    return run;
}
} // namespace

class DriftFifoClocks : public testing::TestWithParam<ClockCase>
{
};

// Over the hour, once the first minute has shown the jitter: no dropout and no
// overflow; the drift correction takes over the whole drift, so the fill stays where it
// settled, no larger than the blocks and the jitter need; the tone keeps its frequency
// and its shape.
TEST_P (DriftFifoClocks, HourStaysSettledAndKeepsTheTone)
{
    const auto& c = GetParam();
    const auto run = simulate (c, 3600.0);

    EXPECT_EQ (run.underruns, 0) << run.underrunsInFirstMinute << " in the first minute";
    EXPECT_EQ (run.overflows, 0);

    ASSERT_EQ (run.fillPerMinute.size(), 60u);
    const auto [low, high] = std::minmax_element (run.fillPerMinute.begin() + 30, run.fillPerMinute.end());
    EXPECT_LT (*high - *low, 0.05 * *high); // settled
    EXPECT_LT (*high, c.maxFillMs * 0.001 * c.producerRate);
    EXPECT_NEAR (run.drift, c.producerClock - 1.0, 0.00005);

    EXPECT_NEAR (run.frequency, kToneHz, 0.02);
    EXPECT_LT (run.residualRms, 2.0e-3); // about -54 dB
}

// Two blocks of about 10 ms (about 20 ms) with the reserve's guard and dead band;
// a drift as large as 0.5 % makes the averaged fill wander more, which widens the band.
INSTANTIATE_TEST_SUITE_P (
    Hour,
    DriftFifoClocks,
    testing::Values (ClockCase { "In44k1Out48k", 44100.0, 48000.0, 1.0, 400, 460, 448, 512, 30.0 },
                     ClockCase { "In48kOut44k1", 48000.0, 44100.0, 1.0, 448, 512, 400, 460, 32.0 },
                     ClockCase { "ProducerFastByHalfPercent", 48000.0, 48000.0, 1.005, 448, 512, 448, 512, 60.0 },
                     ClockCase { "ProducerSlowByHalfPerMille", 48000.0, 48000.0, 0.9995, 448, 512, 448, 512, 32.0 },
                     ClockCase { "EqualClocksSmallBlocks", 48000.0, 48000.0, 1.0, 120, 136, 120, 136, 12.0 }),
    [] (const testing::TestParamInfo<ClockCase>& p) { return std::string (p.param.name); });

//==============================================================================
// Callback timing as measured on real sound servers, replayed on a shared clock: blocks
// that arrive in bursts, 30 ms hiccups on either side or both, small scheduling jitter,
// and the two device clocks either one and the same or 100 ppm apart.
namespace
{
struct CallbackSchedule
{
    double rate = 48000.0; // nominal
    double clock = 1.0;    // true rate / nominal rate
    int block = 256;
    int burst = 1;                // blocks that arrive together
    std::vector<double> hiccups;  // start times of hiccups, seconds
    double hiccupLength = 0.030;
    double jitter = 0.0;          // extra delay of each callback, uniform up to this
    unsigned seed = 1;

    // Times of the callbacks up to `seconds`: a block is due once its last sample is in,
    // a burst comes when its last block is due, a hiccup holds back everything due during it.
    std::vector<double> times (double seconds) const
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> extra (0.0, jitter);
        const double period = block / (rate * clock);
        std::vector<double> result;
        double last = 0.0;
        for (long k = 0;; ++k)
        {
            double due = (double) ((k / burst + 1) * burst) * period;
            if (due > seconds)
                break;
            for (const double h : hiccups)
                if (due >= h && due < h + hiccupLength)
                    due = h + hiccupLength;
            last = std::max (last, due + extra (rng));
            result.push_back (last);
        }
        return result;
    }
};

// Irregular hiccup times from `start` on: gaps cycle through a fixed list.
std::vector<double> hiccupTimes (double start, double seconds, double offset = 0.0)
{
    const double gaps[] = { 1.3, 0.9, 1.7, 1.1, 2.3, 0.7, 1.5 };
    std::vector<double> t;
    int g = 0;
    for (double time = start + offset; time < seconds; time += gaps[g++ % 7])
        t.push_back (time);
    return t;
}

std::vector<double> joined (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    std::sort (a.begin(), a.end());
    return a;
}

struct ScheduleCase
{
    const char* name;
    CallbackSchedule producer, consumer;
    bool sharedClock;
    double maxReserveMs; // what the jitter needs, with room to spare
};

void PrintTo (const ScheduleCase& c, std::ostream* os) { *os << c.name; }

struct ScheduledRun
{
    std::vector<float> delivered;
    int underruns = 0, overflows = 0;            // after settling
    int underrunsBefore = 0;
    double reserveMs = 0.0, driftCorrection = 0.0;
};

constexpr double kRunSeconds = 90.0, kSettleSeconds = 45.0;

ScheduledRun runSchedule (const ScheduleCase& c, const std::vector<float>& signal)
{
    DriftFifo fifo;
    fifo.configure (c.producer.rate, c.consumer.rate, 0.020 * c.producer.rate);
    const auto pushes = c.producer.times (kRunSeconds);
    const auto pulls = c.consumer.times (kRunSeconds);

    ScheduledRun run;
    run.delivered.reserve (pulls.size() * (size_t) c.consumer.block);
    std::vector<float> out ((size_t) c.consumer.block);
    size_t i = 0, j = 0, written = 0;
    bool settled = false;
    while (j < pulls.size())
    {
        if (i < pushes.size() && pushes[i] <= pulls[j])
        {
            const auto n = (size_t) c.producer.block;
            if (written + n > signal.size())
                break;
            fifo.push (signal.data() + written, (int) n, pushes[i]);
            written += n;
            ++i;
            continue;
        }
        if (! settled && pulls[j] >= kSettleSeconds)
        {
            settled = true;
            run.underrunsBefore = fifo.getUnderruns();
        }
        fifo.pull (out.data(), c.consumer.block, pulls[j]);
        run.delivered.insert (run.delivered.end(), out.begin(), out.end());
        ++j;
    }
    run.underruns = fifo.getUnderruns() - run.underrunsBefore;
    run.overflows = fifo.getOverflows();
    run.reserveMs = fifo.getReserve() * 1000.0 / c.producer.rate;
    run.driftCorrection = fifo.getDriftCorrection();
    return run;
}
} // namespace

class DriftFifoSchedules : public testing::TestWithParam<ScheduleCase>
{
};

// After settling: not one sample lost, repeated or silenced, judged against the input
// sample for sample in 100 ms windows; the reserve no larger than the jitter needs; and
// on one shared clock no drift correction at all.
TEST_P (DriftFifoSchedules, DeliversEverySampleOnceAfterSettling)
{
    const auto& c = GetParam();
    const auto signal = test::bandLimitedNoise ((int) (c.producer.rate * (kRunSeconds + 1.0)), 0.2f, 3);
    const auto run = runSchedule (c, signal);

    EXPECT_EQ (run.underruns, 0) << run.underrunsBefore << " while settling";
    EXPECT_EQ (run.overflows, 0);
    EXPECT_LT (run.reserveMs, c.maxReserveMs);
    if (c.sharedClock)
    {
        EXPECT_EQ (run.driftCorrection, 0.0);
    }

    const auto report = test::compareDelivery (run.delivered, signal, (size_t) (kSettleSeconds * c.consumer.rate),
                                               (int) (0.1 * c.consumer.rate), (int) (0.2 * c.producer.rate));
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.windows, 250);
    std::printf ("%s: reserve %.1f ms, lag %.2f .. %.2f, step %.3f, residual %.1f dB, underruns while settling %d, drift %.6f\n",
                 c.name, run.reserveMs, report.firstLag, report.lastLag, report.largestLagStep, report.worstResidualDb,
                 run.underrunsBefore, run.driftCorrection);
}

namespace
{
CallbackSchedule steady (int block = 256)
{
    CallbackSchedule s;
    s.block = block;
    return s;
}

CallbackSchedule bursts (int burst, double jitter, unsigned seed)
{
    CallbackSchedule s;
    s.burst = burst;
    s.jitter = jitter;
    s.seed = seed;
    return s;
}

CallbackSchedule rough (double clock, unsigned seed, const std::vector<double>& hiccups)
{
    auto s = bursts (2, 0.002, seed);
    s.clock = clock;
    s.hiccups = hiccups;
    return s;
}

const auto bothSides = hiccupTimes (2.0, kRunSeconds);
const auto producerOnly = hiccupTimes (2.6, kRunSeconds, 0.35);
const auto consumerOnly = hiccupTimes (3.1, kRunSeconds, 0.8);
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Measured,
    DriftFifoSchedules,
    testing::Values (
        ScheduleCase { "SteadySharedClock", steady(), steady(), true, 21.0 },
        ScheduleCase { "PipeWireQuantumSharedClock", steady (1024), steady (1024), true, 45.0 },
        ScheduleCase { "BurstsSharedClock", bursts (3, 0.001, 5), steady(), true, 30.0 },
        ScheduleCase { "HiccupsSharedClock", rough (1.0, 7, joined (bothSides, producerOnly)),
                       rough (1.0, 8, joined (bothSides, consumerOnly)), true, 60.0 },
        ScheduleCase { "HiccupsProducer100ppmFast", rough (1.0001, 7, joined (bothSides, producerOnly)),
                       rough (1.0, 8, joined (bothSides, consumerOnly)), false, 60.0 },
        ScheduleCase { "HiccupsProducer100ppmSlow", rough (0.9999, 7, joined (bothSides, producerOnly)),
                       rough (1.0, 8, joined (bothSides, consumerOnly)), false, 60.0 }),
    [] (const testing::TestParamInfo<ScheduleCase>& p) { return std::string (p.param.name); });

// Between equal rates a raised reserve is played in by reading slower for a while; once
// it is in, the reader must be back on whole samples: the output is the input itself,
// bit for bit, at one lag (an interpolating reader left at a fraction of a sample
// filters every sample it plays).
TEST (DriftFifo, GlideBetweenEqualRatesEndsOnWholeSamples)
{
    const double rate = 48000.0;
    const int block = 256;
    // 39 s: the raise below is played in after about 17 s, and the reserve would only start
    // falling again half a minute after the burst
    const auto signal = test::bandLimitedNoise ((int) (rate * 39.0), 0.2f, 11);
    DriftFifo fifo;
    // 1140: the burst below leaves 116 samples beyond the block it reads, a little less
    // than the guard and the dead band
    fifo.configure (rate, rate, 1140.0);

    std::vector<float> delivered, out ((size_t) block);
    delivered.reserve (signal.size());
    size_t written = 0;
    float reserveBefore = 0.0f;
    const long burstAt = 2000; // about 10.7 s in: three blocks pulled early, three skipped later
    for (long k = 0; written + (size_t) block <= signal.size(); ++k)
    {
        const double t = (double) (k + 1) * block / rate;
        fifo.push (signal.data() + written, block, t);
        written += (size_t) block;
        const int pulls = k == burstAt ? 4 : (k > burstAt && k <= burstAt + 3) ? 0 : 1;
        if (k == burstAt)
            reserveBefore = fifo.getReserve();
        for (int p = 0; p < pulls; ++p)
        {
            fifo.pull (out.data(), block, t + 0.0001);
            delivered.insert (delivered.end(), out.begin(), out.end());
        }
    }
    ASSERT_EQ (fifo.getUnderruns(), 0) << reserveBefore;
    ASSERT_GT (fifo.getReserve(), reserveBefore) << "the early pulls should have raised the reserve";
    ASSERT_EQ (fifo.getDriftCorrection(), 0.0);

    // the last 9 s: the input itself at one whole lag
    const size_t from = delivered.size() - (size_t) (9.0 * rate);
    long lag = -1;
    for (long l = 0; l < 20000 && lag < 0; ++l)
        if (std::equal (delivered.begin() + (long) from, delivered.begin() + (long) from + 64,
                        signal.begin() + (long) from - l))
            lag = l;
    ASSERT_GE (lag, 0) << "no stretch of the output is the input bit for bit";
    long differing = 0;
    for (size_t i = from; i < delivered.size(); ++i)
        differing += delivered[i] != signal[i - (size_t) lag] ? 1 : 0;
    EXPECT_EQ (differing, 0) << "at lag " << lag;
}

//==============================================================================
// Paced: the output's server keeps the reserve in its queue and renders a stall's time at
// once when it resumes, before the producer's burst from the same stall has arrived.
namespace
{
struct PacedCase
{
    const char* name;
    double producerClock;                 // the producer's true rate / nominal
    std::vector<double> stalls;           // start times, seconds; both sides stop
    std::vector<double> stallLengths;     // cycled through
    // from this time on, the producer's blocks of this many samples are lost (a source
    // that drops the time it missed): the fill steps down for good
    double lossAt = 0.0;
    int lossSamples = 0;
    double startReserveMs = 20.0;
    // the microphone alone late (its blocks held back this long from these times on) while
    // the server plays on time: dry queues with no stall of the output's thread
    std::vector<double> micLate {};
    double micLateLength = 0.0;
    // at this time the producer hands over this many samples ahead of its clock at once (a
    // source's server passing on a backlog): the ring holds more than the reserve
    double aheadAt = 0.0;
    int aheadSamples = 0;
};

void PrintTo (const PacedCase& c, std::ostream* os) { *os << c.name; }

struct PacedRun
{
    std::vector<float> rendered;          // what the server played
    int dryBefore = 0, dryAfter = 0;      // times its queue ran dry, before and after settling
    double reserveMs = 0.0, driftCorrection = 0.0;
    double highestReserveMs = 0.0;
    std::vector<double> dryTimes;         // when the queue ran dry
    std::vector<double> reserveMsAt;      // the reserve at every whole second
    // what the server's queue and the FIFO held together after the write, at every whole second
    std::vector<double> heldMsAt;
};

constexpr double kPacedSeconds = 60.0, kPacedSettle = 20.0;

PacedRun runPaced (const PacedCase& c, const std::vector<float>& signal, double seconds = kPacedSeconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    DriftFifo fifo;
    fifo.configure (rate, rate, c.startReserveMs / 1000.0 * rate);

    // callbacks held back by a stall all come at its end: the server's renders first
    const auto heldBack = [&] (double due)
    {
        for (size_t k = 0; k < c.stalls.size(); ++k)
        {
            const double length = c.stallLengths[k % c.stallLengths.size()];
            if (due >= c.stalls[k] && due < c.stalls[k] + length)
                return c.stalls[k] + length;
        }
        return due;
    };
    const auto micHeldBack = [&] (double due)
    {
        for (const double t : c.micLate)
            if (due >= t && due < t + c.micLateLength)
                return t + c.micLateLength;
        return heldBack (due);
    };

    std::vector<float> queue;
    size_t head = 0;
    std::vector<float> out (block);
    PacedRun run;
    long pushes = 0, renders = 0;
    double lastRender = 0.0, longestGap = 0.0;
    size_t written = 0;
    for (;;)
    {
        const double pushAt = micHeldBack ((double) (pushes + 1) * block / (rate * c.producerClock));
        const double renderAt = heldBack ((double) (renders + 1) * block / rate);
        if (renderAt > seconds)
            break;
        if (pushAt < renderAt)
        {
            if (written + block > signal.size())
                break;
            if (c.lossSamples > 0 && pushAt >= c.lossAt && pushAt < c.lossAt + c.lossSamples / rate)
            {
                written += block;   // never delivered
                ++pushes;
                continue;
            }
            if (written + block > signal.size())
                break;
            fifo.push (signal.data() + written, block, pushAt);
            written += block;
            ++pushes;
            if (c.aheadSamples > 0 && pushAt >= c.aheadAt && pushAt < c.aheadAt + block / rate
                && written + (size_t) c.aheadSamples <= signal.size())
            {
                fifo.push (signal.data() + written, c.aheadSamples, pushAt);
                written += (size_t) c.aheadSamples;
            }
            continue;
        }
        longestGap = std::max (longestGap, renderAt - lastRender);
        lastRender = renderAt;
        // the server plays a block from its queue, silence for what is missing ...
        const auto queued = queue.size() - head;
        const auto taken = std::min (queued, (size_t) block);
        run.rendered.insert (run.rendered.end(), queue.begin() + (long) head, queue.begin() + (long) (head + taken));
        run.rendered.insert (run.rendered.end(), (size_t) block - taken, 0.0f);
        head += taken;
        ++renders;
        if (taken < (size_t) block && renderAt > 1.0)
        {
            (renderAt < kPacedSettle ? run.dryBefore : run.dryAfter) += 1;
            run.dryTimes.push_back (renderAt);
            fifo.pacedRanDry (longestGap); // as the device does: the longest stall it has seen
        }
        // ... and asks for more: the device writes whole blocks of what is ready
        const int ready = fifo.pacedReady ((double) (queue.size() - head), block, renderAt) / block * block;
        for (int k = 0; k < ready; k += block)
        {
            fifo.pull (out.data(), block, renderAt);
            queue.insert (queue.end(), out.begin(), out.end());
        }
        run.highestReserveMs = std::max (run.highestReserveMs, fifo.getReserve() * 1000.0 / rate);
        if (renderAt >= (double) run.reserveMsAt.size())
        {
            run.reserveMsAt.push_back (fifo.getReserve() * 1000.0 / rate);
            run.heldMsAt.push_back (((double) (queue.size() - head) + fifo.getFill()) * 1000.0 / rate);
        }
    }
    run.reserveMs = fifo.getReserve() * 1000.0 / rate;
    run.driftCorrection = fifo.getDriftCorrection();
    return run;
}
} // namespace

class DriftFifoPaced : public testing::TestWithParam<PacedCase>
{
};

// Stalls no longer than ones the reserve has already met pass without a sample lost,
// repeated or silenced: the server's queue holds them. On one shared clock the output is
// the input itself at one lag; 100 ppm apart, the lag moves smoothly.
TEST_P (DriftFifoPaced, StallsTheReserveHasMetPassSampleForSample)
{
    const auto& c = GetParam();
    const auto signal = test::bandLimitedNoise ((int) (48000.0 * (kPacedSeconds + 1.0)), 0.2f, 5);
    const auto run = runPaced (c, signal);

    EXPECT_EQ (run.dryAfter, 0) << run.dryBefore << " before settling";
    EXPECT_LE (run.reserveMs, 250.0);
    const auto report = test::compareDelivery (run.rendered, signal, (size_t) (kPacedSettle * 48000.0), 4800, 48000);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    if (c.producerClock == 1.0)
    {
        EXPECT_EQ (run.driftCorrection, 0.0);
        EXPECT_EQ (report.firstLag, report.lastLag);
        EXPECT_LT (report.worstResidualDb, -200.0) << "not the input itself";
    }
    std::printf ("%s: reserve %.1f ms, dry %d while settling, lag %.2f .. %.2f, residual %.1f dB, drift %.6f\n",
                 c.name, run.reserveMs, run.dryBefore, report.firstLag, report.lastLag, report.worstResidualDb,
                 run.driftCorrection);
}

INSTANTIATE_TEST_SUITE_P (
    Stalls,
    DriftFifoPaced,
    testing::Values (
        PacedCase { "NoStall", 1.0, {}, { 0.0 } },
        PacedCase { "NoStallProducer100ppmFast", 1.0001, {}, { 0.0 } },
        PacedCase { "NoStallProducer100ppmSlow", 0.9999, {}, { 0.0 } },
        PacedCase { "StallsUpTo120msSharedClock", 1.0, hiccupTimes (2.0, kPacedSeconds), { 0.03, 0.06, 0.12, 0.045, 0.09 } },
        PacedCase { "StallsUpTo120msProducer100ppmFast", 1.0001, hiccupTimes (2.0, kPacedSeconds), { 0.03, 0.06, 0.12, 0.045, 0.09 } },
        PacedCase { "StallsUpTo120msProducer100ppmSlow", 0.9999, hiccupTimes (2.0, kPacedSeconds), { 0.03, 0.06, 0.12, 0.045, 0.09 } }),
    [] (const testing::TestParamInfo<PacedCase>& p) { return std::string (p.param.name); });

// A fill that steps down once and stays there (the source dropped 16 ms it missed) is no
// clock drift: on one clock the reader stays on whole samples, the output is the input
// itself at the new lag, not an interpolation of it slowly reading back to the old one.
TEST (DriftFifoPacedStep, AStepOfTheFillIsNoDrift)
{
    constexpr double rate = 48000.0;
    const PacedCase step { "Loss16ms", 1.0, {}, { 0.0 }, 25.0, 768, 40.0 };
    const auto signal = test::bandLimitedNoise ((int) (rate * (kPacedSeconds + 1.0)), 0.2f, 7);
    const auto run = runPaced (step, signal);

    EXPECT_EQ (run.dryBefore + run.dryAfter, 0);
    EXPECT_EQ (run.driftCorrection, 0.0);
    const auto before = test::compareDelivery (std::vector<float> (run.rendered.begin(), run.rendered.begin() + (long) (24.0 * rate)),
                                               signal, (size_t) (kPacedSettle * rate), 4800, 48000);
    EXPECT_TRUE (before.clean()) << before.firstProblem;
    const auto after = test::compareDelivery (run.rendered, signal, (size_t) (26.0 * rate), 4800, 48000);
    EXPECT_TRUE (after.clean()) << after.firstProblem;
    EXPECT_EQ (after.firstLag, after.lastLag);
    EXPECT_LT (after.worstResidualDb, -200.0) << "not the input itself";
    std::printf ("step: lag %.2f before, %.2f .. %.2f after, residual %.1f dB, drift %.6f\n", before.lastLag,
                 after.firstLag, after.lastLag, after.worstResidualDb, run.driftCorrection);
}

// The same step while a stall's reserve is held high (16 ms, well inside the band of a
// quarter of 250 ms): as the reserve comes back down, the band narrows past the step. That
// is still no drift: the reader stays on whole samples, only silence is skipped.
TEST (DriftFifoPacedStep, AStepInsideTheBandStaysNoDriftAsTheReserveComesDown)
{
    constexpr double rate = 48000.0, seconds = 44.0;
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    const PacedCase stepAfterStall { "Stall150msThenLoss16ms", 1.0, { 5.0 }, { 0.15 }, 8.0, 768 };
    const auto run = runPaced (stepAfterStall, signal, seconds);

    ASSERT_EQ (run.dryTimes.size(), 1u);
    EXPECT_GT (run.reserveMsAt[8], 1.25 * 150.0) << "the step should come while the stall's reserve is held";
    EXPECT_LT (run.reserveMs, 4.0 * 16.0) << "the band should have narrowed past the step";
    EXPECT_EQ (run.driftCorrection, 0.0);
    // from the first phrase after the loss to the end
    const auto report = test::followSkips (run.rendered, signal, (size_t) (9.0 * rate), 20000, 14400,
                                           DriftFifo::quietLevel);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.compared, (long) (30.0 * rate));
    std::printf ("step inside the band: reserve %.1f ms at the end, %ld skips, drift %.7f\n", run.reserveMs,
                 report.skips, run.driftCorrection);
}

// Samples the source never delivered leave the queue short of the reserve by as much. It
// is topped up with silence in the next pause, so the reserve held is the reserve queued:
// as the reserve comes back down after a stall, the queue neither runs near empty nor
// reads as near misses (which, after the stall's dry queue, held the stall's 250 ms for
// minutes). Only silence is added or skipped; the voice goes out whole.
TEST (DriftFifoPacedStep, ALossIsToppedUpAndTheReserveStillComesDown)
{
    constexpr double rate = 48000.0, seconds = 66.0;
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    for (const int lossMs : { 5, 16, 40 })
    {
        SCOPED_TRACE (testing::Message() << "loss of " << lossMs << " ms");
        const PacedCase stallThenLoss { "Stall150msThenLoss", 1.0, { 5.0 }, { 0.15 }, 8.0, lossMs * 48 };
        const auto run = runPaced (stallThenLoss, signal, seconds);

        EXPECT_EQ (run.dryTimes.size(), 1u);
        EXPECT_NEAR (run.reserveMs, 20.0, 10.0);
        // a block in flight and a block's rhythm below the reserve, not the loss
        for (size_t s = 30; s < run.heldMsAt.size(); ++s)
            EXPECT_GT (run.heldMsAt[s], run.reserveMsAt[s] - 2.0 * 256.0 / 48.0) << "at " << s << " s";
        const auto report = test::followSkips (run.rendered, signal, (size_t) (9.0 * rate), 20000, 14400,
                                               DriftFifo::quietLevel, true);
        EXPECT_TRUE (report.clean()) << report.firstProblem;
        EXPECT_GT (report.compared, (long) (50.0 * rate));
        std::printf ("loss %d ms: reserve %.1f ms, held %.1f ms at the end\n", lossMs, run.reserveMs,
                     run.heldMsAt.back());
    }
}

// A source that hands over more than its clock at once (its server passing on a backlog)
// leaves the ring holding more than the reserve, which would wait there for good: it is
// given back by skipping silence in the pauses, never the voice.
TEST (DriftFifoPacedStep, ABacklogBeyondTheReserveIsSkippedInThePauses)
{
    constexpr double rate = 48000.0, seconds = 40.0;
    const auto signal = test::phrasedSpeech (rate, seconds + 5.0, 0.5f, 0.0002f);
    PacedCase backlog { "Backlog60ms", 1.0, {}, { 0.0 } };
    backlog.aheadAt = 8.0;
    backlog.aheadSamples = 2880;
    const auto run = runPaced (backlog, signal, seconds);

    EXPECT_TRUE (run.dryTimes.empty());
    EXPECT_GT (run.heldMsAt[9], run.reserveMsAt[9] + 50.0) << "the backlog should have arrived";
    EXPECT_LT (run.heldMsAt.back(), run.reserveMsAt.back() + 2.0 * 256.0 / 48.0);
    const auto report = test::followSkips (run.rendered, signal, (size_t) (2.0 * rate), 20000, 14400,
                                           DriftFifo::quietLevel);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.skips, 0);
    std::printf ("backlog: held %.1f ms as it came, %.1f ms at the end (reserve %.1f ms)\n", run.heldMsAt[9],
                 run.heldMsAt.back(), run.reserveMs);
}

//==============================================================================
// The delay comes back down without a sound: after a stall raised the reserve, the reader
// skips samples of the pauses (never of the voice) until the reserve is where it started.
// What is played is the input itself, at a lag that only shrinks, and only at a skip.

// Paced: a 150 ms stall of the machine empties the server's queue once; a minute later the
// reserve is within 10 ms of its start and every skipped sample was one of silence.
TEST (DriftFifoSilenceSkip, PacedReserveComesBackDownInThePauses)
{
    constexpr double rate = 48000.0, seconds = 66.0;
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    const PacedCase stall { "OneStall150ms", 1.0, { 5.0 }, { 0.15 } };
    const auto run = runPaced (stall, signal, seconds);

    EXPECT_EQ (run.dryBefore, 1);
    EXPECT_EQ (run.dryAfter, 0);
    EXPECT_GT (run.highestReserveMs, 1.25 * 150.0) << "the stall should have raised the reserve to cover it";
    EXPECT_NEAR (run.reserveMs, 20.0, 10.0);
    // from the first phrase after the stall to the end
    const auto report = test::followSkips (run.rendered, signal, (size_t) (5.5 * rate), 20000, 14400,
                                           DriftFifo::quietLevel);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.skips, 0);
    EXPECT_NEAR ((double) report.lastLag, 0.020 * rate, 0.010 * rate);
    EXPECT_GT (report.compared, (long) (50.0 * rate));
    std::printf ("paced: reserve %.1f ms at the end (highest %.1f), lag %ld -> %ld samples in %ld skips of %ld "
                 "samples, loudest skipped %.5f\n",
                 run.reserveMs, run.highestReserveMs, report.firstLag, report.lastLag, report.skips,
                 report.skippedSamples, report.loudestSkipped);
}

// A voice that never pauses keeps the delay the stall left: nothing of it is skipped.
TEST (DriftFifoSilenceSkip, PacedVoiceWithoutPausesIsNeverSkipped)
{
    constexpr double rate = 48000.0, seconds = 66.0;
    const auto signal = test::bandLimitedNoise ((int) (rate * (seconds + 1.0)), 0.2f, 9);
    const PacedCase stall { "OneStall150ms", 1.0, { 5.0 }, { 0.15 } };
    const auto run = runPaced (stall, signal, seconds);
    const auto report = test::followSkips (run.rendered, signal, (size_t) (5.5 * rate), 20000, 14400,
                                           DriftFifo::quietLevel);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.skips, 0);
    EXPECT_EQ (run.dryAfter, 0);
}

//==============================================================================
// Paced: what the server's dry queues teach. A machine that is busy makes the microphone
// late now and then while the server plays on time: the queue runs dry with no stall of
// the output's own thread. Once that recurs, the reserve that covers it is held.
namespace
{
// irregular times from `start` to `end`, `gaps` cycled through
std::vector<double> everyFew (double start, double end, std::vector<double> gaps)
{
    std::vector<double> t;
    for (size_t k = 0; start + 0.0 < end; start += gaps[k++ % gaps.size()])
        t.push_back (start);
    return t;
}
} // namespace

struct LearnCase
{
    const char* name;
    double lateMs;          // how late the microphone is at each hiccup
    double needMs;          // the smallest reserve that covers it (the lateness and a block)
};

void PrintTo (const LearnCase& c, std::ostream* os) { *os << c.name; }

class DriftFifoPacedLearning : public testing::TestWithParam<LearnCase>
{
};

// Eight minutes with the microphone late every 13-37 s: after the first two minutes the
// queue never runs dry, and the reserve held is at most half as much again as what covers
// the lateness. Every sample between the dry queues is the input itself.
TEST_P (DriftFifoPacedLearning, RecurringDryQueuesAreCoveredForGood)
{
    constexpr double rate = 48000.0, seconds = 480.0;
    const auto& c = GetParam();
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    PacedCase late { c.name, 1.0, {}, { 0.0 } };
    late.micLate = everyFew (5.0, seconds, { 13.0, 31.0, 19.0, 37.0, 23.0 });
    late.micLateLength = c.lateMs / 1000.0;
    const auto run = runPaced (late, signal, seconds);

    const auto dryLater = std::count_if (run.dryTimes.begin(), run.dryTimes.end(), [] (double t) { return t > 120.0; });
    EXPECT_EQ (dryLater, 0) << run.dryTimes.size() << " dry queues in all, the last at " << run.dryTimes.back() << " s";
    EXPECT_GE (run.reserveMs, c.needMs);
    EXPECT_LE (run.reserveMs, 1.5 * c.needMs);
    // between the dry queues (from the first phrase after the last one) the input itself
    const auto from = (size_t) ((run.dryTimes.empty() ? 5.0 : run.dryTimes.back() + 3.0) * rate);
    const auto report = test::followSkips (run.rendered, signal, from, 20000, 14400, DriftFifo::quietLevel, true);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.compared, (long) (200.0 * rate));
    std::printf ("%s: %zu dry queues (last at %.1f s), reserve %.1f ms at the end\n", c.name, run.dryTimes.size(),
                 run.dryTimes.empty() ? 0.0 : run.dryTimes.back(), run.reserveMs);
}

INSTANTIATE_TEST_SUITE_P (
    MicrophoneLate,
    DriftFifoPacedLearning,
    testing::Values (LearnCase { "Late30ms", 30.0, 35.3 }, LearnCase { "Late45ms", 45.0, 50.3 },
                     LearnCase { "Late60ms", 60.0, 65.3 }),
    [] (const testing::TestParamInfo<LearnCase>& p) { return std::string (p.param.name); });

// The reserve learnt holds through minutes of quiet (from one minute to almost the whole
// hold after the last hiccup it does not move), then comes back down in the pauses to
// within 10 ms of its start; raised, it was played in by stretching pauses, never the voice.
TEST (DriftFifoPacedLearning, LearntReserveHoldsForMinutesThenComesDown)
{
    constexpr double rate = 48000.0, lastHiccup = 150.0;
    constexpr double seconds = lastHiccup + ReserveRule::holdSeconds + 2.5 * ReserveRule::lowerSeconds;
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    PacedCase late { "Late40msThenQuiet", 1.0, {}, { 0.0 } };
    late.micLate = everyFew (5.0, lastHiccup + 1.0, { 13.0, 31.0, 19.0, 37.0, 23.0 });
    late.micLateLength = 0.040;
    const auto run = runPaced (late, signal, seconds);

    ASSERT_FALSE (run.dryTimes.empty());
    const auto quietFrom = (size_t) late.micLate.back() + 1;
    // (what the last hiccups' stalls asked for on top is forgotten within a minute)
    const auto learnt = run.reserveMsAt[quietFrom + 60];
    const auto lateInTheHold = quietFrom + (size_t) ReserveRule::holdSeconds - 10;
    EXPECT_GT (learnt, 40.0);
    EXPECT_EQ (run.reserveMsAt[lateInTheHold], learnt) << "forgotten within the hold";
    EXPECT_LT (run.reserveMs, 20.0 + 10.0);
    // only silence was skipped
    const auto report = test::followSkips (run.rendered, signal, (size_t) ((run.dryTimes.back() + 3.0) * rate), 20000,
                                           14400, DriftFifo::quietLevel, true);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    std::printf ("learnt %.1f ms, %.1f ms late in the hold after the last hiccup (%.1f s), %.1f ms at the end\n",
                 learnt, run.reserveMsAt[lateInTheHold], late.micLate.back(), run.reserveMs);
}

// Once the machine has shown that its dry queues recur, what covers its long stalls stays
// while they keep coming: stalls of 100 ms every five minutes (longer apart than the hold
// of what the dry queues taught) are all bridged after the first, by no more than covers
// them once the dry queues' guesses are forgotten.
TEST (DriftFifoPacedLearning, BridgedStallsKeepTheReserveHeld)
{
    constexpr double rate = 48000.0, seconds = 760.0;
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    PacedCase late { "Late40msThenStalls", 1.0, { 90.0, 390.0, 690.0 }, { 0.1 } };
    late.micLate = everyFew (5.0, 61.0, { 13.0, 31.0, 19.0 });
    late.micLateLength = 0.040;
    const auto run = runPaced (late, signal, seconds);

    ASSERT_FALSE (run.dryTimes.empty());
    const auto dryLater = std::count_if (run.dryTimes.begin(), run.dryTimes.end(), [] (double t) { return t > 120.0; });
    EXPECT_EQ (dryLater, 0) << run.dryTimes.size() << " dry queues in all, the last at " << run.dryTimes.back() << " s";
    // (the reader sees the stall from its last request before it: up to a block longer)
    const double blockMs = 256.0 / 48.0;
    EXPECT_LE (run.reserveMsAt[680], 1.25 * (100.0 + blockMs) + 2.0 * blockMs + 1.0) << "more than covers the stall";
    const auto report = test::followSkips (run.rendered, signal, (size_t) ((run.dryTimes.back() + 3.0) * rate), 20000,
                                           14400, DriftFifo::quietLevel, true);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    std::printf ("bridged stalls: %zu dry queues (last at %.1f s), reserve %.1f ms before the last stall\n",
                 run.dryTimes.size(), run.dryTimes.back(), run.reserveMsAt[680]);
}

// In-program reserve (JACK, ALSA): the microphone's device stalls for 40 ms, the reader
// runs dry once and primes to a raised reserve; it comes back down in the pauses.
TEST (DriftFifoSilenceSkip, InProgramReserveComesBackDownInThePauses)
{
    constexpr double rate = 48000.0, seconds = 70.0;
    constexpr int block = 256;
    const auto signal = test::phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    DriftFifo fifo;
    fifo.configure (rate, rate, 0.020 * rate);
    const auto startReserve = 0.020 * rate;
    const auto producerAt = [] (double due) { return due >= 5.0 && due < 5.04 ? 5.04 : due; };

    std::vector<float> delivered, out (block);
    long pushes = 0, pulls = 0;
    float highest = 0.0f;
    for (;;)
    {
        const double pushAt = producerAt ((double) (pushes + 1) * block / rate);
        const double pullAt = (double) (pulls + 1) * block / rate + 0.0001;
        if (pullAt > seconds)
            break;
        if (pushAt <= pullAt)
        {
            fifo.push (signal.data() + pushes * block, block, pushAt);
            ++pushes;
            continue;
        }
        fifo.pull (out.data(), block, pullAt);
        delivered.insert (delivered.end(), out.begin(), out.end());
        ++pulls;
        highest = std::max (highest, fifo.getReserve());
    }
    EXPECT_EQ (fifo.getUnderruns(), 1);
    EXPECT_GT (highest, startReserve + 0.02 * rate) << "the stall should have raised the reserve";
    EXPECT_LT (fifo.getReserve(), startReserve + 0.010 * rate);
    const auto report = test::followSkips (delivered, signal, (size_t) (5.5 * rate), 20000, 14400,
                                           DriftFifo::quietLevel);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.skips, 0);
    EXPECT_LT ((double) report.lastLag, startReserve + 2.0 * block + 0.010 * rate);
    EXPECT_EQ (fifo.getSkippedSilence(), report.skippedSamples);
    std::printf ("in program: reserve %.1f ms at the end (highest %.1f), lag %ld -> %ld samples in %ld skips\n",
                 fifo.getReserve() * 1000.0 / rate, highest * 1000.0 / rate, report.firstLag, report.lastLag,
                 report.skips);
}

//==============================================================================
// Paced, the stream's start: a stall during it that asks for more than the start's cover
// raises the reserve at once, so a second, longer one a little later finds it there.
namespace
{
struct StartCase
{
    double firstMs, secondMs;   // the output's thread away between two requests, at 3 s and 5 s
};

void PrintTo (const StartCase& c, std::ostream* os) { *os << c.firstMs << " ms, then " << c.secondMs << " ms"; }

class DriftFifoPacedStart : public testing::TestWithParam<StartCase>
{
};
} // namespace

// PipeWire's quantum of 1024 samples, the microphone's 10 ms blocks, the output writing 256:
// a first stall that spans four quanta with two writes asks for five quanta and two writes
// (117 ms), more than the start's 100 ms; the server takes five quanta (107 ms) while the
// thread is away the second time, which the start's cover alone cannot carry.
TEST_P (DriftFifoPacedStart, AStallInTheStartRaisesTheReserveAtOnce)
{
    const auto& c = GetParam();
    test::PacedCable cable;
    cable.take = 1024;
    const double cycle = 1024.0 / cable.rate;
    // each stall begins just after a request
    const auto after = [&] (double t) { return std::ceil (t / cycle) * cycle + 0.0001; };
    cable.outputStalls = { { after (3.0), c.firstMs / 1000.0 }, { after (5.0), c.secondMs / 1000.0 } };
    const auto run = cable.run (test::replaySpeech(), 12.0);

    EXPECT_GE (run.held (4.9), 5.0 * cycle + 2.0 * 256.0 / cable.rate - 0.001) << "the first stall's cover";
    EXPECT_TRUE (run.dryAt.empty()) << "ran dry at " << run.dryAt.front() << " s";
}

INSTANTIATE_TEST_SUITE_P (Quanta1024,
                          DriftFifoPacedStart,
                          testing::Values (StartCase { 75.0, 110.0 }, StartCase { 75.0, 115.0 }, StartCase { 80.0, 110.0 },
                                           StartCase { 80.0, 115.0 }));
