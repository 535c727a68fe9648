// The picture's part of the window and how it is shown there: the controls'
// measures below it, where the picture stands (fitted, at 100% or 200%,
// panned), the unfiltered view and the split view's divider. Every place is
// worked out from the window's client rectangle, so the record answers
// without a window.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "image.h"
#include "viewer_keys.h"
#include "picture_view.h"
#include "viewer_renderer.h"

// Sizes that follow the font: the buttons fit their labels, the status its lines.
struct ViewerMetrics {
    int lineHeight = 16;
    int buttonHeight = 26;
    std::vector<int> buttonWidths;  // in the order of the row
    int rowWidth = 0;               // the buttons with their margins
    int controlsHeight = 0;         // everything below the picture
};

struct ViewerLayout {
    ViewerMetrics metrics;
    PictureView view;           // the clip's size, the zoom and the pan
    bool unfiltered = false;
    bool split = false;
    int32_t splitColumn = 0;    // clip columns left of it show the unfiltered frame

    // The client area's part for the picture, above the controls.
    RECT Area(const RECT& client) const;
    // Where the picture stands in that part; larger than it when zoomed past it.
    RECT Picture(const RECT& client) const;
    // The picture is larger than its part one way or the other, and so can be dragged.
    bool Pannable(const RECT& client) const;
    // The window column of the divider's light side.
    int DividerX(const RECT& client) const;
    // The divider to the clip column nearest window column x, within the clip;
    // false when no picture shows to place it on.
    bool MoveDivider(const RECT& client, int x);
    // The size the renderer is to average the fitted picture down to: 0 by 0
    // unless the view is fitted and smaller than the clip.
    SIZE FitSize(const RECT& client) const;
    // The frame holds the pictures this view shows, averaged down to that size.
    bool HasFit(const RenderedFrame& frame, int32_t width, int32_t height) const;
    // The view shows a placeholder for a picture of the frame that could not be made.
    bool ShowsLost(const RenderedFrame& frame) const
    {
        return unfiltered ? frame.originalLost : frame.filteredLost || (split && frame.originalLost);
    }
    // The picture as the view shows it, at the clip's size.
    void Compose(const RenderedFrame& frame, Image* out) const;

    // The zoom changed around the area's centre; the unfiltered or the split view on or off.
    void SetZoom(const RECT& client, int zoom);
    void ToggleUnfiltered();
    void ToggleSplit();

    // What the renderer is to average frames down to, and whether the frame
    // shown must be made again for it.
    struct FitRequest {
        int32_t width = 0, height = 0;  // 0 by 0: none
        bool filtered = false, original = false;
        bool stale = false;
    };
    FitRequest Fit(const RECT& client, const RenderedFrame& shown) const;

    // Where the controls stand below the picture.
    struct ControlPlaces {
        RECT trackbar;
        std::vector<RECT> buttons;  // in the order of the row
        RECT lines[kViewerStatusLines];
    };
    ControlPlaces Controls(const RECT& client) const;
};

// The controls' measures by the font they are drawn in.
void MeasureControls(ViewerMetrics* metrics);
// Paints the picture's part of the client area: the frame as the layout shows
// it, the backdrop around it, and until a frame is in the backdrop alone.
void PaintPictureArea(HDC dc, const RECT& client, const ViewerLayout& layout, const RenderedFrame& shown);
