// Memory for frames. A fresh block of a frame's size costs far more than
// copying a frame (each new page faults in, and under Wine that is slow), and a
// run frees and allocates frames of one size all the time: freed frame-sized
// blocks wait in a small pool for the next frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <utility>
#include <vector>

void* TakeFrameMemory(size_t bytes);
void GiveFrameMemory(void* block, size_t bytes);

template <typename T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(TakeFrameMemory(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { GiveFrameMemory(p, n * sizeof(T)); }
    // resize() leaves new pixels as they are; Image::Resize clears them itself.
    template <typename U>
    void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
    template <typename U>
    bool operator==(const FrameAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const FrameAllocator<U>&) const { return false; }
};

using FramePixels = std::vector<uint32_t, FrameAllocator<uint32_t>>;
