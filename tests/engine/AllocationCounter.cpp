/*
 * Counts heap allocations and deallocations per thread while a ScopedAllocationCount lives, by
 * replacing the C allocator's entry points and every form of operator new and delete. Counts go
 * into a thread-local record: a scope raises its depth on construction and lowers it on
 * destruction, and reports differences from the totals it saw at construction. When the C
 * allocator is hooked, new and delete go through malloc and free and are counted there. Under
 * sanitizers only new and delete count, which countsCAllocations reports.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// The sanitizers bring their own malloc; replacing it would blind them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVP_HOOK_C_ALLOCATOR 0
#else
#define TVP_HOOK_C_ALLOCATOR 1
#endif

namespace
{

// Plain thread-locals in the executable live in static TLS, so reading them inside
// malloc never allocates.
struct ThreadCounts
{
    // Number of live scopes on this thread. Counting happens only while it is above zero, and
    // nested scopes share the same totals.
    int depth;
    long allocations;
    long deallocations;
};

// The constant initializer needs no dynamic initialization, so the first access from inside malloc
// runs no setup code.
thread_local ThreadCounts counts __attribute__ ((tls_model ("initial-exec"))) = { 0, 0, 0 };

inline void noteAllocation() noexcept
{
    if (counts.depth > 0)
        ++counts.allocations;
}

// Freeing null is not a deallocation and is not counted.
inline void noteDeallocation (const void* p) noexcept
{
    if (p != nullptr && counts.depth > 0)
        ++counts.deallocations;
}

} // namespace

namespace tvp::test
{

bool countsCAllocations() noexcept { return TVP_HOOK_C_ALLOCATOR != 0; }

// Totals are recorded before depth rises, so a scope sees only what happens after its own start.
// It must be created and destroyed on one thread, because the counts are thread-local.
ScopedAllocationCount::ScopedAllocationCount() noexcept
    : startAllocations (counts.allocations), startDeallocations (counts.deallocations)
{
    ++counts.depth;
}

ScopedAllocationCount::~ScopedAllocationCount() { --counts.depth; }

long ScopedAllocationCount::allocations() const noexcept { return counts.allocations - startAllocations; }

long ScopedAllocationCount::deallocations() const noexcept { return counts.deallocations - startDeallocations; }

} // namespace tvp::test

//==============================================================================
// C allocator: counted, then forwarded to glibc's own implementation.
#if TVP_HOOK_C_ALLOCATOR
extern "C"
{
// glibc's internal entry points, called directly so the replaced functions do not recurse into
// themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);
void __libc_free (void*);

void* malloc (std::size_t n) noexcept
{
    noteAllocation();
    return __libc_malloc (n);
}

void* calloc (std::size_t count, std::size_t n) noexcept
{
    noteAllocation();
    return __libc_calloc (count, n);
}

// realloc counts as freeing the old block and allocating a new one. realloc(p, 10) with p non-null
// counts one of each, realloc(nullptr, 10) only an allocation, and realloc(p, 0) only a
// deallocation.
void* realloc (void* p, std::size_t n) noexcept
{
    noteDeallocation (p);
    if (p == nullptr || n != 0)
        noteAllocation();
    return __libc_realloc (p, n);
}

void free (void* p) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t n) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

// Forwarded to __libc_memalign like memalign, so it counts as one allocation.
void* aligned_alloc (std::size_t alignment, std::size_t n) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t n) noexcept
{
    // A zero alignment, or one that is not a power of two or not a multiple of pointer size,
    // returns EINVAL before counting. For example, 24 fails because 24 & 23 is 16. A null result
    // from libc is counted but returns ENOMEM.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc (std::size_t n) noexcept
{
    noteAllocation();
    return __libc_valloc (n);
}

void* pvalloc (std::size_t n) noexcept
{
    noteAllocation();
    return __libc_pvalloc (n);
}
}
#endif

//==============================================================================
// operator new/delete on top of the C allocator. When the C allocator is hooked the
// count is taken there, once per block.
namespace
{

// Counts here only when malloc is not hooked, since otherwise malloc counts the block, keeping one
// count per block. Zero bytes become one, so the request still gets its own block. Alignments up
// to max_align_t, including 0 from plain new, use malloc. Larger ones go through posix_memalign,
// raised to at least pointer size.
void* allocateOrNull (std::size_t n, std::size_t alignment) noexcept
{
    if (! TVP_HOOK_C_ALLOCATOR)
        noteAllocation();
    if (n == 0)
        n = 1;
    if (alignment <= alignof (std::max_align_t))
        return std::malloc (n);
    void* p = nullptr;
    if (alignment < sizeof (void*))
        alignment = sizeof (void*);
    return posix_memalign (&p, alignment, n) == 0 ? p : nullptr;
}

// After each failure the installed new handler runs and allocation is retried. With no handler
// installed, bad_alloc is thrown.
void* allocateOrThrow (std::size_t n, std::size_t alignment)
{
    for (;;)
    {
        if (void* p = allocateOrNull (n, alignment))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

// The nothrow forms run the same handler loop but turn any exception, from bad_alloc or from the
// handler, into nullptr.
void* allocateOrNullRetrying (std::size_t n, std::size_t alignment) noexcept
{
    try
    {
        return allocateOrThrow (n, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Counts only when free is not hooked, mirroring allocateOrNull. Every delete form ends here,
// since each block came from malloc or posix_memalign and free releases both.
void release (void* p) noexcept
{
    if (! TVP_HOOK_C_ALLOCATOR)
        noteDeallocation (p);
    std::free (p);
}

std::size_t toSize (std::align_val_t a) { return static_cast<std::size_t> (a); }

} // namespace

void* operator new (std::size_t n) { return allocateOrThrow (n, 0); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n, 0); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNullRetrying (n, 0); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNullRetrying (n, 0); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, toSize (a)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, toSize (a)); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNullRetrying (n, toSize (a)); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNullRetrying (n, toSize (a)); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
