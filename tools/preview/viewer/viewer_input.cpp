#include "viewer_input.h"

#include <commctrl.h>
#include <windowsx.h>

#include <stdlib.h>

#include <algorithm>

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

ViewerCommand KeyCommand(UINT key, bool repeat, const InputState& state)
{
    using A = ViewerAction;
    switch (key) {
    // Play and the shuttle on a press: a held key does not speed up.
    case VK_SPACE: return {repeat ? A::None : A::TogglePlay};
    case 'J': return {repeat ? A::None : A::ShuttleBackward};
    case 'K': return {A::Pause};
    case 'L': return {repeat ? A::None : A::ShuttleForward};
    case VK_LEFT: return {A::Step, -1};
    case VK_RIGHT: return {A::Step, 1};
    case VK_PRIOR: return {A::Step, -state.second};
    case VK_NEXT: return {A::Step, state.second};
    case VK_HOME: return {A::GoTo, 0};
    case VK_END: return {A::GoTo, state.lastFrame};
    case 'R': return {A::ToggleLoop};
    case 'S': return {A::Settings};
    case 'U': return {A::ToggleUnfiltered};
    case 'D': return {A::ToggleSplit};
    case 'F': return {A::Zoom, 0};
    case '1': case VK_NUMPAD1: return {A::Zoom, 1};
    case '2': case VK_NUMPAD2: return {A::Zoom, 2};
    case 'P': return {A::SaveFrame};
    case 'C': return {A::CopySettings};
    // A key held over the settings dialog, which ended it, repeats here: only a press quits.
    case 'Q': return {repeat ? A::None : A::Quit};
    // Esc as a player's: first out of a drag under way, then out of a zoom, and then out of the viewer.
    case VK_ESCAPE:
        if (repeat)
            return {A::None};
        if (state.dragging != Drag::None)
            return {A::UndoDrag};
        return state.zoom != 0 ? ViewerCommand{A::Zoom, 0} : ViewerCommand{A::Quit};
    }
    return {A::None};
}

ViewerCommand ButtonCommand(int id, const InputState& state)
{
    using A = ViewerAction;
    switch (id) {
    case kViewerPlay: return {A::TogglePlay};
    case kViewerLoop: return {A::ToggleLoop};
    case kViewerSettings: return {A::Settings};
    case kViewerUnfiltered: return {A::ToggleUnfiltered};
    case kViewerSplit: return {A::ToggleSplit};
    case kViewerZoom: return {A::Zoom, (state.zoom + 1) % 3};
    case kViewerSaveFrame: return {A::SaveFrame};
    case kViewerCopySettings: return {A::CopySettings};
    }
    return {A::None};
}
