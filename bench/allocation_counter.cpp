// Replaces the program's operator new to count allocations (bench::allocations).
#include <cstdlib>
#include <new>

#include "bench_support.h"

namespace {
std::atomic<uint64_t> allocationCount{0};
} // namespace

uint64_t bench::allocations() { return allocationCount.load(std::memory_order_relaxed); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, since malloc(0) may return null without having
    // failed. A null result therefore means that memory ran out, and the throw follows.
    if (void *p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// Sized deletes must reach free too, because the blocks come from malloc.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
