#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ReserveRule.h"
#include "ReserveTimeline.h"

namespace tvp
{

// Seconds from a monotonic high-resolution clock; the common time base of both
// sides of every DriftFifo.
double hiResSeconds() noexcept;

// Carries a mono signal from one audio device's thread to another's, whose clock,
// block size and rate may differ. Single producer, single consumer. The reader
// resamples continuously at the nominal rate ratio.
//
// The reserve (the fill the reader steers to) follows the jitter this pair of devices
// really has: it starts at the larger of the configured start reserve and the two
// blocks with a guard, rises at once when the fill came close to running dry or ran
// dry (by all the reader missed), and falls, a quarter of the excess at a time, once
// half a minute of observations shows it larger than needed. A raised reserve is played
// in as a small, bounded change of reading speed, so the delay glides; between equal
// rates the reader then returns to whole samples, so that the output is the input itself
// again, not an interpolation of it. A lowered reserve is played in only where nobody
// hears it: the reader skips samples of silence (20 ms and more below -60 dBFS), never
// one of the voice; only a signal without any such pause for 10 s is read a little
// faster instead (by 50 ppm, never heard).
//
// The speed correction for clock drift works on the fill averaged over seconds, and only
// outside a dead band as wide as that average wanders under the jitter: it is exactly
// still when both sides share one clock, and follows a real drift (above 2 ppm) with a
// slow integral term. Paced, a fill that stepped and stays (a server that rendered time
// the microphone never delivered) is held where it now is: only a gradual move is drift.
// When priming ends the fill is trimmed to the reserve, so a burst that ended the wait adds
// no delay. Where a sound server keeps the reserve in its own queue (paced), what this
// machine's stalls and the server's events ask of it is `ReserveRule`'s to say.
class DriftFifo
{
public:
    DriftFifo();

    DriftFifo (const DriftFifo&) = delete;
    DriftFifo& operator= (const DriftFifo&) = delete;

    // Producer: appends up to n samples; a full ring drops the rest of the block.
    void push (const float* src, int n, double now) noexcept;

    // Consumer: writes exactly n samples (silence while priming or after running dry).
    void pull (float* dst, int n, double now) noexcept;

    // Consumer, for an output whose server keeps the reserve in its own queue (a sound
    // server renders the time it missed at once after the machine stalled, before this
    // program has had a chance to run, so what it plays then must already be queued
    // there): how many samples may be pulled now, with `queued` consumer samples still
    // waiting downstream; the consumer writes in multiples of `granularity`. While priming,
    // as much silence as tops the queue up to the reserve; after that, all that has arrived,
    // so the pulls that follow never run dry. In this mode the reserve changes only by
    // priming again, never by a glide.
    // `now`: the time of the server's request, as for pull (the time between requests is
    // how long this thread was away). `serverTake`: consumer samples the server takes at
    // once at each cycle of its graph (a whole quantum), 0 for one that takes as it plays.
    int pacedReady (double queued, int granularity, double now, int serverTake = 0) noexcept;
    // Consumer, paced, while nothing flows towards the output: how many samples of
    // silence keep the queue at the reserve. The next flow primes on top of it.
    // `now`: the time of the server's request, as for pacedReady.
    int pacedIdle (double queued, double now) noexcept;
    // Consumer, paced: the downstream queue ran dry after a stall of `awaySeconds` (the
    // server then played silence: the delay has grown anyway). The reserve rises at once to
    // what the rule (`ReserveRule`) asks for now, and the reader primes to it.
    void pacedRanDry (double awaySeconds) noexcept;
    // Consumer, paced: the server asked only after `awaySeconds`, longer than the queue it
    // had would last (it may have caught up without playing a gap). Learnt as a dry queue;
    // a raised reserve is played in by stretching the next pause with silence.
    void pacedRequestLate (double awaySeconds) noexcept;

    // Any thread (device start): new rates and the reserve to start from, in producer
    // samples; the reader starts over on them at its next pull. A larger `learntReserve`
    // (what this machine's stalls taught an output that is being reopened) is started
    // from instead and comes down like one a stall raised.
    // Paced, the first `startSeconds` from the server's first request after this are the
    // stream's start, covered apart (`ReserveRule`).
    void configure (double producerRate, double consumerRate, double startReserve,
                    double learntReserve = 0.0, double startSeconds = 0.0) noexcept;

    // Paced, what the output meets is also added to `timeline` (none: nothing kept). Set
    // before the consumer runs; it must outlive this.
    void setTimeline (ReserveTimeline* t) noexcept { timeline = t; }

    // Any thread, for the status display.
    float getDisplayFill() const noexcept { return displayFill.load (std::memory_order_relaxed); }
    // Any thread: what the ring holds now, in producer samples (paced, the rest of the
    // reserve waits downstream).
    float getFill() const noexcept
    {
        const auto r = readPos.load (std::memory_order_acquire);
        return (float) (writePos.load (std::memory_order_acquire) - r);
    }
    // The reserve the reader steers to now, in producer samples.
    float getReserve() const noexcept { return displayReserve.load (std::memory_order_relaxed); }
    // The present drift correction of the reading speed (0.001 = 0.1 % faster).
    double getDriftCorrection() const noexcept { return displayDrift.load (std::memory_order_relaxed); }
    double getProducerRate() const noexcept { return producerRate.load (std::memory_order_relaxed); }
    int getUnderruns() const noexcept { return underruns.load (std::memory_order_relaxed); }
    int getOverflows() const noexcept { return overflows.load (std::memory_order_relaxed); }
    // Samples of silence skipped to lower the delay, since construction.
    std::int64_t getSkippedSilence() const noexcept { return skippedSilence.load (std::memory_order_relaxed); }

    // Reserve, averaging and correction constants (seconds of the consumer's clock,
    // reading-speed changes as fractions).
    static constexpr double windowSeconds = 2.0;        // one window of fill observations
    static constexpr int windowsRemembered = 15;        // the reserve falls only below all of them
    static constexpr double averageSeconds = 4.0;       // time constant of the averaged fill
    static constexpr double guardSeconds = 0.002;       // the lowest fill the reserve keeps
    // Drift loop on the averaged fill: proportional 0.1 per second of fill error,
    // integral critically damped with it (settles in about a minute).
    static constexpr double proportionalPerSecond = 0.1;
    static constexpr double integralPerSecond2 = 0.0025;
    static constexpr double stallSeconds = 0.05;        // a longer starvation is a stall, not jitter
    static constexpr double maxReserveSeconds = 0.25;   // more is no jitter: a producer that is
                                                        // too slow must not drive the delay up
    // Reading slower while the reserve builds up (faster than a drift of 100 ppm takes
    // it away): near half a sample in 100 ms, so the delay glides instead of jumping.
    static constexpr double raiseSpeed = 0.00012;
    static constexpr double lowerSpeed = 0.00005;
    static constexpr double glideAfterSeconds = 10.0;   // without silence to skip
    // Silence that may be skipped: every sample of the last 20 ms below -60 dBFS.
    static constexpr float quietLevel = 0.001f;
    static constexpr double quietSeconds = 0.02;
    static constexpr double lowerHysteresisSeconds = 0.002;
    static constexpr double maxCorrection = 0.01;
    static constexpr double minDrift = 0.000002;        // 2 ppm: less is no clock drift
    // Paced: a window's average fill that moved by more than this part of the reserve
    // from the window before has stepped (at 20 ms, 2 ms in 2 s: 1000 ppm, no drift).
    static constexpr double stepFraction = 0.1;
    // Paced: a fill short of where it was primed (by more than this part of the reserve and
    // a write) for this many windows in a row is topped up with silence in the next pause.
    static constexpr int shortWindowsToTopUp = 2;
private:
    static constexpr std::uint64_t ringSize = 65536;

    std::vector<float> ring;
    // for each sample: how many samples up to and including it were quiet
    std::vector<std::uint32_t> quietRuns;
    static constexpr std::uint64_t mask = ringSize - 1;
    // The most the reader waits for: room for a block beside it in the ring.
    static constexpr double maxNeed = (double) (ringSize - 4096);

    void startOver (double need) noexcept;
    bool takeReset (std::uint64_t w, std::uint64_t& r, double floor, double now) noexcept;
    // paced: an entry of the timeline, amounts in producer samples
    void record (ReserveTimeline::Kind kind, double at, double a, double b = 0.0) noexcept;
    // paced: a dry queue or late request after the output's thread was away `awaySeconds`
    void recordStall (ReserveTimeline::Kind kind, double awaySeconds) noexcept;
    void showReserve() noexcept;
    void restartAveraging() noexcept;
    double reserveCap() const noexcept;
    void observe (double est, double margin, double floor, double dt) noexcept;
    void closeWindow (double floor) noexcept;
    // samples a quiet stretch must last before its samples may be skipped
    std::uint32_t quietStretch() const noexcept;
    std::uint64_t skipSilence (std::uint64_t w, std::uint64_t r, double most) noexcept;
    // paced: skips the silence, moves the reader on and tells the drift loop; how many
    double skipPacedSilence (std::uint64_t w, std::uint64_t& r, double most) noexcept;
    void noteRequest (double now) noexcept;
    std::atomic<std::uint64_t> writePos { 0 }; // written by the producer only
    std::atomic<std::uint64_t> readPos { 0 };  // written by the consumer only
    // Written by configure, read by the consumer (and the status display).
    std::atomic<double> producerRate { 48000.0 };
    std::atomic<double> consumerRate { 48000.0 };
    std::atomic<double> startReserve { 960.0 };
    std::atomic<double> learntReserve { 0.0 };
    std::atomic<double> startSeconds { 0.0 };
    std::atomic<bool> resetRequest { true };
    std::atomic<float> displayFill { 0.0f };
    std::atomic<float> displayReserve { 0.0f };
    std::atomic<double> displayDrift { 0.0 };
    // Written by the producer, read by the consumer.
    std::atomic<double> lastWriteTime { 0.0 };
    std::atomic<std::int32_t> lastBlock { 0 };
    std::atomic<std::int32_t> underruns { 0 };
    std::atomic<std::int32_t> overflows { 0 };
    std::uint32_t quietRun = 0;  // producer only: quiet samples up to the last one written
    std::atomic<std::int64_t> skippedSilence { 0 };
    // Consumer only.
    bool paced = false;          // the reserve lives downstream (pacedReady)
    double downstream = 0.0;     // queued there at the last pacedReady, in producer samples
    int excessCalls = 0;         // pacedReady calls in a row that found far more than the reserve
    bool exactGrant = false;     // the last pacedReady offered every sample that had arrived
    double lastCorrection = 0.0; // of the reading speed, at the last pull
    double phase = 0.0;
    double smoothedFill = 0.0;
    bool priming = true;
    // Wanted fill, kept here for an output that keeps its reserve here (paced, the rule
    // keeps it: `rule.reserve()`); 0 = not known yet (set at the first pull).
    double reserve = 0.0;
    // Fill steered to (paced: the delay held): follows a raised reserve at a bounded
    // speed, a lowered one by the silence skipped.
    double setpoint = 0.0;
    // Paced: the reserve, from what this machine's stalls and the server's events ask of it.
    ReserveRule rule;
    ReserveTimeline* timeline = nullptr;
    // what was last added to it of the server, and the longest gap of the present slice
    double lastRecordedUnit = -1.0, lastRecordedTake = -1.0, gapSliceStart = 0.0, longestGap = 0.0;
    bool stretching = false;     // priming in a pause to play in a raised reserve
    double lastRequestTime = 0.0; // paced: the server's last request, 0 = not flowing before
    double sinceSilence = 0.0;   // seconds since the newest sample last closed a quiet stretch
    double averageError = 0.0;   // averaged (fill estimate - setpoint)
    // Where that average sits when nothing drifts (the block rhythm gives it an offset);
    // taken from the first full window after priming. No correction before it is known.
    double baseline = 0.0;
    bool baselineKnown = false;
    double lastWindowError = 0.0; // the fill's error averaged over the last window
    // Paced: the first window's error after priming (the queue as topped up), and how many
    // windows in a row since have found the fill short of it by more than a block: samples
    // the source never delivered, which leave the queue that much below the reserve.
    double primedError = 0.0;
    int windowsShort = 0;
    // ... and above it by more than a tenth of the reserve and two writes (then `surplus`
    // samples are skipped in the pauses)
    int windowsOver = 0;
    double surplus = 0.0;
    bool setpointMoved = false;   // paced: a skip moved the delay held in this window
    double lastBand = 0.0;        // the drift loop's dead band at the last pull (0: none yet)
    double drift = 0.0;          // integral part of the speed correction
    // observations of the current window and the remembered ones
    double windowTime = 0.0, windowWanted = 0.0, windowLow = 0.0, windowHigh = 0.0, windowErrorSum = 0.0;
    double recentWanted[windowsRemembered] {};
    double recentSpan[windowsRemembered] {};     // how far the averaged fill wandered
    int windowsSeen = 0;
    double deadBand = 0.0, initialBand = 0.0;
    // while priming after running dry: the fill that was missing at the shortfall, and
    // when it happened; the time until the producer returns is missing too
    bool starving = false;
    double starvedMargin = 0.0, starvedSince = 0.0;
    std::uint64_t starvedAt = 0;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);
};

} // namespace tvp
