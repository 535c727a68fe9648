#include "viewer_status.h"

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

// Named by the input's number, with as many digits as the file path gives its frames.
SaveOutcome SaveShown(const RenderedFrame& shown, const ViewerLayout& layout, const SaveTarget& target)
{
    SaveOutcome outcome;
    if (layout.ShowsLost(shown)) {
        outcome.note = "not saved: " + shown.error;
        outcome.refused = true;
        return outcome;
    }
    std::string error;
    if (!MakeFolders(target.folder, &error)) {
        outcome.note = error;
        return outcome;
    }
    std::string name = SavedFrameName(target.filterPath, target.firstNumber, shown.n, target.frameCount,
                                      layout.split, layout.unfiltered);
    std::string path = JoinPath(target.folder, name + ".png");
    for (int copy = 2; FileExists(path) || FileExists(path + ".part"); ++copy)
        path = JoinPath(target.folder, Printf("%s (%d).png", name.c_str(), copy));
    Image picture;
    layout.Compose(shown, &picture);
    if (!WritePng(path, picture, &error)) {
        outcome.note = error;
        return outcome;
    }
    outcome.path = path;
    outcome.note = "saved " + path;
    return outcome;
}

std::string SettingsLine(const std::vector<Setting>& settings)
{
    std::string line;
    for (const Setting& setting : settings)
        line += (line.empty() ? "--set " : " --set ") + setting.name + "=" + setting.value;
    return line;
}

std::string ViewerStatus::Tell(const RenderedFrame& shown)
{
    if (shown.error.empty() || !told.insert(shown.error).second)
        return std::string();
    return Printf("frame %lld: ", (long long)(firstNumber + int64_t(shown.n))) + shown.error;
}

std::string ButtonText(int id, bool playing, int zoom)
{
    const ViewerKey* key = KeyOfButton(id);
    if (id == kViewerPlay)
        return ButtonLabel(playing ? "Pause" : "Play", key->keys);
    if (id == kViewerZoom)
        return kZoomLabels[zoom];
    return ButtonLabel(key->label, key->keys);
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
