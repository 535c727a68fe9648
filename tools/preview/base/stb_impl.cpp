// The image decoders and the PNG encoder, compiled once (without warnings: the
// code is not ours), with memory of each thread's own.
//
// Both make many small allocations, which the process heap serialises across
// the worker threads, and a few frame-sized ones, each of which costs more in
// fresh pages than the decoding itself. So each thread has a heap of its own,
// and keeps its last few large blocks for the next image, which has the same
// size as a rule.
#include <windows.h>

#include <string.h>

#include <new>

namespace {
const size_t kLargeBytes = size_t(1) << 20;
const int kKeptBlocks = 3;

struct Header {
    size_t capacity;  // bytes after the header
    size_t large;     // nonzero: from the large-block path
    size_t pad[2];    // keeps the data 16-byte aligned
};

struct ThreadMemory {
    HANDLE heap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    Header* kept[kKeptBlocks] = {};
};

// Released when its thread ends. A thread_local with a destructor would do
// the same, but the cross runtime's emulated TLS can free the object before
// its destructor runs at thread exit, which faulted now and then.
void WINAPI ReleaseThreadMemory(void* data)
{
    ThreadMemory* memory = static_cast<ThreadMemory*>(data);
    if (!memory)
        return;
    for (Header* block : memory->kept)
        if (block)
            VirtualFree(block, 0, MEM_RELEASE);
    if (memory->heap)
        HeapDestroy(memory->heap);
    HeapFree(GetProcessHeap(), 0, memory);
}

const DWORD kMemorySlot = FlsAlloc(ReleaseThreadMemory);

// Null only when the process heap has no room for the few bytes it takes.
ThreadMemory* Mine()
{
    ThreadMemory* memory = static_cast<ThreadMemory*>(FlsGetValue(kMemorySlot));
    if (memory || kMemorySlot == FLS_OUT_OF_INDEXES)
        return memory;
    void* room = HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadMemory));
    if (!room)
        return nullptr;
    memory = new (room) ThreadMemory;
    if (!FlsSetValue(kMemorySlot, memory)) {
        ReleaseThreadMemory(memory);
        return nullptr;
    }
    return memory;
}

void* Allocate(size_t size)
{
    ThreadMemory* memory = Mine();
    Header* none[kKeptBlocks] = {};
    Header* block = nullptr;
    if (size >= kLargeBytes) {
        // A kept block that fits, and is not far too big for this request.
        for (Header*& kept : memory ? memory->kept : none)
            if (kept && kept->capacity >= size && kept->capacity / 2 <= size) {
                block = kept;
                kept = nullptr;
                break;
            }
        if (!block) {
            block = static_cast<Header*>(VirtualAlloc(nullptr, sizeof(Header) + size, MEM_COMMIT | MEM_RESERVE,
                                                      PAGE_READWRITE));
            if (!block)
                return nullptr;
            block->capacity = size;
            block->large = 1;
        }
    } else {
        HANDLE heap = memory && memory->heap ? memory->heap : GetProcessHeap();
        block = static_cast<Header*>(HeapAlloc(heap, 0, sizeof(Header) + size));
        if (!block)
            return nullptr;
        block->capacity = size;
        block->large = 0;
    }
    return block + 1;
}

void Free(void* data)
{
    if (!data)
        return;
    ThreadMemory* memory = Mine();
    Header* block = static_cast<Header*>(data) - 1;
    if (!block->large) {
        HeapFree(memory && memory->heap ? memory->heap : GetProcessHeap(), 0, block);
        return;
    }
    if (!memory) {
        VirtualFree(block, 0, MEM_RELEASE);
        return;
    }
    // Keep it in place of the smallest kept block.
    Header** smallest = &memory->kept[0];
    for (Header*& kept : memory->kept) {
        if (!kept) {
            smallest = &kept;
            break;
        }
        if (kept->capacity < (*smallest)->capacity)
            smallest = &kept;
    }
    if (*smallest && (*smallest)->capacity > block->capacity) {
        VirtualFree(block, 0, MEM_RELEASE);
        return;
    }
    if (*smallest)
        VirtualFree(*smallest, 0, MEM_RELEASE);
    *smallest = block;
}

void* Reallocate(void* data, size_t size)
{
    if (!data)
        return Allocate(size);
    Header* block = static_cast<Header*>(data) - 1;
    if (block->capacity >= size)
        return data;
    void* grown = Allocate(size);
    if (!grown)
        return nullptr;
    memcpy(grown, data, block->capacity);
    Free(data);
    return grown;
}
}  // namespace

#define STBI_MALLOC(size) Allocate(size)
#define STBI_REALLOC(data, size) Reallocate(data, size)
#define STBI_FREE(data) Free(data)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

// The encoder's own deflate is slow; zlib's fastest level does the same job in
// a fraction of the time.
#include <zlib.h>

namespace {
voidpf ZlibAllocate(voidpf, uInt items, uInt size) { return Allocate(size_t(items) * size); }
void ZlibFree(voidpf, voidpf data) { Free(data); }

unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int quality)
{
    (void)quality;
    z_stream stream = {};
    stream.zalloc = ZlibAllocate;
    stream.zfree = ZlibFree;
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
        return nullptr;
    uLong bound = deflateBound(&stream, uLong(length));
    unsigned char* out = static_cast<unsigned char*>(Allocate(bound));
    if (!out) {
        deflateEnd(&stream);
        return nullptr;
    }
    stream.next_in = data;
    stream.avail_in = uInt(length);
    stream.next_out = out;
    stream.avail_out = uInt(bound);
    int result = deflate(&stream, Z_FINISH);
    *outLength = int(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        Free(out);
        return nullptr;
    }
    return out;
}
}  // namespace

#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STBIW_MALLOC(size) Allocate(size)
#define STBIW_REALLOC(data, size) Reallocate(data, size)
#define STBIW_FREE(data) Free(data)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
