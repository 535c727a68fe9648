#pragma once
// Memory that starts on a given boundary (a power of two, a multiple of the
// pointer size), freed only by FreeAligned: Windows' C runtime has no
// posix_memalign, and its aligned blocks cannot go to free().

#include <stddef.h>
#include <stdlib.h>
#ifdef _WIN32
#include <malloc.h>
#endif

inline void* AllocateAligned(size_t alignment, size_t bytes)
{
#ifdef _WIN32
    return _aligned_malloc(bytes, alignment);
#else
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, bytes) == 0 ? memory : nullptr;
#endif
}

inline void FreeAligned(void* memory)
{
#ifdef _WIN32
    _aligned_free(memory);
#else
    free(memory);
#endif
}
