#pragma once
// The heap a benchmark program holds, for its peak-memory figures. It replaces the
// global operator new and delete, so exactly one file of a benchmark program includes it.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_peak {

inline std::atomic<std::size_t> current{0};
inline std::atomic<std::size_t> peak{0};

// Starts a measurement; the answer is what is held now, to subtract from `peak` after.
inline std::size_t start() {
    const std::size_t held = current.load();
    peak = held;
    return held;
}

inline void note_alloc(void* p) {
    if (p == nullptr) return;
    const std::size_t now = current += malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

// Functions of their own: libraries with allocator hooks (the XML reader) take them too.
[[gnu::noinline]] inline void* counted_malloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    note_alloc(p);
    return p;
}

[[gnu::noinline]] inline void counted_free(void* p) {
    if (p != nullptr) current -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace heap_peak

void* operator new(std::size_t size) {
    void* p = heap_peak::counted_malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept {
    heap_peak::counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    heap_peak::counted_free(p);
}
