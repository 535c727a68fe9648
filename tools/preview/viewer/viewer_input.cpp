// What the user does to the window: keys, buttons, the trackbar, the mouse
// on the picture (dragging the divider or the picture), and the tooltips.
#include "viewer_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <stdlib.h>

#include <algorithm>

#include "text.h"
#include "viewer_parts.h"

namespace {

// The frame whose place on the trackbar's channel is x, as the trackbar
// places its thumb: the thumb's centre travels the channel less half a thumb
// at each end.
int32_t FrameAtTrackbar(HWND trackbar, int x, int32_t frameCount)
{
    RECT channel, thumb;
    SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    int half = (thumb.right - thumb.left) / 2;
    int travel = channel.right - channel.left - 2 * half - 1;
    if (travel <= 0 || frameCount <= 1)
        return 0;
    double at = double(x - channel.left - half) * (frameCount - 1) / travel;
    return int32_t(std::min<double>(std::max<double>(at + 0.5, 0), frameCount - 1));
}

}  // namespace

Drag GrabAt(const ViewerLayout& layout, const RECT& client, POINT at)
{
    RECT picture = layout.Picture(client), area = layout.Area(client);
    if (!PtInRect(&picture, at) || !PtInRect(&area, at))
        return Drag::None;
    bool pannable = layout.Pannable(client);
    if (layout.split && (!pannable || std::abs(at.x - layout.DividerX(client)) <= kDividerGrab))
        return Drag::Divider;
    return pannable ? Drag::Pan : Drag::None;
}

void ViewerDrag::Begin(Drag grabbed, const ViewerLayout& layout, POINT at)
{
    kind = grabbed;
    from = at;
    panFrom = POINT{layout.view.panX, layout.view.panY};
    dividerFrom = layout.splitColumn;
}

void ViewerDrag::Follow(const RECT& client, POINT at, ViewerLayout* layout) const
{
    layout->view.panX = panFrom.x - (at.x - from.x);
    layout->view.panY = panFrom.y - (at.y - from.y);
    ClampPan(layout->Area(client), &layout->view);
}

void ViewerDrag::Undo(ViewerLayout* layout) const
{
    if (kind == Drag::Divider) {
        layout->splitColumn = dividerFrom;
    } else if (kind == Drag::Pan) {
        layout->view.panX = panFrom.x;
        layout->view.panY = panFrom.y;
    }
}

// A press in the trackbar's channel goes to the frame under the pointer, not
// a page towards it; the thumb, now there, is then dragged from there on.
LRESULT CALLBACK TrackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_LBUTTONDOWN) {
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT thumb;
        SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        if (!PtInRect(&thumb, at)) {
            int32_t frames = int32_t(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0)) + 1;
            int32_t n = FrameAtTrackbar(trackbar, at.x, frames);
            SendMessageW(trackbar, TBM_SETPOS, TRUE, n);
            SendMessageW(GetParent(trackbar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, n),
                         reinterpret_cast<LPARAM>(trackbar));
            SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
            lParam = MAKELPARAM((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
        }
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(trackbar, TrackbarProc, kTrackbarSubclass);
    }
    return DefSubclassProc(trackbar, message, wParam, lParam);
}

void ViewerWindow::OnKey(UINT key, bool repeat)
{
    int32_t second = play_.Second();
    switch (key) {
    case VK_SPACE: if (!repeat) Shuttle(Playing() ? 0 : 1); break;
    case 'J': if (!repeat) Shuttle(ShuttleBackward(play_.clock.speed)); break;
    case 'K': Shuttle(0); break;
    case 'L': if (!repeat) Shuttle(ShuttleForward(play_.clock.speed)); break;
    case VK_LEFT: Step(-1); break;
    case VK_RIGHT: Step(1); break;
    case VK_PRIOR: Step(-second); break;
    case VK_NEXT: Step(second); break;
    case VK_HOME: Shuttle(0); Go(0); break;
    case VK_END: Shuttle(0); Go(play_.frameCount - 1); break;
    case 'R': ToggleLoop(); break;
    case 'S': OpenSettings(); break;
    case 'U': ToggleUnfiltered(); break;
    case 'D': ToggleSplit(); break;
    case 'F': SetZoom(0); break;
    case '1': case VK_NUMPAD1: SetZoom(1); break;
    case '2': case VK_NUMPAD2: SetZoom(2); break;
    case 'P': SaveFrame(); break;
    case 'C': CopySettings(); break;
    // A key held over the settings dialog, which ended it, repeats here: only a press quits.
    case 'Q': if (!repeat) Close(); break;
    case VK_ESCAPE: if (!repeat) Escape(); break;
    }
}

// Esc as a player's: first out of a drag under way (put back where it began),
// then out of a zoom (back to Fit), and then out of the viewer.
void ViewerWindow::Escape()
{
    if (drag_.kind != Drag::None) {
        drag_.Undo(&layout_);
        ReleaseCapture();
        drag_.kind = Drag::None;
        InvalidatePicture();
    } else if (layout_.view.zoom != 0) {
        SetZoom(0);
    } else {
        Close();
    }
}

void ViewerWindow::OnCommand(int id)
{
    switch (id) {
    case kViewerPlay: Shuttle(Playing() ? 0 : 1); break;
    case kViewerLoop: ToggleLoop(); break;
    case kViewerSettings: OpenSettings(); break;
    case kViewerUnfiltered: ToggleUnfiltered(); break;
    case kViewerSplit: ToggleSplit(); break;
    case kViewerZoom: SetZoom((layout_.view.zoom + 1) % 3); break;
    case kViewerSaveFrame: SaveFrame(); break;
    case kViewerCopySettings: CopySettings(); break;
    }
    SetFocus(window_);  // the keys go on working after a click
}

// The tooltips: a button's key and what it does; the status area's lines whole.
LRESULT ViewerWindow::OnNotify(NMHDR* header)
{
    if (header->code != TTN_GETDISPINFOW)
        return 0;
    auto* request = reinterpret_cast<NMTTDISPINFOW*>(header);
    int id = GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
    std::string text;
    if (id >= kViewerStatus && id < kViewerStatus + kViewerStatusLines) {
        text = status_.Tip();
    } else if (const ViewerKey* key = KeyOfButton(id)) {
        text = std::string(key->keys) + ": " + key->does;
    }
    tipText_ = Widen(text);
    request->lpszText = &tipText_[0];
    request->hinst = nullptr;
    return 0;
}

void ViewerWindow::OnMouseDown(POINT at)
{
    Drag grabbed = GrabAt(layout_, Client(), at);
    if (grabbed == Drag::None)
        return;
    drag_.Begin(grabbed, layout_, at);
    SetCapture(window_);
    if (grabbed == Drag::Divider)
        MoveDivider(at.x);
}

void ViewerWindow::OnMouseMove(POINT at)
{
    if (drag_.kind == Drag::Divider) {
        MoveDivider(at.x);
    } else if (drag_.kind == Drag::Pan) {
        drag_.Follow(Client(), at, &layout_);
        InvalidatePicture();
    }
}

// The west-east arrows on what moves the divider, the hand on a picture to pan.
BOOL ViewerWindow::OnSetCursor(UINT hitTest)
{
    if (hitTest != HTCLIENT)
        return FALSE;
    POINT at;
    GetCursorPos(&at);
    ScreenToClient(window_, &at);
    Drag grabbed = GrabAt(layout_, Client(), at);
    if (grabbed == Drag::None)
        return FALSE;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(grabbed == Drag::Divider ? 32644 : 32649)));
    return TRUE;
}

void ViewerWindow::SetZoom(int zoom)
{
    ZoomAroundCentre(layout_.Area(Client()), zoom, &layout_.view);
    ShowButtons();
    AskForFit();
    InvalidatePicture();
}

void ViewerWindow::ToggleUnfiltered()
{
    layout_.unfiltered = !layout_.unfiltered;
    layout_.split = false;
    AskForFit();
    ShowButtons();
    InvalidatePicture();
    ShowStatus();
}

void ViewerWindow::ToggleSplit()
{
    layout_.split = !layout_.split;
    layout_.unfiltered = false;
    AskForFit();
    ShowButtons();
    InvalidatePicture();
    ShowStatus();
}
