#pragma once

// Counts this program's heap: every operator new and delete goes through the replacements below,
// which keep the bytes in use and the most since the last reset. Include it in exactly one
// translation unit of a benchmark program.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heapcounter {

inline std::atomic<std::size_t> inUse{0};
inline std::atomic<std::size_t> peak{0};

// Starts a new peak from the bytes in use now, and returns them.
inline std::size_t resetPeak() {
    const std::size_t now = inUse.load();
    peak = now;
    return now;
}

inline void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    const std::size_t now = inUse += malloc_usable_size(block);
    std::size_t most = peak.load();
    while (now > most && !peak.compare_exchange_weak(most, now)) {
    }
    return block;
}

inline void release(void* block) noexcept {
    if (block == nullptr) return;
    inUse -= malloc_usable_size(block);
    std::free(block);
}

}  // namespace heapcounter

void* operator new(std::size_t size) {
    return heapcounter::allocate(size);
}
void* operator new[](std::size_t size) {
    return heapcounter::allocate(size);
}
void operator delete(void* block) noexcept {
    heapcounter::release(block);
}
void operator delete[](void* block) noexcept {
    heapcounter::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    heapcounter::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    heapcounter::release(block);
}
