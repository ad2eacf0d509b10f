#pragma once

namespace tvp
{

// What a sound server does with a paced playback stream's queue, seen from the stream's
// thread: whether it has begun to take from it, how long that thread was away between
// the server's requests (what a dry queue is blamed on), and how much of the queue the
// source may count on being played.
//
// PipeWire plays a stream only in whole quanta of its graph and holds back a shorter
// queue (playing silence instead, quantum after quantum), and it asks for nothing
// meanwhile, nor does it report the queue dry: a queue topped up to a reserve below its
// quantum would never start, or would stop for good. So there the stream offers a write
// every block besides the server's requests:
// - until the server has taken anything, once it has held the queue for longer than
//   `startSeconds`, every offer counts one block more of it as not played: the queue
//   grows by a block per offer, as far as there is something to write, until the server
//   starts;
// - once it plays, each offer hands on what has come since: the microphone's quantum
//   arrives just after the server's request of the same cycle, and waiting for the next
//   request would keep it a whole cycle longer;
// - a request overdue by half a cycle (two blocks at least) beyond the longest recent
//   time between two, while this thread ran on time (since its own return from a stall),
//   with a queue that may have come below a quantum meanwhile, means the queue was held
//   back, as good as dry: the offer says so, and the reserve rises as after a dry queue.
// PulseAudio plays what it has, asks and reports a dry queue; an idle null sink takes a
// new stream's first blocks only seconds later, and fed more meanwhile it would start
// with that much more delay. There only the server's requests are answered.
// Only arithmetic: it runs on the audio thread.
class ServerQueueWatch
{
public:
    struct Offer
    {
        bool write = false;     // offer the source a write now
        int counted = 0;        // the frames of the queue the source may count on
        double dryStall = 0.0;  // > 0: the server holds the queue back; blame the dry queue on this
        // > 0: the server asked this long after its last request (on whole quanta: this much
        // later than its cycle), later than the queue it had then would last (a near miss,
        // or a dry queue it may not report)
        double lateStall = 0.0;
    };

    // The stream (re)opened: nothing taken yet. `serverPlaysWholeQuanta`: the server holds
    // back a queue shorter than its graph's quantum (PipeWire).
    void reset (bool serverPlaysWholeQuanta) noexcept;

    // At a server's request (`asked`) or one of the stream's own offers every block of
    // `blockSeconds`, with `queued` frames in the server's queue.
    Offer offer (int queued, int blockFrames, double blockSeconds, bool asked, double now) noexcept;
    // After the write: `queued` frames are in the server's queue now.
    void wrote (int queued, double now) noexcept;

    // The server has taken from the queue since the open.
    bool started() const noexcept { return consuming; }
    // The stall a dry queue is blamed on: the longest time between requests of the last
    // second, or the time since the last one if longer.
    double stall (double now) const noexcept;

    // How long a server may hold a new stream's first frames before it counts as holding
    // them back: a server that plays them starts within a cycle of its graph.
    static constexpr double startSeconds = 0.02;

private:
    int playable (int queued, int blockFrames, double now) noexcept;
    double lateBy (int blockFrames, double blockSeconds, double now) const noexcept;

    double lastRequest = 0.0, longestGap = 0.0, longestGapAt = 0.0;
    double lastOffer = -1.0;      // the stream's last own offer
    double lastBlame = -1.0;      // when a held-back queue was last called dry
    double backAt = -1.0;         // when this thread last came back from a stall of its own
    double heldSince = -1.0;      // when the queue last went from empty to holding frames
    int queuedAfterWrite = 0;
    int heldBack = 0;             // frames of the queue counted as not played (before the start)
    bool consuming = false;
    bool wholeQuanta = false;
};

} // namespace tvp
