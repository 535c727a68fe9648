#include "frame_memory.h"

#include <stdlib.h>

#include <mutex>
#include <new>

// Blocks smaller than this come and go cheaply enough from the heap.
static const size_t kPooledBytes = size_t(1) << 20;
// Enough for the frames in flight between reader, cache, host and writers.
static const size_t kPoolBlocks = 8;

namespace {
struct Pool {
    std::mutex mutex;
    void* blocks[kPoolBlocks] = {};
    size_t sizes[kPoolBlocks] = {};
    size_t count = 0;
};
Pool& ThePool()
{
    static Pool* pool = new Pool;  // never destroyed: frames may be freed during exit
    return *pool;
}
}  // namespace

void* TakeFrameMemory(size_t bytes)
{
    if (bytes >= kPooledBytes) {
        Pool& pool = ThePool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        for (size_t i = 0; i < pool.count; ++i)
            if (pool.sizes[i] == bytes) {
                void* block = pool.blocks[i];
                --pool.count;
                pool.blocks[i] = pool.blocks[pool.count];
                pool.sizes[i] = pool.sizes[pool.count];
                return block;
            }
    }
    void* block = malloc(bytes ? bytes : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void GiveFrameMemory(void* block, size_t bytes)
{
    if (bytes >= kPooledBytes) {
        Pool& pool = ThePool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.count == kPoolBlocks) {
            // The oldest goes: sizes in use change rarely, so keep the latest.
            free(pool.blocks[0]);
            for (size_t i = 1; i < kPoolBlocks; ++i) {
                pool.blocks[i - 1] = pool.blocks[i];
                pool.sizes[i - 1] = pool.sizes[i];
            }
            --pool.count;
        }
        pool.blocks[pool.count] = block;
        pool.sizes[pool.count] = bytes;
        ++pool.count;
        return;
    }
    free(block);
}
