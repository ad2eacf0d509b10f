#pragma once

namespace tvp
{

// How much reserve an output whose server keeps it in its own queue should hold, from
// what this machine has done: a plain value without threads or clocks. The stalls of the
// output's thread, the server's events and what each request finds queued go in with the
// time that passes; the reserve to hold comes out (producer samples; time in seconds).
//
//   reserve = min (cap, max (base, stall memory, recurring events' hold,
//                            long stalls' floor, the server's quantum and two writes,
//                            the start's cover))
//
// It rises at once to what is asked and comes down at the requests (the queue follows by
// the silence skipped). The rules:
// - A stall is covered (`cover`: twice a short one, a quarter more than a long one and two
//   writes; whole quanta where the server takes them) and forgotten: held 10 s, then
//   halved every 10 s.
// - An event (a dry queue, a late request, a near miss) asks for what would have covered
//   it. A lone one is covered for a while and forgotten like a stall. One within ten minutes
//   of another makes the machine one that does this: what covers the worst of them is held
//   until three minutes have been quiet, then a third of it goes every two minutes, and what
//   covers the longest stall of the last five to ten minutes stays while they keep coming.
// - What recurs is judged by what each event asked by its own measure (what covers its
//   stall, a quarter more than a near miss used), not by what its reports built up. A dry
//   queue that a long stall of the program brought and that asks more than is held and half
//   as much again as any event of the ten minutes before goes on trial: held whole, but
//   unless within 40 s another event or a long stall asks far more than was held before
//   it (a busy machine's hiccups, which the raised reserve bridges), everything comes back
//   to what was held before it and its own cover fades as a lone event's does. One that
//   asks half as much again as the one on trial is a trial of its own. A smaller event
//   before it (the start's, the server's hiccup) neither keeps it nor is made to recur by it.
// - The stream's start (its first `startSeconds`) is covered apart, by at least 100 ms: its
//   stalls and events are not what the machine does. The cover fades from the start's end;
//   a machine that stalls soon after the start keeps one of its own for its first minute.
class ReserveRule
{
public:
    // A stream starts: `rate` producer samples a second, `base` the least reserve (the
    // start reserve), `cap` the most, `learnt` what the machine taught before a reopen
    // (held as such), `startSeconds` how long its start lasts (0: no start cover). The
    // reserve starts at what that holds.
    void begin (double rate, double base, double cap, double learnt, double startSeconds) noexcept;

    // At each of the server's requests, in this order:
    // - the start's time, counted from the stream's first request at `now` (any clock in
    //   seconds). True when the reserve rose to the start's least cover just now: the
    //   queue is primed to it at once, not in the next pause;
    bool startRequest (double now) noexcept;
    // - what the consumer writes at once and what the server was measured to take at once
    //   (0: as it plays), producer samples. Returns the least the queue must hold at once
    //   (0: no least): a server that takes whole quanta holds back a shorter queue;
    double setServer (double unit, double measuredTake) noexcept;
    // - how long the output's thread was away since the request before;
    void requestGap (double awaySeconds) noexcept;
    // - what the queue downstream held and the delay held there (`setpoint`), producer
    //   samples, `primed` when priming ended just now. A request that finds most of the
    //   reserve used is a near miss, learnt as an event: returns how much it used (0: no
    //   near miss). Then the reserve comes down where nothing asks for it any more.
    double checkQueue (double downstream, double setpoint, bool primed) noexcept;
    // While nothing flows (no request is a stall): the reserve comes down where it may.
    void idle() noexcept;

    // Between requests, from the output's device:
    // the server's queue ran dry after the output's thread was away `awaySeconds`;
    void ranDry (double awaySeconds) noexcept;
    // the server asked only after `awaySeconds`, longer than its queue would last;
    void requestLate (double awaySeconds) noexcept;
    // `seconds` of playing passed.
    void advance (double seconds) noexcept;

    // The reserve to hold now: it rises at once to what an event, a whole quantum or the
    // start asks for, and comes down to `target` at the requests (a whole sample at least).
    double reserve() const noexcept { return reserveNow; }
    // What the consumer writes at once and what the server takes at once, as last set.
    double unit() const noexcept { return lastUnit; }
    double take() const noexcept { return lastTake; }

    // A stall is remembered fully for this long, then half of it is forgotten every half-life.
    static constexpr double stallHoldSeconds = 10.0;
    static constexpr double stallHalfLifeSeconds = 10.0;
    // A longer stall is the machine, not jitter of the thread's wake-ups; a quarter more
    // than it (and two writes) covers it.
    static constexpr double shortStallSeconds = 0.05;
    static constexpr double stallCoverFactor = 1.25;
    // After a dry queue half as much again as the reserve held; "far more" than before.
    static constexpr double coverFactor = 1.5;
    // Events this close recur; what covers them is held for `holdSeconds` of quiet, then a
    // third goes every `lowerSeconds`. Reports closer than `sameEventSeconds` are one event.
    static constexpr double recurSeconds = 600.0;
    static constexpr double holdSeconds = 180.0;
    static constexpr double lowerSeconds = 120.0;
    static constexpr double sameEventSeconds = 1.0;
    static constexpr double largeEventTrialSeconds = 40.0;
    static constexpr double nearMissCover = 1.25;   // of what a near miss used
    // The start's least cover; held until a minute after the start began where the machine
    // stalled soon after it; halved every `startFadeHalfLifeSeconds` after that.
    static constexpr double startCoverSeconds = 0.1;
    static constexpr double startCoverHoldSeconds = 60.0;
    static constexpr double startFadeHalfLifeSeconds = 5.0;
    // A request that finds less than the rest of this part of the reserve queued is a near
    // miss (a write and a quantum below it are the queue's own rhythm).
    static constexpr double nearMissUse = 0.6;
    // A measure of what the server takes at once that moved by less than this part of the
    // quantum in use is the measure's jitter, not a new quantum.
    static constexpr double takeTolerance = 0.125;

private:
    // What the machine's stalls and the server's events ask for now, and the same apart
    // from the start's cover.
    double target() const noexcept;
    double learnt() const noexcept;
    // The reserve that covers a stall of `stall` producer samples.
    double cover (double stall) const noexcept;
    // What a stall of `stall` producer samples asks by its own measure: its cover, and at
    // least a quarter more than a long one and two writes.
    double need (double stall) const noexcept;
    // The least a server that takes whole quanta plays: its quantum and two writes (0: none).
    double takeFloor() const noexcept;
    // `used`: how much of the reserve a near miss used (0: all of it or unknown)
    void serverEvent (double awaySeconds, double used, bool dry) noexcept;
    // the reserve up to what is asked for now, or down to it
    void raise() noexcept;
    void lower() noexcept;
    void judgeLargeEvent (double cover, bool same) noexcept;
    bool followStart (double now) noexcept;
    bool coverStart (double cover) noexcept;
    void remember (double cover) noexcept;
    double rememberedCover() const noexcept;
    double heldLevel() const noexcept;
    double stallFloor() const noexcept;
    double startFade() const noexcept;
    double capped (double v) const noexcept;

    double rate = 48000.0, base = 0.0, cap = 0.0;
    double reserveNow = 0.0;
    double lastUnit = 0.0, lastTake = 0.0;
    // the queue downstream held the reserve since it was last primed (a near miss counts
    // only then: a queue the server holds back before its start grows from less)
    bool queueHeld = false;
    // what covers the longest recent stall, and the seconds since it
    double stallMemory = 0.0, stallAge = 0.0;
    // held while events recur (0: none); what covers the worst of the events of this
    // period of `holdSeconds` and of the one before
    double held = 0.0, covered = 0.0, coveredBefore = 0.0, coverAge = 0.0;
    double sinceEvent = 0.0;
    bool eventSeen = false, recurring = false;
    // the present event: what was held before it, what it and the ten minutes before it
    // asked, the longest stall its reports gave, whether the queue ran dry in it
    double eventFloor = 0.0, eventAskedBefore = 0.0, eventStall = 0.0;
    bool eventRanDry = false;
    // what the events of this period of half `recurSeconds` asked, and of the one before
    double asked = 0.0, askedBefore = 0.0;
    // a large event on trial: what was held before it, what it asked by its own measure,
    // the seconds since it
    bool largeEventOnTrial = false;
    double largeEventFloor = 0.0, largeEventNeed = 0.0, largeEventAge = 0.0;
    // what covers the longest stall over 50 ms in this period of half `recurSeconds` and
    // the one before, the seconds since the period began and since the last such stall
    double longStallCover = 0.0, longStallCoverBefore = 0.0, longStallAge = 0.0, sinceLongStall = 0.0;
    // the stream's start: whether it lasts, its length, when its first request came (-1:
    // not yet), what covered it, the seconds since it was over
    bool starting = false, stallsAfterStart = false, startHeld = false;
    double startLength = 0.0, startedAt = -1.0, startCover = 0.0, startFadeAge = 0.0;
    // where the machine stalled soon after the start: the cover held for its first minute
    double heldCover = 0.0, holdFadeAge = 0.0;
};

} // namespace tvp
