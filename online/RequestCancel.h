#pragma once

#include <mutex>
#include <vector>

namespace tvp::account
{

// Ends requests at once from any thread: a service owns one and cancels it when it goes,
// so that none of its workers is left waiting on the network. A cancelled handle stays
// cancelled; every request that watches it afterwards fails before it sends anything.
//
// A request watches the handles in scope on its thread (Scope), so a worker job states
// once whose requests it sends, including those it makes through another service.
class RequestCancel
{
public:
    // What a running request gives the handle so that cancel() can wake it.
    class Waiter
    {
    public:
        virtual ~Waiter() = default;
        virtual void wake() = 0;   // any thread
    };

    RequestCancel() = default;

    // Aborts every request that watches this handle and every later one. Never blocks
    // on the network.
    void cancel();
    bool isCancelled() const;

    // A running request registers while it waits; false (not registered) when the handle
    // is cancelled already.
    bool add (Waiter& waiter);
    void remove (Waiter& waiter);

    // Makes requests on this thread watch `handle` while it lives; scopes nest.
    class Scope
    {
    public:
        explicit Scope (RequestCancel& handle);
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    // The handles in scope on the calling thread, innermost last.
    static const std::vector<RequestCancel*>& inScope();

private:
    mutable std::mutex mutex;
    bool cancelled = false;
    std::vector<Waiter*> waiters;

    RequestCancel (const RequestCancel&) = delete;
    RequestCancel& operator= (const RequestCancel&) = delete;
};

} // namespace tvp::account
