#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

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
// the microphone never delivered) is held where it now is: only a gradual move is drift. When priming ends the fill is trimmed to the reserve, so a burst that ended the
// wait adds no delay.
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
    // server then played silence: the delay has grown anyway). The reserve rises at once
    // to what covers the stall (`stallCover`), by half at least (by a whole quantum where
    // the server takes whole quanta), and the reader primes to it. What the stall itself
    // asked for is forgotten (held 10 s, then halved every 10 s);
    // one within ten minutes of another event (a dry queue, a late request or a near miss)
    // shows the machine does this: from then on what covers the worst of them is held until
    // it has been quiet for three minutes, and then it comes down by a third every two
    // minutes, never below the start reserve, by skipping silence; and what covers the
    // longest stall of the last five to ten minutes stays as long as events or long stalls
    // keep coming. One that a long stall of the program brought and that asks far more than
    // those before it is held so only if another as large follows within 40 s
    // (`largeEventTrialSeconds`).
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
    // stream's start (the devices opening, the first blocks, whatever the program does as it
    // starts): its stalls and the server's events are no part of what this machine does. The
    // reserve then is at least `startCoverSeconds`, raised as far as they ask; when the start
    // is over that fades out in the pauses, and none of it is held or makes a later event a
    // recurring one. A machine that stalls soon after the start keeps a cover of its own for
    // its first minute (not what the start's stalls asked for), the server's events learnt
    // beneath it: a near miss is measured against what they taught.
    void configure (double producerRate, double consumerRate, double startReserve,
                    double learntReserve = 0.0, double startSeconds = 0.0) noexcept;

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
    // A stall is remembered fully for this long, then half of it is forgotten every
    // half-life: a paced reserve comes back down within a minute of a stall.
    static constexpr double stallHoldSeconds = 10.0;
    static constexpr double stallHalfLifeSeconds = 10.0;
    // Paced: the reserve that covers a stall of the output's thread (`stallCover`): twice a
    // short one, a quarter more than a long one and two writes; on a server that takes
    // whole quanta, the quantum and two writes, and a quantum more for each cycle the
    // stall (and two writes) spans.
    static constexpr double shortStallSeconds = 0.05;
    static constexpr double stallCoverFactor = 1.25;
    // Paced, dry queues and late requests: one within `recurSeconds` of the one before
    // holds what covers the worst of them (after a dry queue `coverFactor` times the
    // reserve that ran dry, at least) for `holdSeconds` of quiet; after that a third of it
    // goes every `lowerSeconds`. Events closer together
    // than `sameEventSeconds` are one (a late request and the dry queue it brings).
    // But a dry queue that a long stall of the output's thread brought, asking more than
    // `coverFactor` times what was held before it, with no dry queue in the ten minutes
    // before, stays held only if an event or a long stall asking as much follows within
    // `largeEventTrialSeconds`; else what it held comes back to what was held before it and
    // its own cover fades as a lone one's (a desktop at rest meets a near miss now and then,
    // so a single stall of the program recurs): a minute after a single 150 ms stall the
    // delay is back, its cover an eighth left at 40 s and the pauses of 20 s of speech to
    // skip the rest in.
    static constexpr double coverFactor = 1.5;
    static constexpr double recurSeconds = 600.0;
    static constexpr double holdSeconds = 180.0;
    static constexpr double lowerSeconds = 120.0;
    static constexpr double sameEventSeconds = 1.0;
    static constexpr double largeEventTrialSeconds = 40.0;
    // A request that finds less than the rest of this part of the reserve queued is a near
    // miss; a quarter more than it used covers it.
    static constexpr double nearMissUse = 0.6;
    static constexpr double nearMissCover = 1.25;
    static constexpr double lowerHysteresisSeconds = 0.002;
    static constexpr double maxCorrection = 0.01;
    static constexpr double minDrift = 0.000002;        // 2 ppm: less is no clock drift
    // Paced: a window's average fill that moved by more than this part of the reserve
    // from the window before has stepped (at 20 ms, 2 ms in 2 s: 1000 ppm, no drift).
    static constexpr double stepFraction = 0.1;
    // Paced: a fill short of where it was primed (by more than this part of the reserve and
    // a write) for this many windows in a row is topped up with silence in the next pause.
    static constexpr int shortWindowsToTopUp = 2;
    // Paced: a measure of what the server takes at once that moved by less than this part
    // of the quantum in use is the measure's jitter, not a new quantum.
    static constexpr double takeTolerance = 0.125;
    // Paced, during a stream's start (see configure): the least reserve held; after it, what
    // covered the start is halved every `startFadeHalfLifeSeconds`, from the start's end on.
    // Where the machine stalled soon after the start, `coverFactor` times `startCoverSeconds`
    // is held until `startCoverHoldSeconds` after the start began, then halved the same way.
    static constexpr double startCoverSeconds = 0.1;
    static constexpr double startCoverHoldSeconds = 60.0;
    static constexpr double startFadeHalfLifeSeconds = 5.0;

private:
    static constexpr std::uint64_t ringSize = 65536;

    std::vector<float> ring;
    // for each sample: how many samples up to and including it were quiet
    std::vector<std::uint32_t> quietRuns;
    static constexpr std::uint64_t mask = ringSize - 1;
    // The most the reader waits for: room for a block beside it in the ring.
    static constexpr double maxNeed = (double) (ringSize - 4096);

    void startOver (double need) noexcept;
    bool takeReset (std::uint64_t w, std::uint64_t& r, double floor) noexcept;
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
    double pacedTarget() const noexcept;
    double learntTarget() const noexcept;   // pacedTarget apart from the start's cover
    double rememberedCover() const noexcept;
    double stallCover (double stall) const noexcept;   // the reserve that covers a stall
    double takeFloor() const noexcept;                 // the least a server that takes whole quanta plays
    double heldLevel() const noexcept;
    double stallFloor() const noexcept;
    void noteRequest (double now) noexcept;
    // paced: holds the start's reserve, once after a reset that began a start
    void beginStart() noexcept;
    // paced: counts the start's time from the first request on, ends it, and fades its cover
    void followStart (double now) noexcept;
    double startFade() const noexcept;     // what is left of the start's cover
    // paced, during the start: what covers a stall or event of it is kept apart; true then
    bool coverStart (double cover) noexcept;
    void remember (double cover) noexcept;   // a stall that asks for more than the one remembered now
    // `used`: how much of the reserve a near miss used (0: all of it, the queue ran dry)
    // `ranDry`: the queue ran dry (not a near miss or a late request)
    void serverEvent (double awaySeconds, double used, bool ranDry = false) noexcept;
    // paced: puts an event that asks far more than the ones before it on trial, or judges
    // the one on trial by it; counts the trial's time and lowers what it held after it
    void judgeLargeEvent (double cover, bool same) noexcept;
    void followLargeEvent (double dt) noexcept;
    void lowerPacedReserve() noexcept;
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
    double reserve = 0.0;        // wanted fill; 0 = not known yet (set at the first pull)
    // Fill steered to (paced: the delay held): follows a raised reserve at a bounded
    // speed, a lowered one by the silence skipped.
    double setpoint = 0.0;
    double baseReserve = 0.0;    // where this start began: the lowest a paced reserve returns to
    double stallMemory = 0.0;    // what covers the longest recent stall, producer samples (paced)
    double stallAge = 0.0;       // seconds since it
    // Paced: what the server's dry queues and late requests taught (producer samples).
    double held = 0.0;           // held while they recur (0: none)
    // what covers the worst of the events of this period of `holdSeconds`, and of the one before
    double covered = 0.0, coveredBefore = 0.0, coverAge = 0.0;
    double sinceEvent = 0.0;     // seconds of the consumer's clock since the last event
    // the present event: what was held before it (of the events; with the long stalls and
    // what the events of the last five to ten minutes asked), the longest stall its reports
    // gave, and whether the queue ran dry in it
    double eventFloor = 0.0, eventStall = 0.0;
    bool eventRanDry = false;
    // what the events of this period of half `recurSeconds` asked, and of the one before
    double asked = 0.0, askedBefore = 0.0;
    // a large event on trial (see `largeEventTrialSeconds`): whether one is, what was held
    // before it, the seconds since it; the seconds since the last dry queue, and whether
    // one had come in the ten minutes before the present event
    bool largeEventOnTrial = false, dryRecently = false;
    double largeEventFloor = 0.0, largeEventAge = 0.0, sinceDry = 0.0;
    // what covers the longest stall of the output's thread over 50 ms in this period of half
    // `recurSeconds`, and in the one before, and the seconds since the last such stall
    double longStallCover = 0.0, longStallCoverBefore = 0.0, longStallAge = 0.0, sinceLongStall = 0.0;
    // Paced, the stream's start: how long it lasts, when its first request came (-1: not
    // yet), what covered its stalls and events (0 once it and a held cover have faded out),
    // and the seconds since it was over
    bool starting = false;
    // a stall or event after the start asked for more than the machine had taught; a cover
    // of its own (`heldCover`) then holds until `startCoverHoldSeconds`
    bool stallsAfterStart = false, startHeld = false;
    double startLength = 0.0, startedAt = -1.0, startCover = 0.0, startFadeAge = 0.0;
    // on that machine, the cover held until `startCoverHoldSeconds`, and the seconds since then
    double heldCover = 0.0, holdFadeAge = 0.0;
    bool eventSeen = false;
    bool recurring = false;      // the last event came within `recurSeconds` of one before
    bool stretching = false;     // priming in a pause to play in a raised reserve
    bool queueHeld = false;      // the queue downstream held the reserve since priming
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
    double lastUnit = 0.0;        // paced: the consumer's write granularity, producer samples
    double lastTake = 0.0;        // paced: what the server takes at once (0: as it plays), producer samples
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
