#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <limits>
#include <new>

namespace parlendo {

// Gives every block its own private anonymous mapping: its pages become resident only as they are
// written, and all of them go back to the system when the block is freed. For buffers whose size
// follows the user's input (a recording), which must cost what they hold and nothing after: the
// general allocator would take them from its heap once an earlier large free has raised its mmap
// threshold, and keep them resident after they are freed.
template <typename T>
struct MappedAllocator {
    using value_type = T;

    MappedAllocator() = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* block = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept { munmap(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const MappedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace parlendo
