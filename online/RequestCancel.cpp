/*
 * Keeps each handle's cancel flag and registered waiters under one mutex, plus a per-thread stack
 * of handles that Scope pushes and pops.
 */
#include "online/RequestCancel.h"

#include <algorithm>

namespace tvp::account
{

namespace
{
    // Each thread has its own stack, so a scope never reaches requests on other threads; scopes
    // must end in reverse order of creation.
    thread_local std::vector<RequestCancel*> scoped;
}

void RequestCancel::cancel()
{
    const std::lock_guard lock (mutex);
    cancelled = true;
    // Waking under the lock pairs with add's check: a waiter either is refused as already
    // cancelled or is registered and then woken.
    for (auto* waiter : waiters)
        waiter->wake();
}

bool RequestCancel::isCancelled() const
{
    const std::lock_guard lock (mutex);
    return cancelled;
}

bool RequestCancel::add (Waiter& waiter)
{
    const std::lock_guard lock (mutex);
    if (cancelled)
        return false;
    waiters.push_back (&waiter);
    return true;
}

void RequestCancel::remove (Waiter& waiter)
{
    const std::lock_guard lock (mutex);
    waiters.erase (std::remove (waiters.begin(), waiters.end(), &waiter), waiters.end());
}

RequestCancel::Scope::Scope (RequestCancel& handle)
{
    scoped.push_back (&handle);
}

RequestCancel::Scope::~Scope()
{
    scoped.pop_back();
}

const std::vector<RequestCancel*>& RequestCancel::inScope()
{
    return scoped;
}

} // namespace tvp::account
