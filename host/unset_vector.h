// Storage for values that are all written before any is read. A vector
// zeroes what it grows by; for a frame-sized buffer that is a pass over
// memory for nothing, so this one leaves new elements unset. Frame-sized
// storage is a large block, kept for the next frame once freed.
#pragma once

#include "host/large_blocks.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace pixamo::host {

template <typename T>
struct UnsetAllocator : std::allocator<T> {
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept {}

    T *allocate(std::size_t count) {
        if (count > std::allocator_traits<std::allocator<T>>::max_size(*this)) throw std::bad_array_new_length();
        if (count * sizeof(T) < largeBlockMinimum) return std::allocator<T>::allocate(count);
        return static_cast<T *>(takeLargeBlock(count * sizeof(T)));
    }
    void deallocate(T *at, std::size_t count) noexcept {
        if (count * sizeof(T) < largeBlockMinimum) return std::allocator<T>::deallocate(at, count);
        giveLargeBlock(at, count * sizeof(T));
    }

    template <typename U>
    void construct(U *at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// resize(n) leaves the new elements unset; resize(n, value) and assign set
// them as usual.
template <typename T>
using UnsetVector = std::vector<T, UnsetAllocator<T>>;

}  // namespace pixamo::host
