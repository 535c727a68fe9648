// preview.exe --view: a plain window over an opened session. The filtered
// frame scaled to fit, a trackbar to scrub, play and pause at the clip's rate,
// the filter's own settings dialog, the unfiltered frame or both split by a
// divider, a status line, and the frame or the settings saved.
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
#include "run_options.h"
#include "render_session.h"
#include "viewer_renderer.h"

// The window's controls, for the keys' and the tests' sake.
enum : int {
    kViewerTrackbar = 100,
    kViewerPlay,
    kViewerSettings,
    kViewerUnfiltered,
    kViewerSplit,
    kViewerSaveFrame,
    kViewerSaveSettings,
    kViewerStatus,
};

class ViewerWindow {
public:
    ViewerWindow(RenderSession& session, const PreviewOptions& options);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    // Makes and shows the window and asks for the first frame; false with a reason.
    bool Open(std::string* error);
    // Answers the window's messages until it is closed.
    void RunUntilClosed();

    HWND Handle() const { return window_; }
    bool IsOpen() const { return window_ != nullptr; }

    // What the window shows: the frame's number (-1 before the first arrives),
    // the filtered and the unfiltered frame at the clip's size.
    int32_t ShownFrame() const { return shown_.n; }
    const Image& ShownFiltered() const { return shown_.filtered; }
    const Image& ShownOriginal() const { return shown_.original; }
    // Nothing wanted, rendering or waiting to be shown.
    bool Settled() const;
    bool Playing() const { return playing_; }
    // Where the picture stands in the client area, scaled to fit.
    RECT PictureRect() const;
    std::string StatusText() const;
    // The file the last "Save frame" wrote; empty before.
    const std::string& SavedFramePath() const { return savedFrame_; }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void MakeControls();
    void Layout();
    RECT PictureArea() const;
    void Paint();
    void OnKey(UINT key);
    void OnCommand(int id);
    void OnFrameDone();
    void OnPlayTick();

    void Go(int32_t n);
    void Play(bool play);
    void OpenSettings();
    void ToggleUnfiltered();
    void ToggleSplit();
    void SaveFrame();
    void SaveSettings();
    void MoveDivider(int x);
    // The picture as the window shows it, at the clip's size.
    void Compose(Image* out) const;
    void ShowStatus();
    void Close();

    RenderSession& session_;
    const PreviewOptions& options_;
    ViewerRenderer renderer_;
    HWND window_ = nullptr;
    HWND trackbar_ = nullptr;
    HWND status_ = nullptr;
    std::vector<HWND> buttons_;

    int32_t frameCount_ = 0;
    int32_t width_ = 0, height_ = 0;
    double fps_ = 0;
    int32_t current_ = 0;           // the frame asked for last
    RenderedFrame shown_;
    std::string description_;       // the block's values, read while no frame renders
    std::string note_;              // what the last action did, for the status line

    bool unfiltered_ = false;
    bool split_ = false;
    int32_t splitColumn_ = 0;       // clip columns left of it show the unfiltered frame
    bool dragging_ = false;

    bool playing_ = false;
    LARGE_INTEGER playStart_{};
    LARGE_INTEGER ticksPerSecond_{};
    int32_t playFrom_ = 0;
    std::vector<DWORD> shownTimes_; // when the frames of the last second of play were shown

    bool inSetup_ = false;
    bool closeAfterSetup_ = false;
    bool quitOnDestroy_ = false;
    std::string savedFrame_;
};

// preview.exe's --view: the window over the session until the user closes it.
int RunViewer(RenderSession& session, const PreviewOptions& options);
