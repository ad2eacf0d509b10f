#pragma once

namespace tvp
{

// Turns SIGTERM, SIGINT and SIGHUP into a byte on a pipe, so that the program's
// message loop can end it in order (settings saved, devices closed) instead of the
// default instant end. One object at a time; it restores the previous handlers when
// destroyed.
class TerminationSignals
{
public:
    // Called in the signal handler itself, before the byte goes on the pipe: for what must
    // stop at once, even while the message loop is busy. Async-signal-safe only.
    using Hook = void (*)() noexcept;

    explicit TerminationSignals (Hook onSignal = nullptr);
    ~TerminationSignals();

    TerminationSignals (const TerminationSignals&) = delete;
    TerminationSignals& operator= (const TerminationSignals&) = delete;

    // Readable once a signal has arrived; -1 when the handlers could not be installed.
    int readHandle() const { return readFd; }

    // Empties the pipe; true when a signal arrived since the last call.
    bool consume();

private:
    int readFd = -1;
};

} // namespace tvp
