#pragma once

#include "engine/audio/CycleLatency.h"

#include <pulse/sample.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_operation;
struct pa_mainloop_api;
struct timeval;

namespace tvp
{

// One device of the sound server (PulseAudio, or PipeWire through pipewire-pulse).
struct ServerDevice
{
    std::string name;          // the server's name, used to open it
    std::string description;   // what users see ("CABLE Input")
    int channels = 0;
    int sampleRate = 0;
    bool isInput = false;      // a source (else a sink)
    bool isMonitor = false;    // a source that only mirrors a sink
    // Where its sound comes from or goes to: a monitor's sink, a remapped source's or
    // sink's master ("device.master_device"); empty for a device of its own.
    std::string master {};
    std::uint32_t index = noIndex;    // the server's index
    std::uint32_t module = noIndex;   // the module that made it (a null sink, a remap)

    static constexpr std::uint32_t noIndex = 0xffffffffu;
};

// A stream a module of the server runs between devices (a loopback, a remap): it reads
// a source or writes into a sink.
struct ServerStream
{
    std::uint32_t device = ServerDevice::noIndex;   // the source read or the sink written
    bool readsSource = false;
    std::uint32_t module = ServerDevice::noIndex;
};

// A connection to the desktop's sound server through libpulse's threaded main loop.
// Its thread delivers every stream's audio and the server's device-change events.
// Never starts a server: without one, connecting fails and nothing is listed.
// No caller waits on the server for longer than `answerSeconds`: a server that lets a
// request or a stream's start run past that is taken as gone (a hung server, a stuck
// device) and the connection is dropped; its streams end as if the server had gone.
class PulseConnection
{
public:
    // The longest any caller waits for an answer of the server.
    static constexpr double answerSeconds = 2.0;

    enum class State
    {
        connecting,   // the server has not answered yet
        ready,
        failed        // no server, it refused, or the connection was dropped
    };

    // Starts connecting to the server libpulse finds (PULSE_SERVER or the session's) and
    // waits for it up to `waitSeconds`. Null when that failed at once or within the wait;
    // `error` then says why. A server that has not answered by then gives a connection
    // still connecting: `awaitReady` waits for it again (or not at all).
    static std::shared_ptr<PulseConnection> connect (std::string& error, double waitSeconds = answerSeconds);
    ~PulseConnection();

    PulseConnection (const PulseConnection&) = delete;
    PulseConnection& operator= (const PulseConnection&) = delete;

    // From any thread, a signal handler too: every wait on a server ends now, and later
    // ones at once (the program is ending and must not wait for a frozen server). This
    // covers the platform layer's own sessions (the cable, the default microphone) too.
    static void stopAllWaits() noexcept { waitsStoppedFlag.store (true); }
    static bool waitsStopped() noexcept { return waitsStoppedFlag.load(); }
    // How often a waiter looks whether the waits were stopped.
    static constexpr double stopCheckSeconds = 0.05;

    // Waits up to `waitSeconds` for a connection still being made. Once ready, it also
    // learns what kind of server it is and subscribes to device changes.
    State awaitReady (double waitSeconds);
    bool isConnected() const;
    // A wait on this connection ran out and the connection was dropped for it.
    bool stoppedAnswering() const noexcept { return timedOut.load (std::memory_order_relaxed); }

    // Sources and sinks in the server's order, with the server's default source
    // and sink names, and with `streams` the modules' streams between them. Blocks the
    // caller until the server answered, at most `answerSeconds`.
    bool listDevices (std::vector<ServerDevice>& devices, std::string& defaultSource, std::string& defaultSink,
                      std::vector<ServerStream>* streams = nullptr);

    // The server is PipeWire's (pipewire-pulse): it plays a playback stream only in whole
    // quanta of its graph and holds back a shorter queue.
    bool isPipeWire() const noexcept { return pipeWire; }

    // Called on the connection's thread when sources or sinks come or go.
    void setDeviceChangeHandler (std::function<void()> handler);

    // Keeps the connection's thread out of every stream callback while held. Only for
    // short swaps on other threads (never on the connection's own thread).
    void lock();
    void unlock();

private:
    friend class PulseStream;
    // Inline, so that code linking no device type (the platform layer) shares the one switch.
    static inline std::atomic<bool> waitsStoppedFlag { false };
    static_assert (std::atomic<bool>::is_always_lock_free);   // set from a signal handler

    PulseConnection();
    // Under the lock: waits until `done` says so, at most until `deadline` (libpulse's
    // clock, microseconds). False when the deadline passed first.
    template <typename Done>
    bool waitUntil (std::uint64_t deadline, Done&& done);
    bool complete (pa_operation* op, std::uint64_t deadline);
    // Under the lock: the server did not answer in time; the connection is dropped.
    void giveUp();
    State stateNow() const;

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::function<void()> deviceChangeHandler;
    bool pipeWire = false;
    bool setUp = false;   // asked what server it is and subscribed
    std::atomic<bool> timedOut { false };
};

// One capture or playback stream of float32 frames at a fixed block size, run on its
// connection's thread. The owner's handler fills or takes whole blocks there; in the
// steady state nothing on that path allocates or takes a lock of ours.
class PulseStream
{
public:
    struct Handler
    {
        virtual ~Handler() = default;
        // Playback: how many frames to write now (whole blocks, at most `writable`), with
        // `queued` frames still waiting in the server's buffer; `asked` at the server's
        // request, else at one of the stream's own offers, every block (on PipeWire).
        virtual int framesToWrite (int queued, int writable, bool asked) noexcept = 0;
        // Playback: fill `frames` interleaved frames (a whole number of blocks).
        virtual void renderBlocks (float* interleaved, int frames) noexcept = 0;
        // Playback: after each offered write, whether or not frames were written.
        virtual void writeOffered() noexcept {}
        // Playback: the server found the buffer empty and played silence.
        virtual void playbackRanDry() noexcept = 0;
        // Capture: `frames` interleaved frames; null stands for a gap of that length.
        virtual void captureFrames (const float* interleaved, int frames) noexcept = 0;
        // The stream ended on the server's side (device gone, server gone).
        virtual void streamFailed (const char* message) noexcept = 0;
    };

    PulseStream (std::shared_ptr<PulseConnection> connection, Handler& handler);
    ~PulseStream();

    PulseStream (const PulseStream&) = delete;
    PulseStream& operator= (const PulseStream&) = delete;

    // Opens the stream. Capture hands out one block at a time. Playback may queue up to
    // `maxPlaybackUsec` at the server: how much it really keeps is the handler's choice
    // (framesToWrite), and the server asks for more every block it played.
    // Returns an error text (empty on success).
    std::string open (const std::string& deviceName, bool capture, int channels, int sampleRate, int blockFrames);
    void close();
    // Playback: offers the handler a write now (after its callback changed; the server
    // asks again only once it has played something).
    void offerWrite();

    // Capture: the fragment the server hands out, in frames (zero while closed).
    int getFragmentFrames() const noexcept { return bufferedFrames.load (std::memory_order_relaxed); }

    // The connection's thread, in the handler's calls: the latency as the server reports it
    // (updated by libpulse on its own), in frames. Capture: how long ago the oldest sample
    // not yet handed out was taken at the source. Playback: how long until a frame written
    // now is played by the sink (its queue here and the sink's own latency). On PipeWire read
    // from its last cycle (latencySinceCycle). False while the server has not reported yet.
    bool serverLatencyFrames (double& frames) noexcept;
    // The connection's thread: what the server takes of this playback stream at once, a
    // quantum of its graph on PipeWire (0 where it takes as it plays, or before it has shown it).
    int serverTakeFrames() const noexcept;

    static constexpr unsigned long maxPlaybackUsec = 300000; // the most a playback stream may queue
    // Times the server found the playback buffer empty or the capture buffer full.
    int getXRuns() const noexcept { return xruns.load (std::memory_order_relaxed); }

private:
    static void stateCallback (pa_stream*, void*);
    static void writeCallback (pa_stream*, std::size_t, void*);
    static void readCallback (pa_stream*, std::size_t, void*);
    static void xrunCallback (pa_stream*, void*);
    static void tickCallback (pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
    void write (bool asked) noexcept;
    void sawCycle() noexcept;
    void writeFrames (int frames) noexcept;
    void read() noexcept;
    bool waitForState();
    void release();

    std::shared_ptr<PulseConnection> connection;
    Handler& handler;
    pa_stream* stream = nullptr;
    // playback on PipeWire: a write offered every block besides the server's requests (it
    // holds back a queue shorter than its quantum and asks for nothing meanwhile)
    pa_time_event* tick = nullptr;
    unsigned long tickUsec = 0;
    bool isCapture = false;
    int channels = 0, blockFrames = 0;
    std::atomic<int> bufferedFrames { 0 };
    int queueFrames = 0;            // playback: the most the server queues (tlength)
    pa_sample_spec spec {};
    std::size_t frameBytes = 0;
    std::atomic<bool> failed { false };
    // PipeWire: when its last cycle ran, and when data last came (steady clock, seconds)
    double cycleAt = -1.0, lastReadAt = -1.0;
    CyclePeriod cycle;            // PipeWire, playback: how long the graph's cycles take
    std::atomic<int> xruns { 0 };
};

} // namespace tvp
