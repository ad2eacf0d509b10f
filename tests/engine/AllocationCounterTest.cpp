/*
 * Runs ScopedAllocationCount against the kinds of heap use a real-time path could hit, and against
 * work that must count zero. Each check builds its data before the scope opens where it can, so
 * only the operation under test lands in the counts. Rows that only a hooked malloc can see are
 * skipped when countsCAllocations() is false, and so is the impossible-size check. Other checks
 * cover an unmarked thread allocating beside a marked one, and a scope opened inside another.
 */
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using tvp::test::ScopedAllocationCount;

namespace
{

// Keeps the compiler from pairing up and removing a new/delete.
void* volatile sink = nullptr;

// The 64-byte alignment is above the default new alignment on common targets, so new and delete
// for this type go through the std::align_val_t overloads.
struct alignas (64) OverAligned
{
    float values[16];
};

// One row of the table: a label for failure messages, whether only the C allocator hooks can see
// it, and the operation to run inside the counted scope.
struct HeapCase
{
    const char* name;
    bool needsCHook; // only visible when malloc itself is counted
    std::function<void()> run;
};

const std::vector<HeapCase>& heapCases()
{
    // Built once, on the first call, which the range-for makes before any scope opens, so the
    // vector and its std::function objects are never counted.
    static const std::vector<HeapCase> cases = {
        { "new/delete", false, [] { int* p = new int (1); sink = p; delete p; } },
        { "new[]/delete[]", false, [] { int* p = new int[7]; sink = p; delete[] p; } },
        { "nothrow new", false, [] { int* p = new (std::nothrow) int (2); sink = p; delete p; } },
        { "nothrow new[]", false, [] { int* p = new (std::nothrow) int[3]; sink = p; delete[] p; } },
        { "aligned new", false, [] { auto* p = new OverAligned(); sink = p; delete p; } },
        { "aligned new[]", false, [] { auto* p = new OverAligned[2]; sink = p; delete[] p; } },
        { "aligned nothrow new", false, [] { auto* p = new (std::nothrow) OverAligned(); sink = p; delete p; } },
        { "vector growth", false, [] { std::vector<float> v; v.push_back (1.0f); sink = v.data(); } },
        { "long string", false, [] { std::string s (100, 'x'); sink = s.data(); } },
        { "shared_ptr", false, [] { auto p = std::make_shared<double> (3.0); sink = p.get(); } },
        { "malloc/free", true, [] { void* p = std::malloc (10); sink = p; std::free (p); } },
        { "calloc/free", true, [] { void* p = std::calloc (4, 8); sink = p; std::free (p); } },
        { "realloc", true, [] { void* p = std::realloc (nullptr, 8); sink = p; p = std::realloc (p, 4000); sink = p; std::free (p); } },
        { "aligned_alloc", true, [] { void* p = std::aligned_alloc (64, 128); sink = p; std::free (p); } },
    };
    return cases;
}

} // namespace

TEST (AllocationCounter, SeesEveryKindOfHeapUseOnTheMarkedThread)
{
    for (const auto& c : heapCases())
    {
        // Under a sanitizer only operator new/delete are hooked, so these malloc-family rows would
        // read zero.
        if (c.needsCHook && ! tvp::test::countsCAllocations())
            continue;
        long allocations = 0, deallocations = 0;
        {
            ScopedAllocationCount count;
            c.run();
            allocations = count.allocations();
            deallocations = count.deallocations();
        }
        // At least one rather than exactly one, because how many calls a vector, string or
        // shared_ptr makes is up to the library, and the realloc row makes two.
        EXPECT_GE (allocations, 1) << c.name;
        EXPECT_GE (deallocations, 1) << c.name;
    }
}

TEST (AllocationCounter, HeapFreeWorkCountsZero)
{
    // Allocated before the counter opens, so its storage is not counted; the loop below only reads
    // it.
    std::vector<float> buffer (256, 1.0f);
    ScopedAllocationCount count;
    float sum = 0;
    for (float v : buffer)
        sum += v;
    buffer.assign (buffer.size(), sum); // same size: reuses the storage
    std::string small ("short");        // fits the small-string buffer
    // Releasing null frees no block, so neither counter may move, since only releases of non-null
    // blocks count.
    delete static_cast<int*> (nullptr);
    std::free (nullptr);
    EXPECT_EQ (count.allocations(), 0);
    EXPECT_EQ (count.deallocations(), 0);
}

TEST (AllocationCounter, IgnoresOtherThreads)
{
    // A marked thread that does nothing while an unmarked one allocates freely.
    std::atomic<bool> marked { false }, done { false };
    // Stays -1 if the thread never reaches its read, so the expectation cannot pass by default.
    long quietThreadAllocations = -1;
    std::thread quiet ([&] {
        ScopedAllocationCount count;
        // Set only after the counter exists, so every allocation the main thread makes below
        // happens while the quiet thread is counting.
        marked = true;
        while (! done)
            std::this_thread::yield();
        quietThreadAllocations = count.allocations();
    });
    while (! marked)
        std::this_thread::yield();
    // Each temporary unique_ptr allocates the vector object and its 32 ints and frees both at the
    // end of the statement; sink only keeps the call from being dropped.
    for (int i = 0; i < 1000; ++i)
        sink = std::make_unique<std::vector<int>> (32).get();
    done = true;
    quiet.join();
    EXPECT_EQ (quietThreadAllocations, 0);
}

TEST (AllocationCounter, NestedScopesEachCountFromTheirStart)
{
    ScopedAllocationCount outer;
    // Counted by outer only, because the inner scope opens after this allocation.
    sink = std::make_unique<int> (1).get();
    long inner = 0;
    {
        ScopedAllocationCount count;
        sink = std::make_unique<int> (2).get();
        sink = std::make_unique<int> (3).get();
        inner = count.allocations();
    }
    const long total = outer.allocations();
    EXPECT_EQ (inner, 2);
    // Outer sees its own one plus the inner two, 1 + 2 = 3, so opening a nested scope does not
    // reset the thread's running count.
    EXPECT_EQ (total, 3);
}

TEST (AllocationCounter, FailedNothrowAllocationReturnsNull)
{
    // An impossible size must come back as null from the nothrow form and as
    // bad_alloc from the throwing form, as with the library's own operators.
    if (! tvp::test::countsCAllocations())
        GTEST_SKIP() << "a sanitizer's allocator aborts on impossible sizes";
    // Half of SIZE_MAX, far beyond any heap the process could get.
    const std::size_t huge = static_cast<std::size_t> (-1) / 2;
    void* p = ::operator new (huge, std::nothrow);
    EXPECT_EQ (p, nullptr);
    EXPECT_THROW (sink = ::operator new (huge), std::bad_alloc);
}
