/*
 * Replaces the global scalar and array operator new and delete for this test binary. Each new goes
 * through allocate, which raises a relaxed atomic maximum to the requested size before taking the
 * block from malloc. The services_test functions reset and read that maximum.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop stops once the stored maximum is at least size.
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
} // namespace

namespace services_test {
void resetLargestAllocation() { largest.store(0); }
std::size_t largestAllocation() { return largest.load(); }
} // namespace services_test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
