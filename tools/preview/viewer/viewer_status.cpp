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

namespace {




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

}  // namespace

void ViewerWindow::Compose(Image* out) const
{
    *out = unfiltered_ ? shown_.original : shown_.filtered;
    if (!split_ || shown_.original.width != width_)
        return;
    for (int32_t y = 0; y < height_; ++y)
        std::copy(shown_.original.Row(y), shown_.original.Row(y) + splitColumn_, out->Row(y));
}

// Beside the output folder if one was given, else in the current folder; never
// over a file that is there. Named by the input's number, with as many digits
// as the file path gives its frames.
void ViewerWindow::SaveFrame()
{
    if (shown_.n < 0)
        return;
    std::string error;
    std::string folder = options_.outDir.empty() ? "." : options_.outDir;
    if (!MakeFolders(folder, &error)) {
        note_ = error;
        ShowStatus();
        return;
    }
    std::string name = SavedFrameName(options_.filterPath, firstNumber_, shown_.n, frameCount_, split_, unfiltered_);
    std::string path = JoinPath(folder, name + ".png");
    for (int copy = 2; FileExists(path) || FileExists(path + ".part"); ++copy)
        path = JoinPath(folder, Printf("%s (%d).png", name.c_str(), copy));
    Image picture;
    Compose(&picture);
    if (WritePng(path, picture, &error)) {
        savedFrame_ = path;
        note_ = "saved " + path;
        PrintOut("saved " + path);
    } else {
        note_ = error;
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
        note_ = "the block's values are not known for this filter";
    } else {
        PrintOut(line);
        note_ = line + (CopyToClipboard(window_, Widen(line)) ? "   (copied)" : "   (the clipboard could not be had)");
    }
    ShowStatus();
}

std::string ViewerWindow::StatusText() const
{
    std::string text;
    for (int line = 0; line < kViewerStatusLines; ++line)
        text += (line ? "\n" : "") + statusLines_[line];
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
            set(id, kZoomLabels[view_.zoom]);
        else
            set(id, ButtonLabel(key->label, key->keys));
    }
    bool on[] = {clock_.loop, unfiltered_, split_};
    int toggles[] = {kViewerLoop, kViewerUnfiltered, kViewerSplit};
    for (int i = 0; i < 3; ++i)
        SendMessageW(GetDlgItem(window_, toggles[i]), BM_SETCHECK, on[i] ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Three lines: where play is and what is shown; the block's values; what
// went wrong or what the last action did.
void ViewerWindow::ShowStatus()
{
    if (!status_[0])
        return;
    PlaceFacts place;
    place.n = shown_.n >= 0 ? shown_.n : current_;
    place.firstNumber = firstNumber_;
    place.frameCount = frameCount_;
    place.holdPeriod = holdPeriod_;
    place.fps = fps_;
    place.speed = clock_.speed;
    place.shownPerSecond = shownRate_.PerSecond();
    place.split = split_;
    place.unfiltered = unfiltered_;
    std::string where = PlaceLine(place);

    std::string last = shown_.error;
    if (!note_.empty())
        last += (last.empty() ? "" : "   ") + note_;
    std::string lines[kViewerStatusLines] = {where, description_, last};
    for (int line = 0; line < kViewerStatusLines; ++line)
        if (lines[line] != statusLines_[line]) {
            statusLines_[line] = lines[line];
            SetWindowTextW(status_[line], Widen(lines[line]).c_str());
        }
}
