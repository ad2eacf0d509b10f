/*
 * Runs one HTTP exchange on the calling thread through libcurl's multi interface, so that it can
 * be cancelled and time-limited from outside. An Exchange holds the easy and multi handles and the
 * caller's sink; curl's write callback passes each chunk on with the current status and announced
 * length, and a false from the sink ends the transfer. The Exchange registers as a waiter with
 * every RequestCancel in scope, whose cancel wakes the poll through curl_multi_wakeup. The loop
 * performs, reads finished messages, checks for cancellation and the deadline, then polls for at
 * most a second; afterwards the outcome is chosen in a fixed order and cleanUp releases
 * everything.
 */
#include "online/HttpTransfer.h"

#include "online/RequestCancel.h"

#include <curl/curl.h>

#include <vector>

namespace tvp::account
{

namespace
{
    void initialiseCurlOnce()
    {
        // The function-local static makes curl_global_init run once per process, even with several
        // threads calling; its result is not used.
        [[maybe_unused]] static const auto initialised = curl_global_init (CURL_GLOBAL_DEFAULT);
    }

    // The state one exchange shares with curl's callbacks and with the cancelling thread.
    struct Exchange : RequestCancel::Waiter
    {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
        const HttpTransfer::Sink* sink = nullptr;
        // Set when the sink refuses a chunk; read after the loop so the result says stopped rather
        // than curl's write error.
        bool stoppedBySink = false;

        // Called from the cancelling thread; it interrupts a running curl_multi_poll at once.
        void wake() override { curl_multi_wakeup (multi); }

        int status() const
        {
            long code = 0;
            // 0 while no status line has arrived or when curl cannot report one.
            return curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK ? (int) code : 0;
        }

        juce::int64 totalLength() const
        {
            curl_off_t length = -1;
            // -1 when the length is not known.
            return curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK ? (juce::int64) length : -1;
        }

        static size_t write (char* data, size_t size, size_t count, void* user)
        {
            auto& self = *static_cast<Exchange*> (user);
            const auto bytes = size * count;
            // An empty sink function accepts every chunk and drops it.
            if (self.sink != nullptr && *self.sink && ! (*self.sink) (data, bytes, self.status(), self.totalLength()))
            {
                self.stoppedBySink = true;
                return 0;   // anything but `bytes` ends the transfer
            }
            return bytes;
        }
    };

    // Registers with every handle in scope; false, registering with none, when one of
    // them is cancelled already.
    bool watchHandles (Exchange& exchange, std::vector<RequestCancel*>& watched)
    {
        for (auto* handle : RequestCancel::inScope())
        {
            // Handles registered before the refusal are already in `watched`, so cleanUp removes
            // them again.
            if (! handle->add (exchange))
                return false;
            watched.push_back (handle);
        }
        return true;
    }

    bool anyCancelled (const std::vector<RequestCancel*>& watched)
    {
        for (auto* handle : watched)
            if (handle->isCancelled())
                return true;
        return false;
    }
}

HttpTransfer::Result HttpTransfer::run (const Request& request, const Sink& sink)
{
    initialiseCurlOnce();
    Result result;

    Exchange exchange;
    exchange.sink = &sink;
    exchange.easy = curl_easy_init();
    exchange.multi = curl_multi_init();
    curl_slist* headers = nullptr;
    std::vector<RequestCancel*> watched;

    // Unregisters first, so a late wake never touches a freed multi handle, and detaches the easy
    // handle before either is freed; each return path after setup calls it.
    const auto cleanUp = [&]
    {
        for (auto* handle : watched)
            handle->remove (exchange);
        if (exchange.multi != nullptr && exchange.easy != nullptr)
            curl_multi_remove_handle (exchange.multi, exchange.easy);
        if (exchange.easy != nullptr)
            curl_easy_cleanup (exchange.easy);   // closes the connection
        if (exchange.multi != nullptr)
            curl_multi_cleanup (exchange.multi);
        curl_slist_free_all (headers);
    };

    if (exchange.easy == nullptr || exchange.multi == nullptr)
    {
        cleanUp();
        return result;
    }

    // Empty lines, such as the one after the final CR LF, are dropped.
    for (const auto& line : juce::StringArray::fromLines (request.headers))
        if (line.isNotEmpty())
            headers = curl_slist_append (headers, line.toRawUTF8());
    if (request.body != nullptr)
        headers = curl_slist_append (headers, "Expect:");   // no waiting for "100 Continue"

    auto* easy = exchange.easy;
    // Rounded up to whole seconds: 1500 ms gives 2 s; staying below 100 bytes per second that long
    // aborts the transfer.
    const auto timeoutSeconds = (long) (request.connectTimeoutMs + 999) / 1000;
    curl_easy_setopt (easy, CURLOPT_URL, request.url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals, which a worker thread must not receive.
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Exchange::write);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &exchange);
    // A timeout of zero or less leaves curl's own connect and speed limits.
    if (request.connectTimeoutMs > 0)
    {
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L);
        curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    }
   #if LIBCURL_VERSION_NUM >= 0x075700
    // Ending a transfer never waits for a name lookup that is still running.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);
   #endif

    if (request.body != nullptr)
    {
        curl_easy_setopt (easy, CURLOPT_POST, 1L);
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body->getSize());
        // The size is set first so the copy takes exactly that many bytes, not a zero-terminated
        // string.
        curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, static_cast<const char*> (request.body->getData()));
        // Methods such as PUT or PATCH keep the POST body but send their own verb.
        if (request.method != "POST")
            curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
    }
    else if (request.method == "GET")
    {
        curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L);
    }
    else
    {
        curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
    }

    // Registered before the handle joins the multi, so a request cancelled beforehand sends
    // nothing.
    if (! watchHandles (exchange, watched))
    {
        result.outcome = Outcome::cancelled;
        cleanUp();
        return result;
    }
    curl_multi_add_handle (exchange.multi, easy);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    CURLcode finished = CURLE_OK;
    bool done = false, cancelled = false, tooSlow = false;
    while (! done)
    {
        int running = 0;
        // A failed perform ends the loop with a failure code, which later gives noAnswer or
        // brokenOff.
        if (curl_multi_perform (exchange.multi, &running) != CURLM_OK)
        {
            finished = CURLE_FAILED_INIT;
            done = true;
            break;
        }
        int queued = 0;
        while (auto* message = curl_multi_info_read (exchange.multi, &queued))
            if (message->msg == CURLMSG_DONE)
            {
                finished = message->data.result;
                done = true;
            }
        // Curl having nothing running without a DONE message also ends the loop, judged later by
        // the status alone.
        if (done || running == 0)
            break;

        if (anyCancelled (watched))
        {
            cancelled = true;
            break;
        }
        // The wait shrinks to the time left: with maxMs 4000 and 3700 ms gone it is 300 ms.
        int waitMs = 1000;
        if (request.maxMs > 0)
        {
            const auto left = request.maxMs - (juce::Time::getMillisecondCounterHiRes() - start);
            if (left <= 0)
            {
                tooSlow = true;
                break;
            }
            waitMs = juce::jlimit (1, 1000, (int) left);
        }
        // cancel() wakes this at once
        curl_multi_poll (exchange.multi, nullptr, 0, waitMs, nullptr);
    }

    result.status = exchange.status();
    result.totalLength = exchange.totalLength();
    // The second check catches a cancel that came after the loop ended; cancellation wins over
    // every other outcome.
    if (cancelled || anyCancelled (watched))
        result.outcome = Outcome::cancelled;
    else if (exchange.stoppedBySink)
        result.outcome = Outcome::stopped;
    else if (tooSlow)
        result.outcome = Outcome::tooSlow;
    else if (done && finished == CURLE_OK)
        result.outcome = Outcome::complete;
    else
        result.outcome = result.status == 0 ? Outcome::noAnswer : Outcome::brokenOff;

    cleanUp();
    return result;
}

} // namespace tvp::account
