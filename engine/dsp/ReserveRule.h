#pragma once

namespace tvp
{

// How much reserve an output whose server keeps it in its own queue should hold, from
// what this machine has done: a plain value without threads or clocks. The stalls of the
// output's thread and the server's events go in with the time that passes; the reserve to
// hold comes out (producer samples; time in seconds).
//
// The rules:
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
//   it (a busy machine's hiccups, which the raised reserve bridges), everything comes back to what was held before it and its own
//   cover fades as a lone event's does. One that asks half as much again as the one on trial
//   is a trial of its own. A smaller event before it (the start's, the server's hiccup)
//   neither keeps it nor is made to recur by it.
// - The stream's start (its first `startSeconds`) is covered apart, by at least 100 ms: its
//   stalls and events are not what the machine does. The cover fades from the start's end;
//   a machine that stalls soon after the start keeps one of its own for its first minute.
class ReserveRule
{
public:
    // A stream starts: `rate` producer samples a second, `base` the least reserve (the
    // start reserve), `cap` the most, `learnt` what the machine taught before a reopen
    // (held as such), `startSeconds` how long its start lasts (0: no start cover).
    void begin (double rate, double base, double cap, double learnt, double startSeconds) noexcept;
    // At each request: what the consumer writes at once and what the server takes at once
    // (0: as it plays), producer samples.
    void setServer (double unit, double take) noexcept;
    // The stream's first request since begin: the least reserve its start holds (0: none).
    double beginStart() noexcept;
    // At each request, at `now` (any clock in seconds): counts the start's time. True when
    // a cover of the machine's own was taken up just now (the reserve must rise to `target`).
    bool followStart (double now) noexcept;
    // The output's thread was away `awaySeconds` between two of the server's requests.
    void requestGap (double awaySeconds) noexcept;
    // The server's queue ran dry after the output's thread was away `awaySeconds`.
    void ranDry (double awaySeconds, double reserveNow) noexcept;
    // The server asked only after `awaySeconds`, longer than its queue would last.
    void requestLate (double awaySeconds, double reserveNow) noexcept;
    // A request found the queue short by `used` of the reserve (producer samples).
    void nearMiss (double used, double reserveNow) noexcept;
    // `seconds` of playing passed.
    void advance (double seconds) noexcept;

    // The reserve to hold now, and the same apart from the start's cover.
    double target() const noexcept;
    double learnt() const noexcept;
    // The reserve that covers a stall of `stall` producer samples.
    double cover (double stall) const noexcept;
    // What a stall of `stall` producer samples asks by its own measure: its cover, and at
    // least a quarter more than a long one and two writes.
    double need (double stall) const noexcept;
    // The least a server that takes whole quanta plays: its quantum and two writes (0: none).
    double takeFloor() const noexcept;
    bool inStart() const noexcept { return starting; }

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

private:
    // `used`: how much of the reserve a near miss used (0: all of it or unknown)
    void serverEvent (double awaySeconds, double used, bool dry, double reserveNow) noexcept;
    void judgeLargeEvent (double cover, bool same) noexcept;
    bool coverStart (double cover) noexcept;
    void remember (double cover) noexcept;
    double rememberedCover() const noexcept;
    double heldLevel() const noexcept;
    double stallFloor() const noexcept;
    double startFade() const noexcept;
    double capped (double v) const noexcept;

    double rate = 48000.0, base = 0.0, cap = 0.0;
    double lastUnit = 0.0, lastTake = 0.0;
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
