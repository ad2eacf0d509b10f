#pragma once

// Heap-use counting for tests of real-time code. The engine_tests binary replaces the
// global operator new/delete (every overload) and, in builds without a sanitizer, the C
// allocator entry points (malloc, calloc, realloc, free and the aligned variants), so
// allocations made inside C libraries such as RNNoise are seen as well.
//
// Only threads that hold a ScopedAllocationCount are counted; every other thread, and
// the marked thread outside the scope, allocates exactly as without the counter.

namespace tvp::test
{

// True when malloc and friends are counted too (false under ASan/TSan, whose own
// allocator must stay in place; then only operator new/delete are counted).
bool countsCAllocations() noexcept;

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    // Allocations (new, malloc, calloc, realloc, aligned forms) made by this thread
    // since construction.
    long allocations() const noexcept;
    // Releases of non-null blocks (delete, free, realloc of an existing block).
    long deallocations() const noexcept;

private:
    long startAllocations;
    long startDeallocations;
};

} // namespace tvp::test
