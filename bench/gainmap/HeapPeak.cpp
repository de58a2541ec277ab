/*
 * Routes the global new and delete through counted and released, which keep two atomic totals: the
 * bytes held now and their highest value since the last reset.
 */
#include "HeapPeak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace gainmap_bench {

namespace {

std::atomic<size_t> gInUse{0};
std::atomic<size_t> gPeak{0};

void* counted(size_t size) {
    // malloc(0) may return null, which would look like a failure here.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    // Adds the usable size, not the requested one, because released can only ask for the former
    // and both must match.
    const size_t now = gInUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = gPeak.load();
    // A failed exchange reloads peak, so the loop ends once this or another thread has stored at
    // least now.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void released(void* p) {
    if (p == nullptr) return;
    // The size has to be read before the block is freed.
    gInUse.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

size_t heapInUse() { return gInUse.load(); }
void resetHeapPeak() { gPeak.store(gInUse.load()); }
size_t heapPeak() { return gPeak.load(); }

}  // namespace gainmap_bench

void* operator new(size_t size) { return gainmap_bench::counted(size); }
void* operator new[](size_t size) { return gainmap_bench::counted(size); }
void operator delete(void* p) noexcept { gainmap_bench::released(p); }
void operator delete[](void* p) noexcept { gainmap_bench::released(p); }
void operator delete(void* p, size_t) noexcept { gainmap_bench::released(p); }
void operator delete[](void* p, size_t) noexcept { gainmap_bench::released(p); }
