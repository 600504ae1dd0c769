#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread: the engine renders and redesigns on the thread that calls it, so
// only that thread's allocations are the engine's.
thread_local bool counting = false;
thread_local int allocationCount = 0;

void* countedAllocate (std::size_t size)
{
    if (counting)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace VarloTest
{
void startCountingAllocations()
{
    allocationCount = 0;
    counting = true;
}

int stopCountingAllocations()
{
    counting = false;
    return allocationCount;
}
} // namespace VarloTest

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
