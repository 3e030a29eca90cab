/*
 * Replaces the global operator new and delete with malloc and free, raising a program-wide and a
 * per-thread tally before each attempt, so failed requests count too and frees lower neither.
 */
#include "support/counting_new.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocationCount{0};
thread_local long threadAllocationCount = 0;

void count() {
    // Relaxed order is enough: the sum stays exact, and no other data is published through it.
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocationCount;
}

void* countedAlloc(std::size_t size) {
    count();
    // malloc(0) may return null, which would read as failure here, so size 0 asks for 1 byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
// Bypasses countedAlloc, whose throw would end the program under noexcept; failure returns null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count();
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

long countedAllocations() { return allocationCount.load(); }
long countedAllocationsOnThisThread() { return threadAllocationCount; }
