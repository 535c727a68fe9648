// What the window tells: the buttons' labels and states, the three status
// lines, and what it gives away: the frame saved as a PNG file and the
// settings copied to the clipboard.
#include "viewer_window.h"

#include <string.h>

#include <algorithm>

#include "image_files.h"
#include "status_line.h"
#include "text.h"
#include "viewer_parts.h"

bool CopyToClipboard(HWND owner, const std::wstring& text)
{
    if (!OpenClipboard(owner))
        return false;
    EmptyClipboard();
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool placed = false;
    if (memory) {
        memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!placed)
            GlobalFree(memory);
    }
    CloseClipboard();
    return placed;
}

// Beside the output folder if one was given, else in the current folder; never
// over a file that is there. Named by the input's number, with as many digits
// as the file path gives its frames.
void ViewerWindow::SaveFrame()
{
    if (shown_.n < 0)
        return;
    if (layout_.ShowsLost(shown_)) {
        status_.note = "not saved: " + shown_.error;
        PrintError("preview: frame " + std::to_string(status_.firstNumber + int64_t(shown_.n)) + " not saved: " +
                   shown_.error);
        ShowStatus();
        return;
    }
    std::string error;
    std::string folder = options_.outDir.empty() ? "." : options_.outDir;
    if (!MakeFolders(folder, &error)) {
        status_.note = error;
        ShowStatus();
        return;
    }
    std::string name = SavedFrameName(options_.filterPath, status_.firstNumber, shown_.n, play_.frameCount,
                                      layout_.split, layout_.unfiltered);
    std::string path = JoinPath(folder, name + ".png");
    for (int copy = 2; FileExists(path) || FileExists(path + ".part"); ++copy)
        path = JoinPath(folder, Printf("%s (%d).png", name.c_str(), copy));
    Image picture;
    layout_.Compose(shown_, &picture);
    if (WritePng(path, picture, &error)) {
        status_.savedFrame = path;
        status_.note = "saved " + path;
        PrintOut("saved " + path);
    } else {
        status_.note = error;
    }
    ShowStatus();
}

// The --set options that make a command-line run render what is shown.
void ViewerWindow::CopySettings()
{
    std::string line;
    for (const Setting& setting : session_.BlockSettings())
        line += (line.empty() ? "--set " : " --set ") + setting.name + "=" + setting.value;
    if (line.empty()) {
        status_.note = "the block's values are not known for this filter";
    } else {
        PrintOut(line);
        bool copied = CopyToClipboard(window_, Widen(line));
        status_.note = line + (copied ? "   (copied)" : "   (the clipboard could not be had)");
    }
    ShowStatus();
}

void ViewerStatus::Compose(const PlaceFacts& place, const std::string& frameError,
                           std::string out[kViewerStatusLines]) const
{
    std::string last = frameError;
    if (!note.empty())
        last += (last.empty() ? "" : "   ") + note;
    out[0] = PlaceLine(place);
    out[1] = description;
    out[2] = last;
}

std::string ViewerStatus::Text() const
{
    std::string text;
    for (int line = 0; line < kViewerStatusLines; ++line)
        text += (line ? "\n" : "") + lines[line];
    return text;
}

std::string ViewerStatus::Tip() const
{
    std::string text;
    for (const std::string& line : lines)
        if (!line.empty())
            text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

void ViewerWindow::ShowButtons()
{
    auto set = [&](int id, const std::string& label) {
        HWND button = GetDlgItem(window_, id);
        std::wstring text = Widen(label);
        wchar_t now[64];
        if (GetWindowTextW(button, now, 64) == 0 || text != now)
            SetWindowTextW(button, text.c_str());
    };
    for (int id : kButtonRow) {
        const ViewerKey* key = KeyOfButton(id);
        if (id == kViewerPlay)
            set(id, ButtonLabel(Playing() ? "Pause" : "Play", key->keys));
        else if (id == kViewerZoom)
            set(id, kZoomLabels[layout_.view.zoom]);
        else
            set(id, ButtonLabel(key->label, key->keys));
    }
    bool on[] = {play_.clock.loop, layout_.unfiltered, layout_.split};
    int toggles[] = {kViewerLoop, kViewerUnfiltered, kViewerSplit};
    for (int i = 0; i < 3; ++i)
        SendMessageW(GetDlgItem(window_, toggles[i]), BM_SETCHECK, on[i] ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Three lines: where play is and what is shown; the block's values; what
// went wrong or what the last action did.
void ViewerWindow::ShowStatus()
{
    if (!statusControls_[0])
        return;
    PlaceFacts place;
    place.n = shown_.n >= 0 ? shown_.n : play_.current;
    place.firstNumber = status_.firstNumber;
    place.frameCount = play_.frameCount;
    place.holdPeriod = status_.holdPeriod;
    place.fps = play_.fps;
    place.speed = play_.clock.speed;
    place.shownPerSecond = play_.shownRate.PerSecond();
    place.split = layout_.split;
    place.unfiltered = layout_.unfiltered;
    std::string lines[kViewerStatusLines];
    status_.Compose(place, shown_.error, lines);
    for (int line = 0; line < kViewerStatusLines; ++line)
        if (lines[line] != status_.lines[line]) {
            status_.lines[line] = lines[line];
            SetWindowTextW(statusControls_[line], Widen(lines[line]).c_str());
        }
}
