// xFilter's selector dispatch and the attach routine, for both libraries.
#include <gtest/gtest.h>

#include <string.h>

#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"

namespace {

// One row per library under test. blockSize is in bytes and defaults holds the block as 32-bit
// values, so the two must agree: 16 bytes for four values, 4 bytes for one.
struct Library {
    const char* fileName;
    int32_t blockSize;
    std::vector<uint32_t> defaults;
};

class EntryPoint : public testing::TestWithParam<Library> {
protected:
    PluginLibrary library{GetParam().fileName};
    FakeHost host;

    // A fatal assertion here keeps the test body from running, so the tests call into the library
    // without checking again that it loaded.
    void SetUp() override
    {
        ASSERT_TRUE(library.Loaded()) << library.Path();
        host.MakeFrames(2, 2);
    }
    // The log line for an allocation of exactly this library's size. Comparing the whole log with
    // it checks the size and the number of calls at once.
    std::string Block() { return "newHandle(" + std::to_string(GetParam().blockSize) + ")"; }
};

TEST_P(EntryPoint, OtherSelectorsDoNothing)
{
    host.SetParamsHandle(host.NewBlock({1, 2, 3, 4}));
    // The snapshot is taken after the handle is set, so only a change made by the library can make
    // the comparison below fail.
    uint8_t before[53];
    memcpy(before, host.RecordBytes(), sizeof before);
    // 0 and 1 are left out because they execute and set up. The rest are the next values up, a
    // negative one and both ends of the short range.
    for (short selector : {2, 3, -1, 100, 0x7FFF, -32768}) {
        EXPECT_EQ(library.Call(selector, host.Record()), 0) << selector;
        EXPECT_EQ(memcmp(before, host.RecordBytes(), sizeof before), 0) << selector;
    }
    EXPECT_TRUE(host.Calls().empty());
}

TEST_P(EntryPoint, OnlyTheLowSixteenBitsOfTheSelectorCount)
{
    HostHandle params = host.NewBlock({8, 4, 20, 5});
    host.SetParamsHandle(params);

    // The low half of each value is 0, which is execute, whatever the upper half holds.
    for (int32_t executes : {0x00010000, int32_t(0xABCD0000), int32_t(0xFFFF0000)}) {
        // Without this the log would add up, and the second pass would count two locks.
        host.ClearCalls();
        EXPECT_EQ(library.CallWide(executes, host.Record()), 0);
        EXPECT_EQ(host.CallsOf(Service::LockHandle).size(), 1u) << std::hex << executes;
        EXPECT_EQ(host.CallsOf(Service::UnlockHandle).size(), 1u) << std::hex << executes;
    }

    host.ClearCalls();
    // The low half is 2, so neither execute nor setup runs, although the upper half is set too.
    EXPECT_EQ(library.CallWide(0x00020002, host.Record()), 0);
    EXPECT_TRUE(host.Calls().empty());

    // Setup, recognisable without a dialog: with no block and no memory it gives up at once.
    host.SetParamsHandle(nullptr);
    host.failNewHandle = true;
    host.ClearCalls();
    EXPECT_EQ(library.CallWide(int32_t(0x7FFF0001), host.Record()), 1);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{Block()});
}

TEST_P(EntryPoint, ExecuteLocksTheBlockOnceAndReturnsZero)
{
    HostHandle params = host.NewBlock({8, 4, 20, 5});
    host.SetParamsHandle(params);
    EXPECT_EQ(library.Execute(host.Record()), 0);
    EXPECT_EQ(host.LocksOf(params), 1);
    EXPECT_EQ(host.UnlocksOf(params), 1);
    // As the first and last entries, the lock and unlock enclose any other call execute makes to
    // the host.
    EXPECT_EQ(host.Calls().front(), "lockHandle(handle1)");
    EXPECT_EQ(host.Calls().back(), "unlockHandle(handle1)");
    EXPECT_EQ(host.ParamsHandle(), params);
    EXPECT_EQ(host.Problems(), "");
}

TEST_P(EntryPoint, SetupWithoutMemoryGivesUpBeforeTheDialog)
{
    // The record has no block yet, so setup must allocate one, and that request is made to fail.
    host.failNewHandle = true;
    EXPECT_EQ(library.Setup(host.Record()), 1);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{Block()});
    EXPECT_EQ(host.ParamsHandle(), nullptr);
    EXPECT_EQ(host.Problems(), "");
}

TEST_P(EntryPoint, FirstSetupCreatesTheBlockWithItsDefaults)
{
    // Whichever way the dialog ends, the new block stays in the record, even
    // where the record has moved meanwhile.
    struct Way {
        int button;
        short result;
    } ways[] = {{IDOK, 0}, {IDCANCEL, 1}};
    for (const Way& way : ways) {
        // Each way needs its own host: the block left by the first pass would turn the second into
        // a later setup.
        FakeHost fresh;
        fresh.MakeFrames(2, 2);
        short result = RunSetup(library, fresh, [&](DialogWindow& dialog) {
            // The move happens while setup is still waiting on its dialog, so an address of the
            // record taken earlier is out of date when the dialog closes.
            fresh.MoveRecord();
            dialog.Click(way.button);
        });
        EXPECT_EQ(result, way.result) << way.button;
        HostHandle created = fresh.ParamsHandle();
        // Fatal, because the checks below look into this block.
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(fresh.CallsOf(Service::NewHandle), std::vector<std::string>{Block()});
        EXPECT_EQ(fresh.BlockSize(created), size_t(GetParam().blockSize));
        for (size_t i = 0; i < GetParam().defaults.size(); ++i)
            EXPECT_EQ(fresh.BlockValue(created, int(i)), GetParam().defaults[i]) << "value " << i;
        EXPECT_EQ(fresh.CallsOf(Service::LockHandle), std::vector<std::string>{"lockHandle(handle1)"});
        EXPECT_EQ(fresh.CallsOf(Service::UnlockHandle), std::vector<std::string>{"unlockHandle(handle1)"});
        EXPECT_EQ(fresh.Problems(), "");
    }
}

TEST_P(EntryPoint, LaterSetupEditsTheBlockItFinds)
{
    // These values differ from both libraries' defaults, so the "3" in the dialog can only come
    // from the stored block.
    HostHandle stored = host.NewBlock({3, 2, 50, 10});
    host.SetParamsHandle(stored);
    EXPECT_EQ(RunSetup(library, host, [](DialogWindow& dialog) {
                  EXPECT_EQ(dialog.Text(IDC_INTERVAL), "3");
                  dialog.Click(IDOK);
              }),
              0);
    EXPECT_TRUE(host.CallsOf(Service::NewHandle).empty());
    EXPECT_EQ(host.ParamsHandle(), stored);
    EXPECT_EQ(host.LocksOf(stored), 1);
    EXPECT_EQ(host.UnlocksOf(stored), 1);
    // Only value 0 is compared, since it is the one value both libraries' blocks have.
    EXPECT_EQ(host.BlockValue(stored, 0), 3u);
}

TEST_P(EntryPoint, AttachRoutineAcceptsThreadNotifications)
{
    // The library's entry point as the loader calls it (the runtime's start-up, then DllMain).
    auto* image = reinterpret_cast<uint8_t*>(library.Module());
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image);
    // A module handle is the address the image is loaded at. e_lfanew leads from there to the
    // 32-bit headers, and AddressOfEntryPoint is an offset from the same base, so it is added to
    // image.
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    typedef BOOL(WINAPI * EntryFn)(HINSTANCE, DWORD, LPVOID);
    auto entry = reinterpret_cast<EntryFn>(image + nt->OptionalHeader.AddressOfEntryPoint);

    EXPECT_EQ(entry(library.Module(), DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(entry(library.Module(), DLL_THREAD_DETACH, nullptr), TRUE);

    // And the library still works as before.
    host.SetParamsHandle(host.NewBlock({8, 4, 20, 5}));
    EXPECT_EQ(library.Execute(host.Record()), 0);
    EXPECT_EQ(host.Problems(), "");
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, EntryPoint,
                         testing::Values(Library{"Lindqvar.prm", 16, {4, 4, 20, 5}},
                                         Library{"Oskeret.prm", 4, {8}}),
                         [](const testing::TestParamInfo<Library>& info) {
                             // Test names may not contain a dot, so the four characters of ".prm"
                             // are cut: "Oskeret.prm" has 11 characters and becomes "Oskeret".
                             return std::string(info.param.fileName).substr(0, strlen(info.param.fileName) - 4);
                         });

}  // namespace
