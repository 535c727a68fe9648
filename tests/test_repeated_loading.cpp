// Loading, using and freeing the libraries many times in one process, as an
// editor does over a long session: each round opens the settings dialog,
// renders frames and frees the library, and afterwards the process holds no
// more handles, windows, GDI objects, heap blocks or test host buffers than
// before, and neither library stays mapped.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../plugin/resource_ids.h"
#include "testhost/dialog_driver.h"
#include "testhost/fake_host.h"
#include "testhost/footprint.h"
#include "testhost/plugin_library.h"
#include "testhost/resource_reader.h"
#include "testhost/stress.h"

namespace {

struct Filter {
    const char* fileName;
    const char* caption;  // of DIALOG 101, in UTF-8
};
const Filter kLindqvar = {"Lindqvar.prm", "Lindqvar設定"};
const Filter kOskeret = {"Oskeret.prm", "Oskeret設定"};

// One editor session with the library: setup, confirmed with OK or Cancel,
// then a few frames, some of them taken from earlier frames.
void UseOnce(const PluginLibrary& library, const Filter& filter, bool confirm)
{
    FakeHost host;
    host.MakeFrames(4, 3);
    bool opened = false;
    short result = RunSetup(library, host, [&](DialogWindow& dialog) {
        opened = dialog.Open() && dialog.Caption() == Utf16(filter.caption) && dialog.Item(IDC_INTERVAL);
        dialog.Click(confirm ? IDOK : IDCANCEL);
    });
    EXPECT_TRUE(opened) << filter.fileName << ": DIALOG 101 did not open";
    EXPECT_EQ(result, confirm ? 0 : 1) << filter.fileName;
    for (int32_t frame : {0, 5, 17}) {
        host.SetTime(frame * 20);
        EXPECT_EQ(library.Execute(host.Record()), 0) << filter.fileName;
    }
    EXPECT_EQ(host.Problems(), "") << filter.fileName;
}

bool Mapped(const Filter& filter) { return GetModuleHandleA(BesideProgram(filter.fileName).c_str()) != nullptr; }

constexpr int kRounds = 25;

// Runs round once to warm up whatever Wine and the runtime set up on first use
// and keep, then kRounds times; the footprint must then be what it was.
template <typename Round>
void ExpectNoLeak(Round round)
{
    // A fault ends the run at once, naming the round, instead of leaving Wine's
    // debugger waiting for someone.
    std::string context = testing::UnitTest::GetInstance()->current_test_info()->name();
    context.reserve(256);  // so that naming the rounds allocates nothing between the measurements
    FaultReporter faults(&context);
    round(0);
    ASSERT_FALSE(testing::Test::HasFailure());
    Footprint before = Measure();
    for (int i = 1; i <= kRounds && !testing::Test::HasFailure(); ++i) {
        context = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ", round " +
                  std::to_string(i);
        round(i);
    }
    EXPECT_EQ(Measure(), before);
    EXPECT_FALSE(Mapped(kLindqvar));
    EXPECT_FALSE(Mapped(kOskeret));
}

TEST(RepeatedLoading, LindqvarAlone)
{
    ExpectNoLeak([](int i) {
        PluginLibrary library(kLindqvar.fileName);
        ASSERT_TRUE(library.Loaded()) << library.Path();
        UseOnce(library, kLindqvar, i % 2 == 0);
    });
}

TEST(RepeatedLoading, OskeretAlone)
{
    ExpectNoLeak([](int i) {
        PluginLibrary library(kOskeret.fileName);
        ASSERT_TRUE(library.Loaded()) << library.Path();
        UseOnce(library, kOskeret, i % 2 == 0);
    });
}

// Both loaded at once, used in turn, freed in either order: each keeps its
// own module handle, dialog and state.
TEST(RepeatedLoading, BothAtOnce)
{
    ExpectNoLeak([](int i) {
        auto lindqvar = std::make_unique<PluginLibrary>(kLindqvar.fileName);
        auto oskeret = std::make_unique<PluginLibrary>(kOskeret.fileName);
        ASSERT_TRUE(lindqvar->Loaded() && oskeret->Loaded());
        UseOnce(*lindqvar, kLindqvar, i % 2 == 0);
        UseOnce(*oskeret, kOskeret, i % 2 == 1);
        UseOnce(*lindqvar, kLindqvar, true);
        if (i % 2)
            lindqvar.reset();
        oskeret.reset();
        lindqvar.reset();
    });
}

}  // namespace
