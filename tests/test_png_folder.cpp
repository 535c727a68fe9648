// The rules of the preview's PNG folder, each over the kinds of folder, path
// and run it meets: which folders a run may take, which paths are the same
// (case aside), what the sweep after a killed run removes, how wide the
// frames' numbers are, and which frames the contact sheet shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "output_folder.h"
#include "png_folder_sink.h"
#include "text.h"
#include "testhost/scratch_folder.h"

namespace {

// Makes each entry in folder: "name" a file holding "mine", "name\\" a folder,
// "=marker" the marker of a run that wrote the names after it.
void MakeEntries(const std::wstring& folder, const std::vector<std::string>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        std::wstring path = folder + L"\\" + Widen(entry);
        if (entry == "=marker") {
            std::vector<std::string> listed;
            for (size_t j = i + 1; j < entries.size(); ++j)
                listed.push_back(entries[j].substr(0, entries[j].find('\\')));
            std::string text = MarkerText(listed);
            WriteBytes(folder + L"\\" + Widen(kRunMarker), text.data(), text.size());
        } else if (entry.back() == '\\') {
            CreateDirectoryW(path.c_str(), nullptr);
        } else {
            WriteBytes(path, "mine", 4);
        }
    }
}

TEST(OutputGuard, TakesOnlyANewOrEmptyFolderOrAnEarlierRun)
{
    struct {
        const char* what;
        bool exists;                         // the folder is there, holding these
        std::vector<std::string> entries;    // as MakeEntries takes them
        std::vector<std::string> removed;    // afterwards, as a user may
        bool earlierRun;
        const char* foreign;                 // the name found that is not the run's; "" for none
    } const cases[] = {
        {"new", false, {}, {}, false, ""},
        {"empty", true, {}, {}, false, ""},
        {"an earlier run", true, {"=marker", "0000.png", "0001.png", "sheet.png"}, {}, true, ""},
        {"an earlier run less a frame", true, {"=marker", "0000.png", "0001.png", "sheet.png"}, {"0001.png"}, true, ""},
        {"an earlier run and a user's file", true, {"notes.txt", "=marker", "0000.png", "sheet.png"}, {}, false,
         "notes.txt"},
        {"an earlier run and a frame it did not list", true, {"0005.png", "=marker", "0000.png", "sheet.png"}, {},
         false, "0005.png"},
        {"an earlier run and a folder", true, {"kept\\", "=marker", "0000.png", "sheet.png"}, {}, false, "kept"},
        {"an earlier run whose marker lists a folder", true, {"=marker", "0000.png", "kept\\"}, {}, false, "kept"},
        {"frames without a marker", true, {"0000.png", "sheet.png"}, {}, false, "0000.png"},
        {"a user's hidden file", true, {".notes"}, {}, false, ".notes"},
    };
    for (auto& c : cases) {
        TestFolder parent;
        std::wstring out = parent / L"out";
        if (c.exists)
            CreateDirectoryW(out.c_str(), nullptr);
        MakeEntries(out, c.entries);
        for (const std::string& name : c.removed)
            DeleteFileW((out + L"\\" + Widen(name)).c_str());
        OutputState state = InspectOutput(Narrow(out));
        EXPECT_EQ(state.exists, c.exists) << c.what;
        EXPECT_EQ(state.earlierRun, c.earlierRun) << c.what;
        std::string foreign = state.foreign.substr(state.foreign.find_last_of('\\') + 1);
        EXPECT_EQ(foreign, c.foreign) << c.what;
        if (c.earlierRun) {
            EXPECT_EQ(state.earlierFiles, std::vector<std::string>(c.entries.begin() + 1, c.entries.end())) << c.what;
        }
    }
}

TEST(OutputGuard, AFileIsNoFolder)
{
    TestFolder parent;
    WriteBytes(parent / L"out", "mine", 4);
    OutputState state = InspectOutput(Narrow(parent / L"out"));
    EXPECT_TRUE(state.exists);
    EXPECT_FALSE(state.earlierRun);
    EXPECT_EQ(state.foreign, Narrow(parent / L"out"));
}

// Paths that do not exist keep the case they are given in (a path that exists
// comes back in its case on disk), so these compare the case fold itself.
TEST(PathComparison, SameAndWithinIgnoreCaseAndSpelling)
{
    struct {
        const char* a;
        const char* b;
        bool same, aWithinB;
    } const cases[] = {
        {"C:\\Clips\\Out", "C:\\Clips\\Out", true, true},
        {"C:\\Clips\\Out", "c:\\clips\\OUT", true, true},
        {"C:\\Clips\\Out", "C:/Clips/Out/", true, true},
        {"C:\\Clips\\.\\In\\..\\Out", "C:\\CLIPS\\OUT", true, true},
        {"C:\\\xc3\x9c" "bung\\\xd0\x96", "c:\\\xc3\xbc" "BUNG\\\xd0\xb6", true, true},  // Ü and Ж, ü and ж
        {"C:\\Clips\\Out", "C:\\Clips\\Out2", false, false},
        {"C:\\Clips\\In", "c:\\CLIPS", false, true},
        {"C:\\clips\\in\\deeper", "C:\\Clips\\", false, true},
        {"C:\\\xc3\xbc" "bung\\in", "C:\\\xc3\x9c" "BUNG", false, true},
        {"C:\\ClipsIn", "C:\\Clips", false, false},
        {"C:\\Clips", "C:\\Clips\\In", false, false},
        {"D:\\Clips\\In", "C:\\Clips", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " and " << c.b;
        EXPECT_EQ(SamePath(c.b, c.a), c.same) << c.b << " and " << c.a;
        EXPECT_EQ(PathWithin(c.a, c.b), c.aWithinB) << c.a << " within " << c.b;
    }
}

TEST(RunSweep, RemovesOnlyTheKindsOfFileARunWrites)
{
    struct {
        const char* what;
        std::vector<std::string> made;
        std::vector<std::string> kept;   // what is left, in name order; the folder stays only with them
    } const cases[] = {
        {"frames, their part files, the sheet and the marker",
         {"0000.png", "0001.png", "0002.png.part", "sheet.png.part", ".preview-run"}, {}},
        {"a finished run", {"0000.png", "sheet.png", ".preview-run"}, {}},
        {"frames of five digits", {"09999.png", "10000.png", "10001.png.part"}, {}},
        {"a user's files beside the run's", {"0000.png.part", "notes.txt", "123.png", "0001.png.bak", "sheet.jpg"},
         {"0001.png.bak", "123.png", "notes.txt", "sheet.jpg"}},
        {"a folder of the user's", {"0000.png", "kept\\"}, {"kept"}},
    };
    for (auto& c : cases) {
        TestFolder folder;
        MakeEntries(folder.path, c.made);
        RemoveRunFiles(Narrow(folder.path));
        std::vector<std::string> left = FolderEntries(Narrow(folder.path));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.kept) << c.what;
        EXPECT_EQ(Exists(folder.path), !c.kept.empty()) << c.what;
    }
}

TEST(FrameNumbering, FourDigitsOrAsManyAsTheLastNumberNeeds)
{
    const int32_t cases[][3] = {
        // first number, frames, digits
        {0, 1, 4}, {0, 32, 4}, {0, 10000, 4}, {0, 10001, 5}, {5, 2, 4}, {9998, 2, 4}, {9999, 1, 4},
        {9999, 2, 5}, {10000, 1, 5}, {99999, 1, 5}, {99999, 2, 6}, {999999999, 1, 9}, {999999999, 1000000, 10},
    };
    for (auto& c : cases)
        EXPECT_EQ(FrameNumberDigits(c[0], c[1]), c[2]) << "from " << c[0] << ", " << c[1] << " frames";
}

TEST(ContactSheet, ShowsAtMostAThousandFramesEveryKth)
{
    // Each frame one colour of its own, which no label or background has: the
    // colours found on the sheet tell which frames it shows.
    auto colour = [](int32_t n) { return Rgb(uint32_t(n) & 0xFF, 0x40 + (uint32_t(n) >> 8), 0x99); };
    const int32_t cases[][3] = {
        // frames, every k-th shown, sampled
        {1, 1, 0}, {9, 1, 0}, {1000, 1, 0}, {1001, 2, 1}, {2000, 2, 1}, {2001, 3, 1}, {3500, 4, 1},
    };
    for (auto& c : cases) {
        int32_t frames = c[0], step = c[1];
        ContactSheet sheet(32, 18, frames);
        Image frame;
        frame.Resize(32, 18);
        for (int32_t n = 0; n < frames; ++n) {
            std::fill(frame.pixels.begin(), frame.pixels.end(), colour(n));
            sheet.Add(n, frame);
        }
        std::vector<bool> shown(size_t(frames), false);
        const Image& image = sheet.Sheet();
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                uint32_t pixel = image.Row(y)[x];
                int32_t n = int32_t(pixel & 0xFF) | int32_t(((pixel >> 8) & 0xFF) - 0x40) << 8;
                if ((pixel >> 16 & 0xFF) == 0x99 && n >= 0 && n < frames && colour(n) == pixel)
                    shown[size_t(n)] = true;
            }
        for (int32_t n = 0; n < frames; ++n)
            ASSERT_EQ(shown[size_t(n)], n % step == 0) << frames << " frames: frame " << n;
        EXPECT_EQ(sheet.Sampled(), c[2] != 0) << frames << " frames";
    }
}

}  // namespace
