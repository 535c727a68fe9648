// preview.exe --view: a plain window over an opened session, laid out as an
// editor's monitor. The filtered frame fitted to the window or at 100% or 200%,
// a trackbar to scrub, play, shuttle and loop on the clip's clock, the filter's
// own settings dialog, the unfiltered frame or both split by a divider, a
// status area of three lines, and the frame or the settings saved.
//
// Frames render on the renderer's thread; the window stays on the thread that
// opened it and answers its messages while they do. Setup runs on the window's
// thread, owned by the window, while the renderer is held between frames.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "image.h"
#include "picture_view.h"
#include "play_clock.h"
#include "render_session.h"
#include "run_options.h"
#include "viewer_keys.h"
#include "viewer_renderer.h"

class ViewerWindow {
public:
    // firstNumber: the input's own number of the clip's first frame, which
    // the window shows and saved frames are named by.
    ViewerWindow(RenderSession& session, const PreviewOptions& options, int32_t firstNumber = 0);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    // Makes and shows the window and asks for the first frame; false with a reason.
    bool Open(std::string* error);
    // Answers the window's messages until it is closed.
    void RunUntilClosed();

    HWND Handle() const { return window_; }
    bool IsOpen() const { return window_ != nullptr; }

    // What the window shows: the frame's index in the clip (-1 before the
    // first arrives), the filtered and the unfiltered frame at the clip's size.
    int32_t ShownFrame() const { return shown_.n; }
    const Image& ShownFiltered() const { return shown_.filtered; }
    const Image& ShownOriginal() const { return shown_.original; }
    // Nothing wanted, rendering or waiting to be shown.
    bool Settled() const;
    bool Playing() const { return clock_.speed != 0; }
    // Clip frames a frame's time, negative backward; 0 paused.
    int Speed() const { return clock_.speed; }
    bool Looping() const { return clock_.loop; }
    // The client area's part for the picture, above the controls, and where
    // the picture stands in it (larger than it when zoomed past it).
    RECT PictureArea() const;
    RECT PictureRect() const;
    // The status area's lines, one under the other.
    std::string StatusText() const;
    // The file the last "Save frame" wrote; empty before.
    const std::string& SavedFramePath() const { return savedFrame_; }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Sizes that follow the font: the buttons fit their labels, the status its lines.
    struct Metrics {
        int lineHeight = 16;
        int buttonHeight = 26;
        std::vector<int> buttonWidths;  // in the order of the row
        int rowWidth = 0;               // the buttons with their margins
        int controlsHeight = 0;         // everything below the picture
    };
    enum class Drag { None, Divider, Pan };

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Measure();
    void MakeControls();
    void Layout();
    void Paint();
    void PaintPicture(HDC dc, const RECT& picture, const RECT& visible);
    void OnKey(UINT key, bool repeat);
    void OnCommand(int id);
    void OnFrameDone();
    void OnPlayTick();
    void OnMouseDown(POINT at);
    void OnMouseMove(POINT at);
    LRESULT OnNotify(NMHDR* header);

    void Go(int32_t n);
    void Step(int32_t frames);
    void Shuttle(int speed);
    void StartClock(int32_t from);
    void ToggleLoop();
    void OpenSettings();
    void RunSetup();
    void Escape();
    void AskForFit();
    bool HasFit(const RenderedFrame& frame, int32_t width, int32_t height) const;
    void ToggleUnfiltered();
    void ToggleSplit();
    void SetZoom(int zoom);
    void SaveFrame();
    void CopySettings();
    int DividerX() const;
    void MoveDivider(int x);
    bool Pannable() const;
    void InvalidatePicture();
    // The picture as the window shows it, at the clip's size.
    void Compose(Image* out) const;
    void ShowButtons();
    void ShowStatus();
    void Close();

    RenderSession& session_;
    const PreviewOptions& options_;
    const int32_t firstNumber_;
    ViewerRenderer renderer_;
    HWND window_ = nullptr;
    HWND trackbar_ = nullptr;
    HWND status_[kViewerStatusLines] = {};
    HWND tooltips_ = nullptr;
    Metrics metrics_;

    int32_t frameCount_ = 0;
    int32_t width_ = 0, height_ = 0;
    double fps_ = 0;
    int32_t current_ = 0;           // the frame asked for last
    RenderedFrame shown_;
    std::string description_;       // the block's values, read while no frame renders
    int64_t holdPeriod_ = 0;        // read with them
    std::string note_;              // what the last action did, for the status area
    std::string statusLines_[kViewerStatusLines];
    std::wstring tipText_;          // the tooltip shown, kept while it shows

    bool unfiltered_ = false;
    bool split_ = false;
    int32_t splitColumn_ = 0;       // clip columns left of it show the unfiltered frame
    PictureView view_;
    Drag drag_ = Drag::None;
    POINT dragFrom_{};
    POINT panFrom_{};
    int32_t dividerFrom_ = 0;       // where a drag of the divider began

    PlayClock clock_;
    LARGE_INTEGER playStart_{};
    LARGE_INTEGER ticksPerSecond_{};
    ShownRate shownRate_;           // frames shown a second while playing
    int resumeSpeed_ = 0;           // play goes on at it once the frame after setup is shown
    bool clockWaiting_ = false;     // play's first frame is not on screen yet; the clock waits for it

    bool setupPending_ = false;     // asked for; opens once the renderer is held
    int setupSpeed_ = 0;            // the speed play had when it was asked for
    bool inSetup_ = false;
    bool closeAfterSetup_ = false;
    bool quitOnDestroy_ = false;
    std::string savedFrame_;
};

// preview.exe's --view: the window over the session until the user closes it.
int RunViewer(RenderSession& session, const PreviewOptions& options, int32_t firstNumber);
