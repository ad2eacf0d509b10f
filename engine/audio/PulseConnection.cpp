#include "engine/audio/PulseConnection.h"
#include "engine/audio/CycleLatency.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <pthread.h>
#include <sched.h>

namespace tvp
{
namespace
{
// Below JACK's and the sound servers' own threads (which use 20 and more and 88 in
// PipeWire), above everything that is not audio.
constexpr int realtimePriority = 10;

// Holds the main loop's lock for a scope (never on the loop's own thread).
struct LoopLock
{
    explicit LoopLock (pa_threaded_mainloop* l) : loop (l) { pa_threaded_mainloop_lock (loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock (loop); }
    LoopLock (const LoopLock&) = delete;
    LoopLock& operator= (const LoopLock&) = delete;
    pa_threaded_mainloop* loop;
};

// libpulse's steady clock, in seconds
double steadySeconds() noexcept
{
    return (double) pa_rtclock_now() / 1.0e6;
}

std::string text (const char* s)
{
    return s != nullptr ? std::string (s) : std::string();
}

struct Listing
{
    pa_threaded_mainloop* loop = nullptr;
    std::vector<ServerDevice>* devices = nullptr;
    std::string defaultSource, defaultSink;
    std::vector<ServerStream>* streams = nullptr;
};

// True when a listing's callback has no entry: at the end of the list, which wakes
// the waiting caller, or on an error.
bool noEntry (Listing& l, int eol, const void* info)
{
    if (eol != 0)
    {
        pa_threaded_mainloop_signal (l.loop, 0);
        return true;
    }
    return info == nullptr;
}

// Adds one source or sink of a listing.
template <typename Info>
void collect (pa_context*, const Info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*> (data);
    if (noEntry (*l, eol, info))
        return;
    constexpr bool isSource = std::is_same_v<Info, pa_source_info>;
    bool monitor = false;
    auto master = text (pa_proplist_gets (info->proplist, "device.master_device"));
    if constexpr (isSource)
    {
        monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        if (monitor)
            master = text (info->monitor_of_sink_name);
    }
    l->devices->push_back ({ text (info->name), text (info->description), info->sample_spec.channels,
                             (int) info->sample_spec.rate, isSource, monitor, master, info->index,
                             info->owner_module });
}

// Adds one stream of a module (a sink input or a source output); streams of programs
// (no module) play no part in how devices feed each other.
template <typename Info>
void collectStream (pa_context*, const Info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*> (data);
    if (noEntry (*l, eol, info) || info->owner_module == PA_INVALID_INDEX)
        return;
    if constexpr (std::is_same_v<Info, pa_source_output_info>)
        l->streams->push_back ({ info->source, true, info->owner_module });
    else
        l->streams->push_back ({ info->sink, false, info->owner_module });
}

bool contextUsable (pa_context* c)
{
    return PA_CONTEXT_IS_GOOD (pa_context_get_state (c));
}

// libpulse's clock `seconds` from now, in microseconds
std::uint64_t deadlineIn (double seconds) noexcept
{
    return (std::uint64_t) pa_rtclock_now() + (std::uint64_t) std::max (0.0, seconds * 1.0e6);
}

constexpr auto stopCheckUsec = (pa_usec_t) (PulseConnection::stopCheckSeconds * 1.0e6);

const char* const noServerText = "Kein Sound-Server erreichbar";
const char* const unansweredText = "Sound-Server antwortet nicht";
} // namespace

//==============================================================================
PulseConnection::PulseConnection() = default;

template <typename Done>
bool PulseConnection::waitUntil (std::uint64_t deadline, Done&& done)
{
    if (done())
        return true;
    if (waitsStopped())
        return false;
    // The loop has no timed wait: a timer on it wakes this waiter at the deadline, and
    // every little while before it to see whether the program is ending.
    struct Alarm
    {
        pa_threaded_mainloop* loop;
        pa_context* context;
        pa_usec_t deadline;
        bool rang = false;
    } alarm { loop, context, (pa_usec_t) deadline };
    const auto next = [] (pa_usec_t end) { return std::min (end, pa_rtclock_now() + stopCheckUsec); };
    auto* timer = pa_context_rttime_new (
        context, next (alarm.deadline),
        [] (pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* data)
        {
            auto* a = static_cast<Alarm*> (data);
            const auto now = pa_rtclock_now();
            if (now >= a->deadline || waitsStopped())
            {
                a->rang = true;
                pa_threaded_mainloop_signal (a->loop, 0);
            }
            else
            {
                pa_context_rttime_restart (a->context, e, std::min (a->deadline, now + stopCheckUsec));
            }
        },
        &alarm);
    if (timer == nullptr)
        return false;
    while (! done() && ! alarm.rang)
        pa_threaded_mainloop_wait (loop);
    pa_threaded_mainloop_get_api (loop)->time_free (timer);
    return done();
}

void PulseConnection::giveUp()
{
    // Whatever the server answers later finds nothing waiting: the requests are cancelled
    // and the streams ended (their owners hear of it as of a server gone) as it goes.
    timedOut = true;
    pa_context_disconnect (context);
}

PulseConnection::State PulseConnection::stateNow() const
{
    const auto state = pa_context_get_state (context);
    return state == PA_CONTEXT_READY ? State::ready : PA_CONTEXT_IS_GOOD (state) ? State::connecting : State::failed;
}

// Runs one request to its end under the held lock; false when it failed or the server
// let it run past the deadline (then the connection is dropped).
bool PulseConnection::complete (pa_operation* op, std::uint64_t deadline)
{
    if (op == nullptr)
        return false;
    const bool answered = waitUntil (deadline, [&]
                                     { return pa_operation_get_state (op) != PA_OPERATION_RUNNING || ! contextUsable (context); });
    const bool done = pa_operation_get_state (op) == PA_OPERATION_DONE;
    if (! done)
        pa_operation_cancel (op);   // its callback never runs now
    pa_operation_unref (op);
    if (! answered)
        giveUp();
    return done;
}

std::shared_ptr<PulseConnection> PulseConnection::connect (std::string& error, double waitSeconds)
{
    std::shared_ptr<PulseConnection> c (new PulseConnection());
    c->loop = pa_threaded_mainloop_new();
    if (c->loop == nullptr)
    {
        error = "Sound-Server: interner Fehler";
        return nullptr;
    }
    c->context = pa_context_new (pa_threaded_mainloop_get_api (c->loop), "Tamsovox Pro");
    if (c->context == nullptr)
    {
        error = "Sound-Server: interner Fehler";
        return nullptr;
    }

    pa_context_set_state_callback (
        c->context, [] (pa_context*, void* loop) { pa_threaded_mainloop_signal ((pa_threaded_mainloop*) loop, 0); },
        c->loop);
    pa_context_set_subscribe_callback (
        c->context,
        [] (pa_context*, pa_subscription_event_type_t event, uint32_t, void* self)
        {
            const auto kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            auto& handler = static_cast<PulseConnection*> (self)->deviceChangeHandler;
            if ((kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE) && handler)
                handler();
        },
        c.get());

    if (pa_context_connect (c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start (c->loop) < 0)
    {
        error = std::string (noServerText) + ": " + text (pa_strerror (pa_context_errno (c->context)));
        return nullptr;
    }
    {
        // Everything on the loop's API from here on under its lock: the loop runs already,
        // and an unlocked call races with it (seen as an abort in libpulse's defer events).
        LoopLock lock (c->loop);
        // The loop's thread runs the audio callbacks: it gets a real-time priority where
        // the system allows one, as JACK's and ALSA's audio threads do.
        pa_threaded_mainloop_once_unlocked (
            c->loop,
            [] (pa_threaded_mainloop*, void*)
            {
                sched_param param {};
                param.sched_priority = std::min (realtimePriority, sched_get_priority_max (SCHED_FIFO));
                pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
            },
            nullptr);
    }
    switch (c->awaitReady (waitSeconds))
    {
        case State::ready:
        case State::connecting:
            return c;
        case State::failed:
            break;
    }
    LoopLock lock (c->loop);
    error = std::string (c->timedOut ? unansweredText : noServerText) + ": "
            + text (pa_strerror (pa_context_errno (c->context)));
    return nullptr;
}

PulseConnection::State PulseConnection::awaitReady (double waitSeconds)
{
    LoopLock lock (loop);
    const auto deadline = deadlineIn (waitSeconds);
    waitUntil (deadline, [this] { return stateNow() != State::connecting; });
    if (stateNow() != State::ready || setUp)
        return stateNow();

    // pipewire-pulse names itself "PulseAudio (on PipeWire x.y.z)"
    struct NameQuery
    {
        pa_threaded_mainloop* loop;
        bool pipeWire = false;
    } query { loop };
    const bool named = complete (pa_context_get_server_info (
                                     context,
                                     [] (pa_context*, const pa_server_info* info, void* data)
                                     {
                                         auto* q = static_cast<NameQuery*> (data);
                                         q->pipeWire = info != nullptr && info->server_name != nullptr
                                                       && std::strstr (info->server_name, "PipeWire") != nullptr;
                                         pa_threaded_mainloop_signal (q->loop, 0);
                                     },
                                     &query),
                                 std::max (deadline, deadlineIn (answerSeconds)));
    if (! named)
        return stateNow();
    pipeWire = query.pipeWire;
    const auto mask = (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
    if (auto* op = pa_context_subscribe (context, mask, nullptr, nullptr))
        pa_operation_unref (op);
    setUp = true;
    return State::ready;
}

PulseConnection::~PulseConnection()
{
    if (loop != nullptr)
    {
        if (context != nullptr)
        {
            {
                LoopLock lock (loop);
                pa_context_set_subscribe_callback (context, nullptr, nullptr);
                pa_context_set_state_callback (context, nullptr, nullptr);
                pa_context_disconnect (context);
            }
            pa_threaded_mainloop_stop (loop);
            pa_context_unref (context);
        }
        else
        {
            pa_threaded_mainloop_stop (loop);
        }
        pa_threaded_mainloop_free (loop);
    }
}

bool PulseConnection::isConnected() const
{
    LoopLock lock (loop);
    return setUp && pa_context_get_state (context) == PA_CONTEXT_READY;
}

void PulseConnection::lock()   { pa_threaded_mainloop_lock (loop); }
void PulseConnection::unlock() { pa_threaded_mainloop_unlock (loop); }

void PulseConnection::setDeviceChangeHandler (std::function<void()> handler)
{
    std::function<void()> old;
    {
        LoopLock lock (loop);
        old.swap (deviceChangeHandler);
        deviceChangeHandler = std::move (handler);
    }
    // the previous handler is destroyed outside the lock
}

bool PulseConnection::listDevices (std::vector<ServerDevice>& devices, std::string& defaultSource,
                                   std::string& defaultSink, std::vector<ServerStream>* streams)
{
    devices.clear();
    if (streams != nullptr)
        streams->clear();
    Listing listing { loop, &devices, {}, {}, streams };
    LoopLock lock (loop);
    if (! setUp || pa_context_get_state (context) != PA_CONTEXT_READY)
        return false;

    // one deadline for the whole listing
    const auto deadline = deadlineIn (answerSeconds);
    const bool sources = complete (pa_context_get_source_info_list (context, collect<pa_source_info>, &listing), deadline);
    const bool sinks = sources && complete (pa_context_get_sink_info_list (context, collect<pa_sink_info>, &listing), deadline);
    const bool server = sinks
                        && complete (pa_context_get_server_info (
                                         context,
                                         [] (pa_context*, const pa_server_info* info, void* data)
                                         {
                                             auto* l = static_cast<Listing*> (data);
                                             if (info != nullptr)
                                             {
                                                 l->defaultSource = text (info->default_source_name);
                                                 l->defaultSink = text (info->default_sink_name);
                                             }
                                             pa_threaded_mainloop_signal (l->loop, 0);
                                         },
                                         &listing),
                                     deadline);
    defaultSource = listing.defaultSource;
    defaultSink = listing.defaultSink;
    bool moduleStreams = true;
    if (streams != nullptr)
        moduleStreams = server
                        && complete (pa_context_get_sink_input_info_list (context, collectStream<pa_sink_input_info>, &listing),
                                     deadline)
                        && complete (pa_context_get_source_output_info_list (context, collectStream<pa_source_output_info>,
                                                                             &listing),
                                     deadline);
    return sources && sinks && server && moduleStreams;
}

//==============================================================================
PulseStream::PulseStream (std::shared_ptr<PulseConnection> c, Handler& h) : connection (std::move (c)), handler (h) {}

PulseStream::~PulseStream()
{
    close();
}

void PulseStream::stateCallback (pa_stream* s, void* self)
{
    auto* me = static_cast<PulseStream*> (self);
    const auto state = pa_stream_get_state (s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
    {
        // after a successful open: the device or the server went away
        if (me->bufferedFrames > 0 && ! me->failed.exchange (true))
            me->handler.streamFailed (state == PA_STREAM_FAILED ? "Gerät getrennt" : "Gerät beendet");
    }
    pa_threaded_mainloop_signal (me->connection->loop, 0);
}

void PulseStream::writeCallback (pa_stream*, std::size_t, void* self)
{
    auto* me = static_cast<PulseStream*> (self);
    me->sawCycle();   // it asks once it has played
    me->write (true);
}

void PulseStream::readCallback (pa_stream*, std::size_t, void* self)
{
    auto* me = static_cast<PulseStream*> (self);
    if (me->connection->pipeWire)
    {
        // the fragments of one cycle come together: a pause before them marks the next one
        const double now = steadySeconds();
        if (now - me->lastReadAt > 0.5 * me->blockFrames / (double) me->spec.rate)
            me->sawCycle();
        me->lastReadAt = now;
    }
    me->read();
}

void PulseStream::sawCycle() noexcept
{
    if (! connection->pipeWire)
        return;
    // it ran when it sent what arrives now, less the way here
    const auto* timing = pa_stream_get_timing_info (stream);
    const double transport = timing != nullptr ? (double) timing->transport_usec / 1.0e6 : 0.0;
    cycleAt = steadySeconds() - transport;
    if (! isCapture)
        cycle.saw (cycleAt);
}

void PulseStream::xrunCallback (pa_stream*, void* self)
{
    auto* me = static_cast<PulseStream*> (self);
    me->xruns.fetch_add (1, std::memory_order_relaxed);
    if (! me->isCapture)
    {
        me->sawCycle();
        me->handler.playbackRanDry();
        me->write (true);
    }
}

void PulseStream::tickCallback (pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseStream*> (self);
    me->write (false);
    pa_context_rttime_restart (me->connection->context, e, pa_rtclock_now() + me->tickUsec);
}

bool PulseStream::waitForState()
{
    return connection->waitUntil (deadlineIn (PulseConnection::answerSeconds),
                                  [this] { return pa_stream_get_state (stream) != PA_STREAM_CREATING; })
           && pa_stream_get_state (stream) == PA_STREAM_READY;
}

std::string PulseStream::open (const std::string& deviceName, bool capture, int numChannels, int sampleRate,
                               int block)
{
    close();
    if (connection == nullptr || numChannels <= 0 || numChannels > (int) PA_CHANNELS_MAX || block <= 0)
        return "Gerät konnte nicht geöffnet werden.";

    isCapture = capture;
    channels = numChannels;
    blockFrames = block;
    frameBytes = sizeof (float) * (std::size_t) numChannels;
    failed = false;

    spec = { PA_SAMPLE_FLOAT32NE, (uint32_t) sampleRate, (uint8_t) numChannels };
    pa_channel_map map;
    pa_channel_map_init_extend (&map, (unsigned) numChannels, PA_CHANNEL_MAP_DEFAULT);

    // Capture hands out one block at a time. Playback may queue up to the most a handler
    // keeps there; the server asks for more every block it played (early requests, which
    // also let the device run at one block's latency, whatever is queued) and starts
    // playing at the first block.
    const auto blockBytes = (uint32_t) (frameBytes * (std::size_t) block);
    pa_buffer_attr attr;
    attr.maxlength = (uint32_t) -1;
    attr.tlength = capture ? (uint32_t) -1
                           : std::max ((uint32_t) pa_usec_to_bytes (maxPlaybackUsec, &spec) / blockBytes, 4u) * blockBytes;
    attr.prebuf = capture ? (uint32_t) -1 : blockBytes;
    attr.minreq = capture ? (uint32_t) -1 : blockBytes;
    attr.fragsize = capture ? blockBytes : (uint32_t) -1;
    // A vanished device ends the stream instead of moving it to another device. The server
    // reports its latency now and then by itself (libpulse asks for it, interpolating between).
    const auto flags = (pa_stream_flags_t) (PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
                                            | (capture ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_EARLY_REQUESTS));

    LoopLock lock (connection->loop);
    if (pa_context_get_state (connection->context) != PA_CONTEXT_READY)
        return std::string (connection->stoppedAnswering() ? unansweredText : noServerText) + ".";

    stream = pa_stream_new (connection->context, "Tamsovox Pro", &spec, &map);
    if (stream == nullptr)
        return "Gerät konnte nicht geöffnet werden: " + text (pa_strerror (pa_context_errno (connection->context)));
    pa_stream_set_state_callback (stream, stateCallback, this);
    if (capture)
    {
        pa_stream_set_read_callback (stream, readCallback, this);
        pa_stream_set_overflow_callback (stream, xrunCallback, this);
    }
    else
    {
        pa_stream_set_write_callback (stream, writeCallback, this);
        pa_stream_set_underflow_callback (stream, xrunCallback, this);
    }
    xruns = 0;
    cycleAt = lastReadAt = -1.0;
    cycle.reset();

    const int r = capture ? pa_stream_connect_record (stream, deviceName.c_str(), &attr, flags)
                          : pa_stream_connect_playback (stream, deviceName.c_str(), &attr, flags, nullptr, nullptr);
    if (r < 0 || ! waitForState())
    {
        const bool unanswered = r >= 0 && pa_stream_get_state (stream) == PA_STREAM_CREATING;
        const auto why = unanswered ? std::string (unansweredText) : text (pa_strerror (pa_context_errno (connection->context)));
        release();
        // The server may still answer the open: dropping the connection ends the stream on
        // both sides, so no late answer creates one nobody plays or reads.
        if (unanswered)
            connection->giveUp();
        return "Gerät konnte nicht geöffnet werden: " + why;
    }

    const auto* actual = pa_stream_get_buffer_attr (stream);
    queueFrames = (int) ((actual != nullptr ? actual->tlength : attr.tlength) / frameBytes);
    // PipeWire asks for nothing while it holds back a queue shorter than its quantum: the
    // stream offers writes of its own too (PulseAudio asks, and reports a dry queue)
    if (! capture && connection->pipeWire)
    {
        tickUsec = std::max (1000ul, (unsigned long) ((double) block * 1.0e6 / sampleRate));
        tick = pa_context_rttime_new (connection->context, pa_rtclock_now() + tickUsec, tickCallback, this);
    }
    bufferedFrames = std::max (1, (int) ((capture && actual != nullptr ? actual->fragsize : blockBytes) / frameBytes));
    return {};
}

void PulseStream::close()
{
    if (stream == nullptr)
        return;
    {
        LoopLock lock (connection->loop);
        release();
    }
    bufferedFrames = 0;
}

void PulseStream::release()
{
    // no callback of this stream runs after this (the caller holds the loop's lock)
    if (tick != nullptr)
    {
        pa_threaded_mainloop_get_api (connection->loop)->time_free (tick);
        tick = nullptr;
    }
    pa_stream_set_state_callback (stream, nullptr, nullptr);
    pa_stream_set_read_callback (stream, nullptr, nullptr);
    pa_stream_set_write_callback (stream, nullptr, nullptr);
    pa_stream_set_overflow_callback (stream, nullptr, nullptr);
    pa_stream_set_underflow_callback (stream, nullptr, nullptr);
    pa_stream_disconnect (stream);
    pa_stream_unref (stream);
    stream = nullptr;
}

bool PulseStream::serverLatencyFrames (double& frames) noexcept
{
    // PipeWire: from its last cycle (libpulse's reading runs on from the server's answer)
    if (stream != nullptr && connection->pipeWire && cycleAt >= 0.0)
        if (const auto* timing = pa_stream_get_timing_info (stream); timing != nullptr)
        {
            const auto held = isCapture ? pa_stream_readable_size (stream) : pa_stream_writable_size (stream);
            if (held != (std::size_t) -1)
            {
                const double heldFrames = isCapture ? (double) (held / frameBytes)
                                                    : (double) std::max (0, queueFrames - (int) (held / frameBytes));
                const double deviceUsec = (double) (isCapture ? timing->source_usec : timing->sink_usec);
                frames = latencySinceCycle (isCapture, heldFrames, steadySeconds() - cycleAt,
                                            deviceUsec * (double) spec.rate / 1.0e6, (double) spec.rate);
                // What the sink takes in one cycle reaches those who record its monitor in the
                // next, a cycle the server does not report (measured: the delay to "CABLE
                // Output" was one quantum longer at quanta of 1024 and 2048).
                if (! isCapture)
                    frames += cycle.seconds() * (double) spec.rate;
                return true;
            }
        }
    pa_usec_t usec = 0;
    int negative = 0;
    if (stream == nullptr || pa_stream_get_latency (stream, &usec, &negative) != 0)
        return false;
    frames = (negative != 0 ? -1.0 : 1.0) * (double) usec * (double) spec.rate / 1.0e6;
    // What is waiting here was taken one frame per frame before now: the oldest of it is at
    // least that old, whatever the server says.
    if (isCapture)
        if (const auto readable = pa_stream_readable_size (stream); readable != (std::size_t) -1)
            frames = std::max (frames, (double) (readable / frameBytes));
    return true;
}

int PulseStream::serverTakeFrames() const noexcept
{
    if (stream == nullptr || isCapture || ! connection->pipeWire)
        return 0;
    return (int) std::lround (cycle.seconds() * (double) spec.rate);
}

void PulseStream::offerWrite()
{
    if (stream == nullptr)
        return;
    LoopLock lock (connection->loop);
    write (true);
}

void PulseStream::write (bool asked) noexcept
{
    if (stream == nullptr || isCapture)
        return;
    const auto writable = pa_stream_writable_size (stream);
    if (writable == (std::size_t) -1)
        return;
    const int writableFrames = (int) (writable / frameBytes);
    const int wanted = handler.framesToWrite (std::max (0, queueFrames - writableFrames), writableFrames, asked);
    writeFrames (std::min (wanted, writableFrames) / blockFrames * blockFrames);
    handler.writeOffered();
}

void PulseStream::writeFrames (int frames) noexcept
{
    while (frames > 0)
    {
        void* data = nullptr;
        auto length = (std::size_t) frames * frameBytes;
        if (pa_stream_begin_write (stream, &data, &length) < 0 || data == nullptr)
            return;
        // the server's memory block may be smaller than asked for: whole blocks of it
        const int granted = std::min ((int) (length / frameBytes) / blockFrames * blockFrames, frames);
        if (granted <= 0)
        {
            pa_stream_cancel_write (stream);
            return;
        }
        handler.renderBlocks (static_cast<float*> (data), granted);
        pa_stream_write (stream, data, (std::size_t) granted * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= granted;
    }
}

void PulseStream::read() noexcept
{
    while (pa_stream_readable_size (stream) > 0)
    {
        const void* data = nullptr;
        std::size_t length = 0;
        if (pa_stream_peek (stream, &data, &length) < 0 || length == 0)
            return;
        handler.captureFrames (static_cast<const float*> (data), (int) (length / frameBytes));
        pa_stream_drop (stream);
    }
}

} // namespace tvp
