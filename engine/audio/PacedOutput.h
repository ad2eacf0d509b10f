#pragma once

namespace tvp
{

// What feeds an output whose server keeps the reserve in its own queue. A sound server
// renders the time it missed at once when the machine stalled, before this program has
// had a chance to run again, so whatever it plays then must be queued there already.
class PacedSource
{
public:
    virtual ~PacedSource() = default;
    // How many frames the output's callback can deliver now, with `queued` frames still
    // waiting at the server; the device writes whole blocks of `blockFrames`, and the server
    // takes `takeFrames` at once at each cycle of its graph (0: it takes as it plays).
    // Called on the output's thread before each write.
    virtual int framesReady (int queued, int blockFrames, int takeFrames) noexcept = 0;
    // The server's queue ran dry after the output's thread had been away `stallSeconds`.
    virtual void ranDry (double stallSeconds) noexcept = 0;
    // The server asked only `stallSeconds` after its last request, later than the queue
    // it had would last.
    virtual void requestedLate (double stallSeconds) noexcept = 0;
};

// An output device that writes only what its PacedSource has ready (set while its
// callback starts; cleared when it stops).
class PacedDevice
{
public:
    virtual ~PacedDevice() = default;
    virtual void setPacedSource (PacedSource* source) noexcept = 0;
};

} // namespace tvp
