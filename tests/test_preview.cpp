// preview.exe from the outside: tiny clips written here, rendered through the
// real filters by the real program, its PNGs read back and compared pixel for
// pixel with what the filters must make of them; bad input of every kind; and
// the settings dialog, driven by the dialog driver inside the preview's setup.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../blend/blend_params.h"
#include "../hold/hold_params.h"
#include "../mix/pixel_mix.h"
#include "testhost/mix_answers.h"
#include "image_sequence.h"
#include "interruption.h"
#include "options.h"
#include "render_session.h"
#include "text.h"
#include "testhost/dialog_driver.h"
#include "testhost/plugin_library.h"
#include "testhost/png_pictures.h"
#include "testhost/preview_process.h"
#include "testhost/scratch_folder.h"

namespace {

// Renders the clip in folder/clip through the filter into folder/out; fails the
// test unless preview.exe succeeded, and gives the frames it wrote.
std::vector<Picture> Render(const TestFolder& folder, const char* filter, std::vector<std::wstring> extra)
{
    // The clip has to be in folder/clip before this is called, numbered with four digits, because
    // the fixed --input pattern looks for it there. The extra options go after the fixed ones.
    std::vector<std::wstring> args = {Filter(filter), L"--input", folder / L"clip\\%04d.png", L"--out", folder / L"out"};
    args.insert(args.end(), extra.begin(), extra.end());
    PreviewRun run = RunPreview(args);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    // A run that succeeds must also keep standard error empty, so a row whose options draw a
    // warning would fail here.
    EXPECT_EQ(run.errors, "");
    std::vector<Picture> frames;
    // Counting stops at the first number without a file. A missing frame therefore shows up as a
    // list that is too short, which is why the callers compare its size with the clip's before
    // they index it.
    for (int i = 0; Exists(folder / (L"out\\" + FrameName(i))); ++i) {
        frames.emplace_back();
        EXPECT_TRUE(ReadPng(folder / (L"out\\" + FrameName(i)), &frames.back())) << i;
    }
    // The contact sheet is decoded but its pixels are not compared; what counts is that it exists
    // and is a readable image.
    Picture sheet;
    EXPECT_TRUE(ReadPng(folder / L"out\\sheet.png", &sheet)) << "no contact sheet";
    return frames;
}

// ---- rendering: pixel for pixel ----

// Frame n of a clip whose red is 20n and green 250 - 20n all over, from which
// the trail's bytes below are worked out by hand. Blue tells the position,
// 60 + 9x + 31y in every frame, and alpha is 255: a mix of the same position
// keeps both, a mix of another position does not.
Picture PlainFrame(int n)
{
    Picture picture;
    picture.width = 7;
    picture.height = 5;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.rgba.insert(picture.rgba.end(),
                                {uint8_t(20 * n), uint8_t(250 - 20 * n), uint8_t(60 + 9 * x + 31 * y), 255});
    return picture;
}

void WritePlainClip(const TestFolder& folder, int frames)
{
    CreateDirectoryW((folder / L"clip").c_str(), nullptr);
    for (int n = 0; n < frames; ++n) {
        std::vector<uint8_t> png = PngBytes(PlainFrame(n));
        WriteBytes(folder / (L"clip\\" + FrameName(n)), png.data(), png.size());
    }
}

TEST(PreviewRender, TrailFollowsTheLevelsPixelForPixel)
{
    // A step at p percent mixes at p·256/100 (100 at 255), nearest step first:
    // each byte becomes (earlier·level + byte·(256 − level)) >> 8.
    struct Answer {
        int frame;
        uint8_t red, green;
    };
    struct TrailCase {
        const char* what;
        std::vector<std::wstring> args;
        std::vector<Answer> answers;
    } const cases[] = {
        // Steps 4 frames apart at 20, 15, 10, 5 percent: levels 51, 38, 25, 12.
        {"defaults", {}, {
            {3, 60, 190},    // no step reaches back that far yet
            {4, 64, 185},    // frame 0 at 51: (0·51 + 80·205) >> 8 = 16400 >> 8 = 64; (250·51 + 170·205) = 47600 -> 185
            {9, 142, 106},   // frame 5 at 51: (100·51 + 180·205) = 42000 -> 164, (150·51 + 70·205) = 22000 -> 85;
                             // frame 1 at 38: (20·38 + 164·218) = 36512 -> 142, (230·38 + 85·218) = 27270 -> 106
        }},
        // Steps 2 apart at 50, 30, 10 percent: levels 128, 76, 25.
        {"three steps, 50 to 10 percent", {L"--set", L"interval=2", L"--set", L"count=3", L"--set", L"startLevel=50",
                                           L"--set", L"endLevel=10"}, {
            {1, 20, 230},
            {7, 93, 155},    // frame 5 at 128: (100·128 + 140·128) = 30720 -> 120, (150·128 + 110·128) = 33280 -> 130;
                             // frame 3 at 76: (60·76 + 120·180) = 26160 -> 102, (190·76 + 130·180) = 37840 -> 147;
                             // frame 1 at 25: (20·25 + 102·231) = 24062 -> 93, (230·25 + 147·231) = 39707 -> 155
        }},
        // Field rendering: steps still a frame apart, at 3, 21, 39, 57, 75 percent: levels 7, 53, 99, 145, 192.
        {"growing, field rendering, 29.97", {L"--set", L"interval=1", L"--set", L"count=5", L"--set", L"startlevel=3",
                                             L"--set", L"endLevel=75", L"--fields", L"--rate", L"29.97"}, {
            {0, 0, 250},
            {2, 30, 218},    // frame 1 at 7: (20·7 + 40·249) = 10100 -> 39, (230·7 + 210·249) = 53900 -> 210;
                             // frame 0 at 53: (0·53 + 39·203) = 7917 -> 30, (250·53 + 210·203) = 55880 -> 218
        }},
        // One step, 3 frames back, at 20 percent: level 51.
        {"one step, 24 fps fields", {L"--set", L"count=1", L"--set", L"interval=3", L"--rate", L"24", L"--fields"}, {
            {3, 48, 201},    // frame 0: (0·51 + 60·205) = 12300 -> 48, (250·51 + 190·205) = 51700 -> 201
            {9, 168, 81},    // frame 6 only: (120·51 + 180·205) = 43020 -> 168, (130·51 + 70·205) = 20980 -> 81
        }},
        // The nearest step at 100 percent mixes at 255, the furthest at 0 is left out.
        {"full strength, then none", {L"--set", L"interval=1", L"--set", L"count=2", L"--set", L"startLevel=100",
                                      L"--set", L"endLevel=0"}, {
            {5, 80, 169},    // frame 4 at 255: (80·255 + 100·1) = 20500 -> 80, (170·255 + 150·1) = 43500 -> 169
        }},
    };
    for (const TrailCase& c : cases) {
        TestFolder folder;
        WritePlainClip(folder, 10);
        std::vector<Picture> frames = Render(folder, "Lindqvar.prm", c.args);
        ASSERT_EQ(frames.size(), 10u) << c.what;
        for (const Answer& answer : c.answers) {
            Picture expected = PlainFrame(answer.frame);
            for (size_t i = 0; i < expected.rgba.size(); i += 4) {
                expected.rgba[i] = answer.red;
                expected.rgba[i + 1] = answer.green;
            }
            EXPECT_EQ(Difference(frames[answer.frame], expected), "") << c.what << ", frame " << answer.frame;
        }
    }
}

TEST(PreviewRender, HeldFramesEqualTheirHoldPoint)
{
    // Only the interval decides what is expected; the rows with --fields and other rates must hold
    // the same frames as a plain run would.
    struct HoldCase {
        const char* what;
        std::vector<std::wstring> args;
        int interval;
    } const cases[] = {
        {"default interval 8", {}, 8},
        {"interval 3", {L"--set", L"interval=3"}, 3},
        {"interval 3, field rendering at 25", {L"--set", L"interval=3", L"--fields", L"--rate", L"25"}, 3},
        {"interval 1 passes every frame", {L"--set", L"interval=1", L"--rate", L"60"}, 1},
    };
    for (const HoldCase& c : cases) {
        TestFolder folder;
        // Ten frames reach past the default interval of 8, so that row sees a second hold begin at
        // frame 8.
        std::vector<Picture> clip = WriteClip(folder, 10);
        std::vector<Picture> frames = Render(folder, "Oskeret.prm", c.args);
        ASSERT_EQ(frames.size(), clip.size()) << c.what;
        // Integer division rounds down to the frame where the hold began: with an interval of 3,
        // frame 7 gives 7 / 3 * 3 = 6. With an interval of 1 each frame is its own hold point.
        for (int n = 0; n < int(clip.size()); ++n)
            EXPECT_EQ(Difference(frames[n], clip[n / c.interval * c.interval]), "") << c.what << ", frame " << n;
    }
}

// Both the filter's path and the output folder have spaces and characters outside ASCII, so a path
// narrowed to a code page anywhere on the way would break the load or the writing. The --set must
// still find interval although the file name gives no hint of the filter.
TEST(PreviewRender, RenamedFilterInAFolderWithSpacesAndNonAsciiName)
{
    // Named neither Lindqvar nor Oskeret, the block's size tells which values it has.
    TestFolder folder;
    std::vector<Picture> clip = WriteClip(folder, 6);
    std::wstring renamed = folder / L"\u30d5\u30a3\u30eb\u30bf hold copy.prm";
    ASSERT_TRUE(CopyFileW(Filter("Oskeret.prm").c_str(), renamed.c_str(), FALSE));
    // Asks for five of the six frames written, which lets the check at the end tell whether
    // --frames really ended the run.
    PreviewRun run = RunPreview({renamed, L"--input", folder / L"clip\\%04d.png", L"--set", L"interval=2", L"--frames", L"5",
                          L"--out", folder / L"out \u00fc"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    for (int n = 0; n < 5; ++n) {
        Picture frame;
        ASSERT_TRUE(ReadPng(folder / (L"out \u00fc\\" + FrameName(n)), &frame)) << n;
        EXPECT_EQ(Difference(frame, clip[n / 2 * 2]), "") << "frame " << n;
    }
    // The clip does have a frame 5, so a run that ignored --frames would have written this file.
    EXPECT_FALSE(Exists(folder / (L"out \u00fc\\" + FrameName(5))));
}

// JPEG loses detail, so the drawn picture is no measure for the result. The expected pixels are
// those read back from the JPEG file itself.
TEST(PreviewRender, JpegFramesRenderAsTheyDecode)
{
    TestFolder folder;
    // WriteClip makes PNG frames, so this test creates the clip folder and its files on its own.
    CreateDirectoryW((folder / L"clip").c_str(), nullptr);
    std::vector<Picture> decoded;
    for (int i = 0; i < 3; ++i) {
        Picture frame = ClipFrame(i, 16, 8);
        std::vector<uint8_t> jpeg = JpegBytes(frame, 90);
        std::wstring path = folder / (L"clip\\" + std::to_wstring(i) + L".jpg");
        WriteBytes(path, jpeg.data(), jpeg.size());
        decoded.emplace_back();
        // The helper is handed a .jpg here, so it has to go by the content of the file and not
        // assume a PNG.
        ASSERT_TRUE(ReadPng(path, &decoded.back())) << i;
    }
    // An interval of 1 makes the filter pass each frame through, which leaves decoding as the one
    // thing that can change a pixel. The input is numbered without padding, the output with four
    // digits all the same.
    PreviewRun run = RunPreview({Filter("Oskeret.prm"), L"--input", folder / L"clip\\%d.jpg", L"--set", L"interval=1",
                                 L"--out", folder / L"out"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    for (int n = 0; n < 3; ++n) {
        Picture frame;
        ASSERT_TRUE(ReadPng(folder / (L"out\\" + FrameName(n)), &frame)) << n;
        EXPECT_EQ(Difference(frame, decoded[n]), "") << "frame " << n;
    }
}

// Without --input the program makes a clip of its own, in the size that --size gives. The test
// knows nothing of that clip's pixels, so it checks sizes and the hold instead of colours.
TEST(PreviewRender, BuiltinClipWithoutInput)
{
    TestFolder folder;
    PreviewRun run = RunPreview({Filter("Oskeret.prm"), L"--frames", L"3", L"--size", L"48x32", L"--out", folder / L"out"});
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    Picture first, second, third;
    ASSERT_TRUE(ReadPng(folder / L"out\\0000.png", &first));
    ASSERT_TRUE(ReadPng(folder / L"out\\0001.png", &second));
    ASSERT_TRUE(ReadPng(folder / L"out\\0002.png", &third));
    EXPECT_EQ(first.width, 48);
    EXPECT_EQ(first.height, 32);
    // Frames 0 and 1 both fall into the first hold of eight frames, so they must be equal whatever
    // the built-in clip shows.
    EXPECT_EQ(Difference(second, first), "") << "held with the default interval";
    EXPECT_TRUE(Exists(folder / L"out\\sheet.png"));
}

// ---- raw frames through pipes ----

TEST(PreviewPipes, RawFramesRenderAsTheImageSequenceDoes)
{
    // Each row is rendered twice, once from PNG files and once through pipes, and the two must
    // agree. The formula is not needed here; the other tests hold the file route to it.
    struct PipeCase {
        const char* filter;
        std::vector<std::wstring> args;
    } const cases[] = {
        {"Lindqvar.prm", {}},
        {"Lindqvar.prm", {L"--set", L"interval=2", L"--set", L"count=4", L"--set", L"startLevel=60"}},
        {"Lindqvar.prm", {L"--set", L"interval=1", L"--set", L"count=5", L"--fields", L"--rate", L"30000/1001"}},
        {"Lindqvar.prm", {L"--set", L"interval=3", L"--frames", L"7", L"--cache", L"16"}},
        {"Oskeret.prm", {}},
        {"Oskeret.prm", {L"--set", L"interval=3", L"--fields", L"--rate", L"23.976"}},
    };
    for (const PipeCase& c : cases) {
        TestFolder folder;
        std::vector<Picture> clip = WriteClip(folder, 12);
        std::vector<Picture> expected = Render(folder, c.filter, c.args);
        // The rows with options all begin with --set, so args[1] is the first name=value pair and
        // serves to tell the rows apart in a message.
        std::string what = std::string(c.filter) + " " + Narrow(c.args.empty() ? L"" : c.args[1]);

        // Raw frames carry no header, so --size has to say where one frame ends and the next
        // begins. The row's own options go last, as in Render.
        std::vector<std::wstring> args = {Filter(c.filter), L"--input", L"-", L"--size", SizeOf(clip[0]), L"--out", L"-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string input = RawFrames(clip);
        // The row with --frames 7 is offered all twelve frames and must write seven. That is why
        // the checks below count by expected and not by clip.
        PreviewRun run = RunPreview(args, Feeding(input));
        ASSERT_EQ(run.exitCode, 0u) << what << ": " << run.errors;
        // Standard output holds the frames and nothing else; every line is on stderr.
        ASSERT_EQ(run.output.size(), expected.size() * clip[0].rgba.size()) << what << ": " << run.errors;
        // On this route standard output is taken by the frames, so the lines for the user go to
        // standard error even when the run succeeds. Render's demand for an empty standard error
        // would not hold here.
        EXPECT_NE(run.errors.find("standard input"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("wrote " + std::to_string(expected.size()) + " frames"), std::string::npos)
            << run.errors;
        std::vector<Picture> got = PicturesOfRaw(run.output, clip[0].width, clip[0].height);
        for (size_t n = 0; n < expected.size(); ++n)
            EXPECT_EQ(Difference(got[n], expected[n]), "") << what << ", frame " << n;
    }
}

// Reads the rate from the line the program reports it in. With --fields the time scale doubles and
// the duration is that of a field: 30000/1001 becomes 60000 and 1001, the same speed counted in
// halves.
TEST(PreviewPipes, TheFilterGetsTheRateAsGiven)
{
    // Decimals become whole-number fractions: 12.5 is 25 over 2 and 29.97 is 2997 over 100. The
    // row for 23.976 expects 24000 over 1001 instead of 23976 over 1000, while 29.97 stays the
    // plain decimal, so the two must not be folded into one rule.
    struct {
        const wchar_t* rate;
        bool fields;
        const char* header;
    } const cases[] = {
        {L"30000/1001", false, "at 30000/1001 fps (time scale 30000, frame duration 1001)"},
        {L"30000/1001", true, "(time scale 60000, field duration 1001)"},
        {L"23.976", false, "at 23.976 fps (time scale 24000, frame duration 1001)"},
        {L"12.5", false, "(time scale 25, frame duration 2)"},
        {L"29.97", false, "(time scale 2997, frame duration 100)"},
        {L"25/1", false, "(time scale 25, frame duration 1)"},
    };
    // The same two frames serve all rows. Their default size has to be the 7x5 that the arguments
    // name, or the stream would not divide into whole frames.
    std::string input = RawFrames({ClipFrame(0), ClipFrame(1)});
    for (auto& c : cases) {
        std::vector<std::wstring> args = {Filter("Oskeret.prm"), L"--input", L"-", L"--size", L"7x5", L"--out", L"-",
                                          L"--rate", c.rate};
        if (c.fields)
            args.push_back(L"--fields");
        PreviewRun run = RunPreview(args, Feeding(input));
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_NE(run.errors.find(c.header), std::string::npos) << Narrow(c.rate) << ": " << run.errors;
    }
}

TEST(PreviewPipes, AReachBeyondMemoryIsServedFromTheSpillFile)
{
    // 240 frames back, 64 frames of 256x256 in 16 MB: most of the trail comes
    // back from the spill file, and every step must be the very frame asked for.
    const int frames = 250;
    std::vector<Picture> clip;
    for (int i = 0; i < frames; ++i)
        clip.push_back(ClipFrame(i, 256, 256));
    std::string input = RawFrames(clip);
    PreviewRun run = RunPreview({Filter("Lindqvar.prm"), L"--input", L"-", L"--size", L"256x256", L"--out", L"-",
                                 L"--cache", L"16", L"--set", L"interval=40", L"--set", L"count=6", L"--set",
                                 L"startLevel=50", L"--set", L"endLevel=30"},
                                Feeding(input));
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_NE(run.errors.find("in a spill file"), std::string::npos) << run.errors;
    // The same run with room for the whole reach in memory, the default budget.
    PreviewRun inMemory = RunPreview({Filter("Lindqvar.prm"), L"--input", L"-", L"--size", L"256x256", L"--out", L"-",
                                      L"--set", L"interval=40", L"--set", L"count=6", L"--set", L"startLevel=50",
                                      L"--set", L"endLevel=30"},
                                     Feeding(input));
    ASSERT_EQ(inMemory.exitCode, 0u) << inMemory.errors;
    EXPECT_EQ(inMemory.errors.find("spill"), std::string::npos) << inMemory.errors;
    std::vector<Picture> got = PicturesOfRaw(run.output, 256, 256);
    std::vector<Picture> expected = PicturesOfRaw(inMemory.output, 256, 256);
    ASSERT_EQ(got.size(), clip.size());
    ASSERT_EQ(expected.size(), clip.size());
    for (int n = 0; n < frames; ++n)
        EXPECT_EQ(Difference(got[n], expected[n]), "") << "frame " << n;
    // Frame 240 is not its own picture: six earlier frames lie over it.
    EXPECT_NE(Difference(got[240], clip[240]), "");
}

// The names in folder, even of files open for no one else.
std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    // Lists the directory and opens none of its files, which is why a file held without sharing
    // still shows up.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as a folder with nothing in it.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // The search call above has already delivered the first entry, so the body must run once
    // before asking for the next. The two dot entries are left out so that an empty folder gives
    // an empty list.
    do
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

TEST(PreviewPipes, TheSpillFileIsGoneAfterEveryRun)
{
    // 512x512 frames, 16 in memory, a reach of 30: the rest of the trail is
    // spilled. Each run has a temporary folder of its own, watched while it
    // runs: the spill file must show there, and be gone when the run has ended.
    std::vector<Picture> clip;
    // A frame is 512 * 512 * 4 bytes, one megabyte, so --cache 16 holds sixteen of them and forty
    // cannot all stay in memory.
    for (int i = 0; i < 40; ++i)
        clip.push_back(ClipFrame(i, 512, 512));
    const std::string input = RawFrames(clip);
    const std::vector<std::wstring> stream = {L"--input", L"-", L"--size", L"512x512", L"--out", L"-", L"--cache", L"16"};
    const std::vector<std::wstring> trail = {L"--set", L"interval=10", L"--set", L"count=3"};
    // The three rows end in different ways: success, an input that runs dry and a crash inside the
    // filter. The second sets only the interval, so its reach is 10 times the default count of 4,
    // which is 40 frames and again more than memory holds.
    struct {
        const char* what;
        const char* filter;
        std::vector<std::wstring> args;
        std::vector<std::wstring> environment;
        DWORD exitCode;
        const char* message;
    } const cases[] = {
        {"a run that ends well", "Lindqvar.prm", trail, {}, 0, "in a spill file"},
        {"a stream shorter than --frames", "Lindqvar.prm", {L"--frames", L"60", L"--set", L"interval=10"}, {}, 1,
         "preview: standard input ended after 40 frames; --frames asked for 60"},
        // Its reach is not known, so every frame of the run is kept.
        {"a filter faulting mid-run", "FaultAt.prm", {L"--frames", L"40"}, {L"FAULT_AT_FRAME=30"}, 1,
         "preview: crashed while rendering frame 30"},
    };
    for (auto& c : cases) {
        TestFolder folder;
        const std::wstring temp = folder / L"temp";
        CreateDirectoryW(temp.c_str(), nullptr);
        std::vector<std::wstring> args = {Filter(c.filter)};
        args.insert(args.end(), stream.begin(), stream.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        LaunchWith launch = Feeding(input);
        // Both names are replaced because Windows looks at TMP first and TEMP after it when a
        // program asks for the temporary folder. A value inherited from the test's own environment
        // would send the spill file to a place nobody watches.
        launch.unset = {L"TMP", L"TEMP"};
        launch.set = {L"TMP=" + temp, L"TEMP=" + temp};
        launch.set.insert(launch.set.end(), c.environment.begin(), c.environment.end());
        // Set by the watcher below through a reference and read after RunPreview has returned, so
        // it has to live outside the lambda.
        bool spilled = false;
        launch.whileRunning = [&](DWORD processId) {
            // SYNCHRONIZE is all the access a wait needs. If the process cannot be opened, the
            // loop is skipped, spilled stays false and the check after the run fails, so a broken
            // watch does not pass unnoticed.
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
            // The wait doubles as the pause between two looks, two milliseconds each, and ends the
            // loop as soon as the process has exited. Once a file has been seen, spilled stays
            // true and the folder is not listed again.
            while (process && WaitForSingleObject(process, 2) == WAIT_TIMEOUT)
                spilled = spilled || !NamesIn(temp).empty();
            if (process)
                CloseHandle(process);
        };
        PreviewRun run = RunPreview(args, launch);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.what << ": " << run.errors;
        EXPECT_TRUE(spilled) << c.what << ": no spill file was made";
        // Looked at after the process has ended, so the row whose filter faults shows whether the
        // file goes away even when the run does not finish in order.
        std::vector<std::wstring> left = NamesIn(temp);
        EXPECT_TRUE(left.empty()) << c.what << ": " << Narrow(left.empty() ? L"" : left[0]) << " is left";
    }
}

TEST(PreviewPipes, BadStreamsGiveOneLine)
{
    const std::wstring oskeret = Filter("Oskeret.prm");
    // Three frames of 7 * 5 * 4 = 140 bytes, 420 in all. Cut to 300 bytes, this is two whole
    // frames and 20 bytes of the third, which the message calls frame 2 because it counts from 0.
    std::string three = RawFrames({ClipFrame(0), ClipFrame(1), ClipFrame(2)});
    // The row with the huge reach has an empty input yet expects the message about --cache, not
    // the one about no frames, so the reach must be judged before the stream is found empty. Its
    // frames are 4096 * 4096 * 4 bytes, 64 MB each, and the trail goes back 65535 * 255 frames.
    struct {
        const char* what;
        std::vector<std::wstring> args;
        std::string input;
        const char* message;
    } const cases[] = {
        {"shorter than --frames", {oskeret, L"--input", L"-", L"--size", L"7x5", L"--frames", L"5", L"--out", L"-"},
         three, "standard input ended after 3 frames; --frames asked for 5"},
        {"ends inside a frame", {oskeret, L"--input", L"-", L"--size", L"7x5", L"--out", L"-"}, three.substr(0, 300),
         "standard input ended inside frame 2: 20 of its 140 bytes came"},
        {"no frames", {oskeret, L"--input", L"-", L"--size", L"7x5", L"--out", L"-"}, "", "the input held no frames"},
        {"a reach no memory or spill file holds",
         {Filter("Lindqvar.prm"), L"--input", L"-", L"--size", L"4096x4096", L"--out", L"-", L"--set",
          L"interval=65535", L"--set", L"count=255"},
         "", "that reach needs --cache"},
        {"no size", {oskeret, L"--input", L"-", L"--out", L"-"}, three, "--input - needs --size WxH"},
        {"into a folder without --frames", {oskeret, L"--input", L"-", L"--size", L"7x5", L"--out", L"x"}, three,
         "needs --frames N"},
    };
    for (auto& c : cases) {
        PreviewRun run = RunPreview(c.args, Feeding(c.input));
        // Either failure code will do, since the table mixes malformed command lines with runs
        // that fail on their input.
        EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 2) << c.what << ": exit code " << run.exitCode;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.what << ": " << run.errors;
        // A streaming run may already have written lines to standard error before it fails, so the
        // search is for the last message and not for one at the start.
        size_t last = run.errors.rfind("preview: ");
        ASSERT_NE(last, std::string::npos) << c.what << ": " << run.errors;
        // The first line break after the start of that message must be the final character, which
        // proves that it is one line and that nothing follows it.
        EXPECT_EQ(run.errors.find('\n', last), run.errors.size() - 1) << c.what << ": not one line: " << run.errors;
        EXPECT_EQ(run.errors.find("crashed"), std::string::npos) << c.what << ": " << run.errors;
        // Frames finished before the failure may already have gone out, but a partial one must
        // not. 140 is the size of a 7x5 frame; the rows of another size or none pass by writing
        // nothing.
        EXPECT_EQ(run.output.size() % 140, 0u) << c.what << ": stdout holds more than frames";
    }
}

// ---- bad input ----

struct BadInput {
    const char* what;
    std::vector<std::wstring> args;   // {dir} stands for the test folder
    DWORD exitCode;                   // 1 failed, 2 a malformed command line
    const char* message;              // part of the one line expected
};

TEST(PreviewErrors, BadInputGivesOneLineAndNoOutput)
{
    const std::wstring lindqvar = Filter("Lindqvar.prm");
    const std::wstring clip = L"{dir}\\clip\\%04d.png", out = L"{dir}\\out";
    const BadInput cases[] = {
        {"missing filter", {L"{dir}\\nowhere.prm", L"--out", out}, 1, "no such file"},
        {"filter that is no PE file", {L"{dir}\\text.prm", L"--out", out}, 1, "not a Windows library"},
        {"library without xFilter", {L"{dir}\\no entry.prm", L"--out", out}, 1, "no xFilter export"},
        {"frame missing inside the clip", {lindqvar, L"--input", L"{dir}\\gap\\%04d.png", L"--out", out}, 1,
         "0002.png: frame missing"},
        {"more frames asked than there are", {lindqvar, L"--input", clip, L"--frames", L"9", L"--out", out}, 1,
         "0004.png: no such file"},
        {"frame that is no image", {lindqvar, L"--input", L"{dir}\\junk\\%04d.png", L"--out", out}, 1,
         "not a PNG or JPEG image"},
        {"frames of different sizes", {lindqvar, L"--input", L"{dir}\\sizes\\%04d.png", L"--out", out}, 1,
         "0001.png: 8x5, but the clip's first frame is 7x5"},
        {"frame whose data breaks off", {lindqvar, L"--input", L"{dir}\\cut\\%04d.png", L"--out", out}, 1,
         "frame 2: "},
        // The frame is named by its number, as its file and its output are, not by its place in the clip.
        {"frame whose data breaks off, numbered from 5", {lindqvar, L"--input", L"{dir}\\cut5\\%04d.png", L"--out", out},
         1, "output frame 6: "},
        {"pattern without a number", {lindqvar, L"--input", L"{dir}\\clip\\a.png", L"--out", out}, 1, "exactly one %d"},
        {"unknown value name", {lindqvar, L"--set", L"length=3", L"--out", out}, 1, "Lindqvar has no such value"},
        {"value that is no number", {lindqvar, L"--set", L"count=many", L"--out", out}, 1, "not a whole number"},
        {"value beyond 32 bits", {lindqvar, L"--set", L"count=4294967296", L"--out", out}, 1, "not a whole number"},
        {"output below a file", {lindqvar, L"--out", L"{dir}\\text.prm\\out"}, 1, "is a file, not a folder"},
        {"no output folder", {lindqvar}, 2, "no output folder given"},
        {"rate that is no number", {lindqvar, L"--rate", L"fast", L"--out", out}, 2, "not a frame rate such as"},
    };

    TestFolder folder;
    WriteClip(folder, 4);
    const char text[] = "not a library\n";
    WriteBytes(folder / L"text.prm", text, sizeof text - 1);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\version.dll").c_str(), (folder / L"no entry.prm").c_str(), FALSE));
    for (const wchar_t* name : {L"gap", L"junk", L"sizes", L"cut", L"cut5"})
        CreateDirectoryW((folder / name).c_str(), nullptr);
    for (int i : {0, 1, 3}) {
        std::vector<uint8_t> png = PngBytes(ClipFrame(i));
        WriteBytes(folder / (L"gap\\" + FrameName(i)), png.data(), png.size());
    }
    std::vector<uint8_t> first = PngBytes(ClipFrame(0)), wider = PngBytes(ClipFrame(1, 8, 5));
    WriteBytes(folder / L"junk\\0000.png", first.data(), first.size());
    WriteBytes(folder / L"junk\\0001.png", text, sizeof text - 1);
    WriteBytes(folder / L"sizes\\0000.png", first.data(), first.size());
    WriteBytes(folder / L"sizes\\0001.png", wider.data(), wider.size());
    // Its header reads well, so the run starts; the pixels are cut off.
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> png = PngBytes(ClipFrame(i));
        WriteBytes(folder / (L"cut\\" + FrameName(i)), png.data(), i == 2 ? 60 : png.size());
        WriteBytes(folder / (L"cut5\\" + FrameName(5 + i)), png.data(), i == 1 ? 60 : png.size());
    }

    for (const BadInput& c : cases) {
        std::vector<std::wstring> args;
        for (const std::wstring& arg : c.args)
            args.push_back(WithFolder(arg, folder));
        PreviewRun run = RunPreview(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.what << ": " << run.errors;
        EXPECT_EQ(run.errors.rfind("preview: ", 0), 0u) << c.what << ": " << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << c.what << ": not one line: " << run.errors;
        EXPECT_EQ(run.errors.find("crashed"), std::string::npos) << c.what << ": " << run.errors;
        EXPECT_FALSE(Exists(folder / L"out\\sheet.png")) << c.what;
        EXPECT_FALSE(Exists(folder / L"out\\0000.png")) << c.what << ": a frame is left behind";
    }
}

// ---- failure paths: what a run leaves in the folder ----

// No display is not a row here: under Wine the display belongs to the
// wineserver, so a child without DISPLAY still has one while other tests hold
// the server. preview_no_display.sh runs those rows in a prefix of its own.
// Ctrl-C is a row of its own in preview_interrupt.sh: Wine hands a console
// control event to a program only for the signal a terminal sends, not for
// GenerateConsoleCtrlEvent from another program without a console.

struct FailurePath {
    const char* what;
    std::vector<std::wstring> args;  // {dir} stands for the test folder
    LaunchWith launch;
    DWORD exitCode;
    // Compared as a prefix, so a row may stop before text that can vary. An empty string matches
    // anything and leaves only the limit of one line on standard error.
    const char* line;                // the line on stderr, from its start; {dir} as above
    // One entry to a line, each ended by a line break: + for what is new, - for what is gone, *
    // for a file whose content changed, with a backslash after a folder's name. An empty string
    // means that the run must leave everything as it was.
    const char* changes;             // what the folder holds afterwards against before; null: not compared
    const wchar_t* appears = nullptr;  // a file the user puts into the output while the run renders; {dir} as above
    const char* said = nullptr;        // part of the last line on standard output
};

// Waits until the run has begun writing into its hidden folder beside file's
// folder, then writes file as a user would; also when the run has ended first.
void WriteWhileTheRunRenders(const std::wstring& file, DWORD processId)
{
    // Takes the path apart to build the hidden folder's name: for x\done\notes.txt and process
    // 1234 it is x\.done.preview-1234.tmp. The form has to match what the program uses; otherwise
    // the loop would wait until the run is over and the file would come too late to count.
    std::wstring out = file.substr(0, file.rfind(L'\\'));
    size_t slash = out.rfind(L'\\');
    std::wstring hidden = out.substr(0, slash + 1) + L"." + out.substr(slash + 1) + L".preview-" +
                          std::to_wstring(processId) + L".tmp";
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    // Looks for the folder first and then waits a millisecond on the process, so the loop ends at
    // whichever comes first, the folder or the end of the run.
    while (!Exists(hidden) && process && WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
    }
    if (process)
        CloseHandle(process);
    // The output folder must exist already, because fopen creates a file but not its folder. If it
    // cannot be opened, nothing is written and the comparison of the folder's state shows it.
    if (FILE* written = _wfopen(file.c_str(), L"wb")) {
        fputs("mine", written);
        fclose(written);
    }
}

// A copy of a folder's files, a level deep.
void CopyFolder(const std::wstring& from, const std::wstring& to)
{
    CreateDirectoryW(to.c_str(), nullptr);
    // The state pairs each name, relative to the folder, with the file's bytes, so the copy
    // includes the .preview-run file that a run leaves among its frames.
    for (auto& file : FolderState(from))
        WriteBytes(to + L"\\" + file.first, file.second.data(), file.second.size());
}

TEST(PreviewFailures, EachPathLeavesTheFolderAsItsRowSays)
{
    const std::wstring lindqvar = Filter("Lindqvar.prm"), faulting = Filter("FaultAt.prm");
    const std::wstring clip = L"{dir}\\clip\\%04d.png", out = L"{dir}\\out";
    // Rows with an earlier run as their output mostly expect no changes: a failed run must leave
    // the old frames in place. The re-run that succeeds has no line for 0000.png, whose bytes come
    // out the same, while frames 2 and 3 go because only two were asked for. In the row numbered
    // past 9999 the output names are padded to five digits, 09999 beside 10000. The planted hidden
    // folder is listed as gone only where the output is swept; the other compared rows must leave
    // it alone.
    const FailurePath cases[] = {
        {"input folder as output, named in other case", {lindqvar, L"--input", clip, L"--out", L"{dir}\\CLIP"}, {},
         1, "preview: {dir}\\CLIP: holds the input frames; give another output folder\n", ""},
        {"output folder holding a file of the user's", {lindqvar, L"--input", clip, L"--out", L"{dir}\\notes"}, {}, 1,
         "preview: {dir}\\notes: holds files this tool did not write (notes.txt); give a new or empty folder, or one "
         "an earlier run of preview.exe wrote\n", ""},
        {"failed re-run over an earlier run", {lindqvar, L"--input", L"{dir}\\cut\\%04d.png", L"--out", L"{dir}\\done"},
         {}, 1, "preview: output frame 2: {dir}\\cut\\0002.png: cannot be decoded", ""},
        {"failure before rendering over an earlier run",
         {lindqvar, L"--input", clip, L"--set", L"intervall=3", L"--out", L"{dir}\\done"}, {}, 1,
         "preview: --set intervall: Lindqvar has no such value", ""},
        {"filter faulting mid-run", {faulting, L"--input", clip, L"--out", out}, {{}, {L"FAULT_AT_FRAME=2"}}, 1,
         "preview: crashed while rendering frame 2: exception 0xc0000005", ""},
        {"too little memory", {lindqvar, L"--size", L"7680x4320", L"--cache", L"1536", L"--out", out}, {}, 1,
         "preview: not enough memory for ", ""},
        {"unknown filter with --set", {faulting, L"--input", clip, L"--set", L"interval=3", L"--out", out}, {}, 1,
         "preview: FaultAt: its parameter block is not known, so --set cannot name its values\n", ""},
        {"numbered from 5, numbered alike", {faulting, L"--input", L"{dir}\\from5\\%04d.png", L"--out", out}, {}, 0,
         "", "+ out\\\n+ out\\.preview-run\n+ out\\0005.png\n+ out\\0006.png\n+ out\\sheet.png\n"},
        {"gap after frame 6", {faulting, L"--input", L"{dir}\\gap\\%04d.png", L"--out", out}, {}, 1,
         "preview: {dir}\\gap\\0007.png: frame missing ({dir}\\gap\\0020.png exists)\n", ""},
        {"a stray frame far beyond the end", {faulting, L"--input", L"{dir}\\stray\\%04d.png", L"--out", out}, {}, 1,
         "preview: {dir}\\stray\\0002.png: frame missing ({dir}\\stray\\0100.png exists)\n", ""},
        {"numbered up to 9999, four digits", {faulting, L"--input", L"{dir}\\to9999\\%04d.png", L"--out", out}, {}, 0,
         "", "+ out\\\n+ out\\.preview-run\n+ out\\9998.png\n+ out\\9999.png\n+ out\\sheet.png\n"},
        {"numbered past 9999, five digits", {faulting, L"--input", L"{dir}\\past9999\\%04d.png", L"--out", out}, {},
         0, "", "+ out\\\n+ out\\.preview-run\n+ out\\09999.png\n+ out\\10000.png\n+ out\\sheet.png\n"},
        {"an earlier run's folder that now holds a user's file",
         {lindqvar, L"--input", clip, L"--out", L"{dir}\\reused"}, {}, 1,
         "preview: {dir}\\reused: holds files this tool did not write (notes.txt); give a new or empty folder, or "
         "one an earlier run of preview.exe wrote\n", ""},
        {"a file appearing in an earlier run's folder during a re-run",
         {faulting, L"--frames", L"100", L"--out", L"{dir}\\done"}, {}, 1,
         "preview: {dir}\\done: files this tool did not write appeared there during the run; nothing replaced\n",
         "+ done\\notes.txt\n", L"{dir}\\done\\notes.txt"},
        {"a file appearing in an empty folder during the run",
         {faulting, L"--frames", L"100", L"--out", L"{dir}\\empty"}, {}, 1,
         "preview: {dir}\\empty: files this tool did not write appeared there during the run; nothing replaced\n",
         "+ empty\\notes.txt\n", L"{dir}\\empty\\notes.txt"},
        {"a failed run into folders it made", {lindqvar, L"--input", L"{dir}\\cut\\%04d.png", L"--out",
                                               L"{dir}\\new\\deeper\\out"}, {}, 1,
         "preview: output frame 2: {dir}\\cut\\0002.png: cannot be decoded", ""},
        {"a killed run's hidden folder, swept by the next run into its output",
         {faulting, L"--input", clip, L"--out", L"{dir}\\swept"}, {}, 0, "",
         "+ swept\\\n+ swept\\.preview-run\n+ swept\\0000.png\n+ swept\\0001.png\n+ swept\\0002.png\n"
         "+ swept\\0003.png\n+ swept\\sheet.png\n- .swept.preview-4294967292.tmp\\\n"
         "- .swept.preview-4294967292.tmp\\0000.png\n- .swept.preview-4294967292.tmp\\0001.png.part\n"
         "- .swept.preview-4294967292.tmp\\sheet.png.part\n"},
        {"numbered from --start", {faulting, L"--input", L"{dir}\\from5\\%04d.png", L"--start", L"6", L"--out", out},
         {}, 0, "", "+ out\\\n+ out\\.preview-run\n+ out\\0006.png\n+ out\\sheet.png\n"},
        {"a value beyond the dialog's range, used with a warning",
         {lindqvar, L"--input", clip, L"--set", L"count=300", L"--out", out}, {}, 0,
         "preview: warning: count 300 is outside 1..255, which the settings dialog keeps; used as given\n",
         "+ out\\\n+ out\\.preview-run\n+ out\\0000.png\n+ out\\0001.png\n+ out\\0002.png\n+ out\\0003.png\n"
         "+ out\\sheet.png\n"},
        {"a re-run replaces all of the earlier run, and says so",
         {faulting, L"--input", clip, L"--frames", L"2", L"--out", L"{dir}\\done"}, {}, 0, "",
         "* done\\.preview-run\n* done\\0001.png\n* done\\sheet.png\n- done\\0002.png\n- done\\0003.png\n", nullptr,
         "; it replaced an earlier run of 4 frames"},
        {"the built-in clip's length", {faulting, L"--size", L"8x8", L"--out", out}, {}, 0, "", nullptr, nullptr,
         "wrote 32 frames"},
        {"a run past a thousand frames, its sheet a sample",
         {faulting, L"--frames", L"1001", L"--size", L"8x8", L"--out", out}, {}, 0, "", nullptr, nullptr,
         "and the contact sheet {dir}\\out\\sheet.png (a sample of the frames)"},
    };

    for (const FailurePath& c : cases) {
        // The whole setting is built anew for each row, earlier run included, because some rows
        // replace or remove parts of it.
        TestFolder folder;
        WriteClip(folder, 4);
        CreateDirectoryW((folder / L"notes").c_str(), nullptr);
        WriteBytes(folder / L"notes\\notes.txt", "mine", 4);
        for (const wchar_t* name : {L"cut", L"from5", L"gap", L"stray", L"to9999", L"past9999", L"empty"})
            CreateDirectoryW((folder / name).c_str(), nullptr);
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> png = PngBytes(ClipFrame(i));
            WriteBytes(folder / (L"cut\\" + FrameName(i)), png.data(), i == 2 ? 60 : png.size());
        }
        for (int i : {5, 6}) {
            std::vector<uint8_t> png = PngBytes(ClipFrame(i));
            WriteBytes(folder / (L"from5\\" + FrameName(i)), png.data(), png.size());
        }
        // The numbers 5, 6 and 20 make a hole that begins at 7 and has a frame far behind it, and
        // the message must name both ends. The stray clip below does the same with a wider hole,
        // from 2 to 100.
        for (int i : {5, 6, 20}) {
            std::vector<uint8_t> png = PngBytes(ClipFrame(i));
            WriteBytes(folder / (L"gap\\" + FrameName(i)), png.data(), png.size());
        }
        for (int i : {0, 1, 100}) {
            std::vector<uint8_t> png = PngBytes(ClipFrame(i));
            WriteBytes(folder / (L"stray\\" + FrameName(i)), png.data(), png.size());
        }
        for (int i : {9998, 9999}) {
            std::vector<uint8_t> png = PngBytes(ClipFrame(i));
            WriteBytes(folder / (L"to9999\\" + FrameName(i)), png.data(), png.size());
        }
        for (int i : {9999, 10000}) {
            std::vector<uint8_t> png = PngBytes(ClipFrame(i));
            WriteBytes(folder / (L"past9999\\" + FrameName(i)), png.data(), png.size());
        }
        // What a run killed outright leaves beside its output: its hidden folder, part files and all.
        std::wstring killed = folder / L".swept.preview-4294967292.tmp";
        CreateDirectoryW(killed.c_str(), nullptr);
        for (const wchar_t* name : {L"0000.png", L"0001.png.part", L"sheet.png.part"})
            WriteBytes(killed + L"\\" + name, "part", 4);
        SetFileAttributesW(killed.c_str(), FILE_ATTRIBUTE_HIDDEN);
        // Gives the folder done a true earlier run of four frames. Holding with the default
        // interval of 8, that run writes frame 0 four times over, so a later run with another
        // filter changes 0001.png but not 0000.png.
        PreviewRun earlier = RunPreview({Filter("Oskeret.prm"), L"--input", folder / L"clip\\%04d.png", L"--out",
                                         folder / L"done"});
        ASSERT_EQ(earlier.exitCode, 0u) << earlier.errors;
        // The copy looks like an earlier run's folder, but one file the tool did not write is then
        // added. The row must be refused because of that file even though the rest would be
        // accepted.
        CopyFolder(folder / L"done", folder / L"reused");
        WriteBytes(folder / L"reused\\notes.txt", "mine", 4);

        std::vector<std::wstring> args;
        for (const std::wstring& arg : c.args)
            args.push_back(WithFolder(arg, folder));
        // WithFolder works on wide strings, so the expected line is widened, filled in and
        // narrowed again to compare it with standard error.
        std::string line = Narrow(WithFolder(Widen(c.line), folder));
        LaunchWith launch = c.launch;
        if (c.appears) {
            std::wstring file = WithFolder(c.appears, folder);
            // The path is captured by value: file ends with this block, and the lambda is called
            // later, inside RunPreview.
            launch.whileRunning = [file](DWORD processId) { WriteWhileTheRunRenders(file, processId); };
        }
        // Taken after all the preparation and just before the run, so the comparison holds the
        // run's own changes and, in two rows, the file put there meanwhile.
        auto before = FolderState(folder.path);
        PreviewRun run = RunPreview(args, launch);
        auto after = FolderState(folder.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.errors;
        EXPECT_EQ(run.errors.substr(0, line.size()), line) << c.what;
        // Together with the prefix above, this makes sure that the expected line is the only one.
        EXPECT_LE(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.what << ": " << run.errors;
        if (c.changes) {
            EXPECT_EQ(Changes(before, after), c.changes) << c.what;
        }
        if (c.said) {
            std::string said = Narrow(WithFolder(Widen(c.said), folder));
            // The search starts before the closing line break, or it would find that one and
            // return nothing. In "a\nb\n" it starts at index 2, finds the break at 1 and takes
            // "b\n". With a single line rfind gives npos, and adding 1 wraps to 0, so the whole
            // output is taken.
            std::string last = run.output.substr(run.output.rfind('\n', run.output.size() - 2) + 1);
            EXPECT_NE(last.find(said), std::string::npos) << c.what << ": " << run.output;
        }
    }
}

TEST(PreviewErrors, HelpAndUsage)
{
    // Asking for help is a success and needs no filter; its text goes to standard output.
    PreviewRun help = RunPreview({L"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.output.find("usage: preview.exe FILTER.prm"), std::string::npos) << help.output;
    // Zero frames is a malformed command line, exit code 2, not a run that failed. Its message
    // goes to standard error.
    PreviewRun wrong = RunPreview({Filter("Oskeret.prm"), L"--frames", L"0", L"--out", L"x"});
    EXPECT_EQ(wrong.exitCode, 2u) << wrong.errors;
    EXPECT_NE(wrong.errors.find("--frames 0: not a number of frames"), std::string::npos) << wrong.errors;
}

TEST(PreviewErrors, AnInterruptionExitsAsItsConsoleEventSays)
{
    // Wine hands a program only the event of a terminal's Ctrl-C
    // (preview_interrupt.sh), so the mapping of the others is held here.
    const struct {
        DWORD event;
        const char* what;
        int exitCode;
    } cases[] = {
        {CTRL_C_EVENT, "Ctrl-C", 130},       {CTRL_BREAK_EVENT, "Ctrl-Break", 130},
        {CTRL_CLOSE_EVENT, "close", 143},    {CTRL_LOGOFF_EVENT, "logoff", 143},
        {CTRL_SHUTDOWN_EVENT, "shutdown", 143},
    };
    // Calls the mapping directly, without starting the program. Ctrl-C and Ctrl-Break share one
    // code; closing, logoff and shutdown share the other.
    for (auto& c : cases)
        EXPECT_EQ(InterruptionExitCode(c.event), c.exitCode) << c.what;
}

// ---- the settings dialog, through the preview's own setup, in this process ----

struct DialogRun {
    bool opened = false;
    bool cancelled = false;
    // Also filled when the user cancels, so a text here does not by itself mean a failure;
    // cancelled tells the two apart.
    std::string error;
};

// Builds in code what the command line would otherwise give, since these tests run the session in
// their own process. The caller still has to write the clip into the folder first.
PreviewOptions DialogOptions(const TestFolder& folder, const char* filter)
{
    PreviewOptions options;
    options.filterPath = BesideProgram(filter);
    options.inputPattern = Narrow(folder / L"clip\\%04d.png");
    options.outDir = Narrow(folder / L"out");
    options.dialog = true;
    return options;
}

// The session and the clip belong to the caller, so that it can go on rendering with them after
// this returns. The script acts as the user while session.Open has the dialog up.
DialogRun OpenWithDialog(RenderSession& session, ImageSequence& clip, const PreviewOptions& options,
                         DialogScript script)
{
    DialogRun run;
    std::string error;
    EXPECT_TRUE(clip.Open(options.inputPattern, options.frames, -1, &error)) << error;
    // The lambda fills run through a reference, so the call to session.Open must be over before
    // run is returned below.
    RunWithDialog([&] { run.opened = session.Open(clip, options, &run.error, &run.cancelled); }, std::move(script));
    return run;
}

TEST(PreviewDialog, RendersWithWhatTheUserConfirmed)
{
    TestFolder folder;
    std::vector<Picture> clip = WriteClip(folder, 6);
    ImageSequence sequence;
    RenderSession session;
    DialogRun run = OpenWithDialog(session, sequence, DialogOptions(folder, "Oskeret.prm"), [](DialogWindow& dialog) {
        // The first check shows that the dialog opens with the filter's default; only then is it
        // overtyped. The frames below must follow the typed 2, because an interval of 8 would hold
        // frame 0 through all six.
        EXPECT_EQ(dialog.Text(IDC_INTERVAL), "8");
        dialog.Type(IDC_INTERVAL, "2");
        dialog.Click(IDOK);
    });
    ASSERT_TRUE(run.opened) << run.error;
    for (int n = 0; n < 6; ++n) {
        Image frame;
        std::string error;
        ASSERT_TRUE(session.RenderFrame(n, &frame, &error)) << error;
        Picture got;
        got.width = frame.width;
        got.height = frame.height;
        // The pixels are taken over byte by byte with no reordering, so their order in memory must
        // already be that of Picture.
        got.rgba.assign(reinterpret_cast<const uint8_t*>(frame.pixels.data()),
                        reinterpret_cast<const uint8_t*>(frame.pixels.data()) + frame.Bytes());
        EXPECT_EQ(Difference(got, clip[n / 2 * 2]), "") << "frame " << n;
    }
}

TEST(PreviewDialog, ShowsTheSetValuesAndCancelStops)
{
    TestFolder folder;
    WriteClip(folder, 2);
    PreviewOptions options = DialogOptions(folder, "Lindqvar.prm");
    // Both values must be in the filter's parameters before the dialog opens, since the script
    // reads them there and types nothing.
    options.settings = {{"count", "7"}, {"interval", "3"}};
    ImageSequence sequence;
    RenderSession session;
    DialogRun run = OpenWithDialog(session, sequence, options, [](DialogWindow& dialog) {
        EXPECT_EQ(dialog.Text(IDC_COUNT), "7");
        EXPECT_EQ(dialog.Text(IDC_INTERVAL), "3");
        dialog.Click(IDCANCEL);
    });
    // A cancelled dialog must not open the session, and it is reported as cancelled and not just
    // as a failed open.
    EXPECT_FALSE(run.opened);
    EXPECT_TRUE(run.cancelled);
    EXPECT_NE(run.error.find("cancelled"), std::string::npos) << run.error;
}

// ---- the host's own arithmetic ----

TEST(PreviewHostServices, BlendCopyMixGivesTheBytesWorkedOutByHand)
{
    for (const MixAnswer& answer : kMixAnswers) {
        EXPECT_EQ(MixChannel(answer.source, answer.dest, answer.level), answer.mixed)
            << "source " << int(answer.source) << ", dest " << int(answer.dest) << ", level " << answer.level;
        uint32_t source = answer.source * 0x01010101u, dest = answer.dest * 0x01010101u;
        EXPECT_EQ(MixPixel(source, dest, answer.level), answer.mixed * 0x01010101u)
            << "source " << int(answer.source) << ", dest " << int(answer.dest) << ", level " << answer.level;
    }
    // Rows around the sixteen-byte steps of the vector part, and the bytes
    // past the row, which stay as they were.
    for (uint32_t level : MixAnswerLevels())
        for (size_t pixels : {1, 3, 4, 5, 9, 11}) {
            MixAnswerRows rows = MixAnswerRowsAt(level, pixels * 4 + 8);
            std::vector<uint8_t> mixed = rows.dest;
            MixPixels(rows.source.data(), mixed.data(), pixels, level);
            for (size_t i = 0; i < mixed.size(); ++i) {
                uint8_t expected = i < pixels * 4 ? rows.mixed[i] : rows.dest[i];
                ASSERT_EQ(int(mixed[i]), int(expected)) << "level " << level << ", " << pixels << " pixels, byte " << i
                                                        << ": source " << int(rows.source[i]) << ", dest "
                                                        << int(rows.dest[i]);
            }
        }
}

TEST(PreviewHostServices, BlendCopyMixesAlikeInTheVectorPartAndTheTail)
{
    // At every level: the vector part of a row gives what the byte-wise mix
    // gives on the tail of another (the byte-wise mix is held to the hand-worked bytes above).
    std::vector<uint32_t> source(11), dest(11);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = 0xFF00FF00u ^ uint32_t(i * 0x01234567u);
        dest[i] = 0x00FF00FFu + uint32_t(i * 0x89ABCDEFu);
    }
    for (uint32_t level = 0; level < 256; ++level) {
        std::vector<uint32_t> mixed = dest;
        MixPixels(reinterpret_cast<const uint8_t*>(source.data()), reinterpret_cast<uint8_t*>(mixed.data()),
                  source.size(), level);
        for (size_t i = 0; i < mixed.size(); ++i) {
            std::vector<uint32_t> one = {dest[i]};
            MixPixels(reinterpret_cast<const uint8_t*>(&source[i]), reinterpret_cast<uint8_t*>(one.data()), 1, level);
            ASSERT_EQ(mixed[i], one[0]) << "level " << level << ", pixel " << i;
        }
    }
}

TEST(PreviewHostServices, ClipFrameForATime)
{
    // period 20, ten frames: time -> frame
    const int32_t cases[][2] = {{0, 0}, {19, 0}, {20, 1}, {199, 9}, {200, 9}, {100000, 9}, {-1, 0}, {INT32_MIN, 0},
                                {INT32_MAX, 9}};
    for (auto& c : cases)
        EXPECT_EQ(ClipFrameAt(c[0], 20, 10), c[1]) << "time " << c[0];
}

}  // namespace
