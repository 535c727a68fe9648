// preview.exe --view: a plain window over an opened session, laid out as an
// editor's monitor. The filtered frame fitted to the window or at 100% or 200%,
// a trackbar to scrub, play, shuttle and loop on the clip's clock, the filter's
// own settings dialog, the unfiltered frame or both split by a divider, a
// status area of three lines, and the frame or the settings saved.
//
// Frames render on the renderer's thread; the window stays on the thread that
// opened it and answers its messages while they do. Setup runs on the window's
// thread, owned by the window, while the renderer is held between frames.
//
// The window owns the controls and the renderer, routes its messages to the
// rooms that decide (input: keys and buttons as commands, and the drag;
// play: the frame to ask for and the timer; layout: where the picture and
// the controls stand; status: the words, the frame saved; setup: the
// dialog's handshake) and applies what they return. No room calls the window.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "image.h"
#include "render_session.h"
#include "run_options.h"
#include "viewer_input.h"
#include "viewer_keys.h"
#include "viewer_layout.h"
#include "viewer_play.h"
#include "viewer_renderer.h"
#include "viewer_setup.h"
#include "viewer_status.h"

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
    bool Playing() const { return play_.Playing(); }
    // Clip frames a frame's time, negative backward; 0 paused.
    int Speed() const { return play_.clock.speed; }
    bool Looping() const { return play_.clock.loop; }
    // The client area's part for the picture, above the controls, and where
    // the picture stands in it (larger than it when zoomed past it).
    RECT PictureArea() const { return layout_.Area(Client()); }
    RECT PictureRect() const { return layout_.Picture(Client()); }
    // The status area's lines, one under the other.
    std::string StatusText() const { return status_.Text(); }
    // Frames shown with a placeholder for a picture that could not be made, as
    // for a frame of the clip that could not be read; their causes told once each.
    bool LostFrames() const { return !status_.told.empty(); }
    // The file the last "Save frame" wrote; empty before.
    const std::string& SavedFramePath() const { return status_.savedFrame; }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    RECT Client() const;
    InputState Input() const;
    void MakeControls();
    void Layout();
    void Paint();
    void Apply(const ViewerCommand& command);
    void Apply(const PlayOrder& order);
    void OnFrameDone();
    void OnMouse(UINT message, POINT at);
    LRESULT OnNotify(NMHDR* header);
    void OpenSettings();
    void RunSetup();
    void SaveFrame();
    void CopySettings();
    void ViewChanged();
    void AskForFit();
    void InvalidatePicture();
    void ShowButtons();
    void ShowStatus();
    void Close();

    RenderSession& session_;
    const PreviewOptions& options_;
    ViewerRenderer renderer_;
    HWND window_ = nullptr;
    HWND trackbar_ = nullptr;
    HWND statusControls_[kViewerStatusLines] = {};
    HWND tooltips_ = nullptr;
    std::wstring tipText_;          // the tooltip shown, kept while it shows
    bool quitOnDestroy_ = false;

    RenderedFrame shown_;
    ViewerLayout layout_;
    ViewerDrag drag_;
    ViewerPlay play_;
    ViewerStatus status_;
    ViewerSetup setup_;
};

// preview.exe's --view: the window over the session until the user closes it.
int RunViewer(RenderSession& session, const PreviewOptions& options, int32_t firstNumber);
