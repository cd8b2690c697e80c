#pragma once

// Counts this program's heap: every allocation of the C library's allocator (operator new's, and
// the C libraries' own) goes through the replacements below, which keep the bytes in use and the
// most since the last reset. Include it in exactly one translation unit of a benchmark program.

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace heapcounter {

inline std::atomic<std::size_t> inUse{0};
inline std::atomic<std::size_t> peak{0};

// Starts a new peak from the bytes in use now, and returns them.
inline std::size_t resetPeak() {
    const std::size_t now = inUse.load();
    peak = now;
    return now;
}

inline void count(void* block) noexcept {
    if (block == nullptr) return;
    const std::size_t now = inUse += malloc_usable_size(block);
    std::size_t most = peak.load();
    while (now > most && !peak.compare_exchange_weak(most, now)) {
    }
}

inline void uncount(void* block) noexcept {
    if (block != nullptr) inUse -= malloc_usable_size(block);
}

}  // namespace heapcounter

// The C library's own allocator, which every allocation of the process reaches: operator new, and
// what C libraries (curl, libplist) allocate themselves.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    heapcounter::count(block);
    return block;
}
void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    heapcounter::count(block);
    return block;
}
void* realloc(void* old, std::size_t size) {
    heapcounter::uncount(old);
    void* block = __libc_realloc(old, size);
    // A failed realloc leaves the old block in place.
    heapcounter::count(block != nullptr || size == 0 ? block : old);
    return block;
}
void free(void* block) {
    heapcounter::uncount(block);
    __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) {
    void* block = __libc_memalign(alignment, size);
    heapcounter::count(block);
    return block;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}
