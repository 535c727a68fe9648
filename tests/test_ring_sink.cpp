// The ring sink against a reader that holds `taken` still: every slot is
// filled once, in order, and a frame past them waits for the reader instead
// of overwriting a frame it has not taken; a reader that goes away ends the
// wait with the sink's own words.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ring_sink.h"

using namespace ring_layout;

namespace {

constexpr uint32_t kSlots = 3, kWidth = 4, kHeight = 2, kSlotBytes = 4096, kHeaderBytes = 4096;

// A ring file as the launcher makes it, and the two pipes of its wake-ups.
struct RingFixture {
    std::string path;
    std::shared_ptr<FrameRing> ring = std::make_shared<FrameRing>();
    HANDLE toSinkRead = nullptr, toSinkWrite = nullptr, fromSinkRead = nullptr, fromSinkWrite = nullptr;
    std::shared_ptr<RingBell> bell;

    RingFixture()
    {
        char folder[MAX_PATH], name[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "rng", 0, name);
        path = name;
        uint32_t header[kHeaderBytes / 4] = {};
        header[kWordMagic] = kMagic;
        header[kWordVersion] = kVersion;
        header[kWordHeaderBytes] = kHeaderBytes;
        header[kWordSlotCount] = kSlots;
        header[kWordSlotBytes] = kSlotBytes;
        header[kWordWidth] = kWidth;
        header[kWordHeight] = kHeight;
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD wrote = 0;
        WriteFile(file, header, sizeof header, &wrote, nullptr);
        SetFilePointer(file, kHeaderBytes + kSlots * kSlotBytes, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
        std::string error;
        EXPECT_TRUE(ring->Open(path, &error)) << error;
        CreatePipe(&toSinkRead, &toSinkWrite, nullptr, 0);
        CreatePipe(&fromSinkRead, &fromSinkWrite, nullptr, 1 << 16);
        bell = std::make_shared<RingBell>(toSinkRead, fromSinkWrite);
    }
    ~RingFixture()
    {
        if (toSinkWrite)
            CloseHandle(toSinkWrite);
        bell.reset();
        ring.reset();
        DeleteFileA(path.c_str());
    }
    // The reader takes frames up to `count` and says so.
    void Take(uint32_t count)
    {
        ring->Store(kWordTaken, count);
        DWORD wrote = 0;
        char byte = 1;
        WriteFile(toSinkWrite, &byte, 1, &wrote, nullptr);
    }
};

void Fill(uint32_t* slot, uint32_t value)
{
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
        slot[i] = value;
}

TEST(RingSink, FillsEachSlotOnceThenWaitsForTheReader)
{
    RingFixture fixture;
    RingSink sink(fixture.ring, fixture.bell);
    std::string error;
    uint32_t* slots[kSlots];
    for (uint32_t n = 0; n < kSlots; ++n) {
        slots[n] = sink.Place(int32_t(n), &error);
        ASSERT_NE(slots[n], nullptr) << error;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(slots[n]), fixture.ring->Slot(n));
        Fill(slots[n], 100 + n);
        ASSERT_TRUE(sink.Placed(int32_t(n), &error));
        EXPECT_EQ(fixture.ring->Load(kWordWritten), n + 1);
    }

    // The reader holds `taken` at 0: the next frame must not get slot 0 yet.
    std::atomic<uint32_t*> placed{nullptr};
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        std::string threadError;
        placed = sink.Place(int32_t(kSlots), &threadError);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three of the bell's 200 ms looks
    EXPECT_FALSE(returned.load()) << "a slot the reader had not taken was handed out again";
    EXPECT_EQ(slots[0][0], 100u);

    fixture.Take(1);
    writer.join();
    EXPECT_EQ(placed.load(), slots[0]);
    Fill(placed.load(), 200);
    ASSERT_TRUE(sink.Placed(int32_t(kSlots), &error));
    EXPECT_EQ(fixture.ring->Load(kWordWritten), kSlots + 1);
    EXPECT_EQ(slots[1][0], 101u) << "a frame the reader still holds was overwritten";
    EXPECT_EQ(slots[2][0], 102u);
}

TEST(RingSink, AReaderThatGoesAwayEndsTheWait)
{
    RingFixture fixture;
    RingSink sink(fixture.ring, fixture.bell);
    std::string error;
    for (uint32_t n = 0; n < kSlots; ++n) {
        ASSERT_NE(sink.Place(int32_t(n), &error), nullptr) << error;
        ASSERT_TRUE(sink.Placed(int32_t(n), &error));
    }
    std::thread gone([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CloseHandle(fixture.toSinkWrite);
        fixture.toSinkWrite = nullptr;
    });
    EXPECT_EQ(sink.Place(int32_t(kSlots), &error), nullptr);
    gone.join();
    EXPECT_EQ(error, "the output ring's reader went away after 3 frames");
}

TEST(RingSink, FinishMarksTheEndAfterTheLastFrame)
{
    RingFixture fixture;
    RingSink sink(fixture.ring, fixture.bell);
    std::string error;
    ASSERT_NE(sink.Place(0, &error), nullptr);
    ASSERT_TRUE(sink.Placed(0, &error));
    EXPECT_EQ(fixture.ring->Load(kWordEnded), 0u);
    ASSERT_TRUE(sink.Finish(&error));
    EXPECT_EQ(fixture.ring->Load(kWordEnded), 1u);
    EXPECT_EQ(fixture.ring->Load(kWordWritten), 1u);
}

}  // namespace
