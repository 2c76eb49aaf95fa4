// Storage for values that are all written before any is read. A vector
// zeroes what it grows by; for a frame-sized buffer that is a pass over
// memory for nothing, so this one leaves new elements unset.
#pragma once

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
