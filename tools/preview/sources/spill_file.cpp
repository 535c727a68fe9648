/*
 * Keeps fixed-size frames in a temporary file, one per slot at slot times frame size. Room tells
 * how much disk may be used, Create makes the file and marks its slots empty, and Write and Read
 * need a Create that succeeded. Each transfer names its own position, so threads do not depend on
 * a shared file pointer.
 */
#include "spill_file.h"

#include <stdio.h>

#include "memory_plan.h"
#include "stream_input.h"
#include "text.h"

namespace {

bool ReadAt(HANDLE file, uint64_t offset, void* data, uint64_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    while (size) {
        // A 1920x1080 frame of 8294400 bytes goes in eight calls, seven of 1 MB and one for the
        // rest.
        DWORD part = size < kMaxReadBytes ? DWORD(size) : kMaxReadBytes, done = 0;
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        // Zero bytes means the file ends early; it must count as a failure, or the loop would
        // never finish.
        if (!ReadFile(file, bytes, part, &done, &at) || done == 0)
            return false;
        bytes += done;
        offset += done;
        size -= done;
    }
    return true;
}

bool WriteAt(HANDLE file, uint64_t offset, const void* data, uint64_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size) {
        DWORD part = size < kMaxReadBytes ? DWORD(size) : kMaxReadBytes, done = 0;
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        if (!WriteFile(file, bytes, part, &done, &at) || done == 0)
            return false;
        bytes += done;
        offset += done;
        size -= done;
    }
    return true;
}

}  // namespace

SpillFile::~SpillFile()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

uint64_t SpillFile::Room(std::string* folder)
{
    wchar_t path[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, path);
    *folder = Narrow(path);
    ULARGE_INTEGER freeBytes = {};
    uint64_t room = kMaxSpillBytes;
    // If the free space cannot be told, the fixed limit stands alone.
    if (length && GetDiskFreeSpaceExW(path, &freeBytes, nullptr, nullptr) && freeBytes.QuadPart / 2 < room)
        room = freeBytes.QuadPart / 2;
    return room;
}

bool SpillFile::Create(int32_t slots, uint64_t frameBytes, std::string* reason)
{
    wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    for (int attempt = 0; file_ == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        swprintf(path, MAX_PATH + 1, L"%lspreview-spill-%lu-%lu-%d.tmp", folder, GetCurrentProcessId(),
                 GetTickCount(), attempt);
        // CREATE_NEW refuses a name already taken, and the next attempt number is tried; any other
        // error ends the loop at once.
        file_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        *reason = SystemMessage(GetLastError());
        return false;
    }
    frameBytes_ = frameBytes;
    frameInSlot.assign(size_t(slots), -1);
    return true;
}

bool SpillFile::Write(int32_t slot, const void* frame)
{
    // Widened before multiplying: slot 1000 of 8294400-byte frames starts beyond 4 GB.
    return WriteAt(file_, uint64_t(slot) * frameBytes_, frame, frameBytes_);
}

bool SpillFile::Read(int32_t slot, void* frame)
{
    return ReadAt(file_, uint64_t(slot) * frameBytes_, frame, frameBytes_);
}
