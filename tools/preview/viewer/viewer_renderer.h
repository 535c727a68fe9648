// The viewer's render thread. Every execute call into the filter is made on
// it, one frame at a time; the window asks for a frame, goes on answering its
// messages, and takes the frame when the thread posts that it is done. Setup
// is the window's: it pauses the thread and goes on answering its messages
// until the thread posts that it is held between frames, so that no two calls
// into the filter ever overlap and the window never waits for a frame.
//
// A picture shown smaller than the clip is made smaller here too, by its
// area, beside the frame at the clip's size.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "image.h"
#include "render_session.h"

// A picture that could not be made (a frame of the clip that could not be
// read, or memory) is a placeholder at the clip's size, and error says why.
struct RenderedFrame {
    int32_t n = -1;
    Image filtered;          // through the filter
    Image original;          // the clip's frame as it comes in
    Image filteredFit;       // averaged down to the fit asked for, each when
    Image originalFit;       // asked for and smaller than the clip; else empty
    bool filteredLost = false, originalLost = false;  // a placeholder stands for it
    std::string error;       // empty when both are there
    uint32_t generation = 0; // frames made before the last hold are stale
};

// Grey squares, the clip's size: what stands for a picture that could not be made.
void MakePlaceholder(int32_t width, int32_t height, Image* out);

class ViewerRenderer {
public:
    explicit ViewerRenderer(RenderSession& session) : session_(session) {}
    ~ViewerRenderer() { Stop(); }
    ViewerRenderer(const ViewerRenderer&) = delete;
    ViewerRenderer& operator=(const ViewerRenderer&) = delete;

    // Starts the thread; it posts doneMessage to window each time a frame is
    // done, and heldMessage once it is paused between frames.
    bool Start(HWND window, UINT doneMessage, UINT heldMessage, std::string* error);
    // Waits for the frame in progress and ends the thread.
    void Stop();

    // Frame n is wanted; it replaces an earlier wish not begun yet.
    void Request(int32_t n);
    // The finished frame, if one waits; false when none does.
    bool Take(RenderedFrame* frame);
    // A frame wanted, in progress, or done and not taken yet.
    bool Busy() const;

    // The size frames are to be averaged down to as well, 0 by 0 for none;
    // the filtered, the unfiltered or both, as the view shows them.
    void SetFit(int32_t width, int32_t height, bool filtered, bool original);

    // Keeps the thread from beginning another frame, without waiting: it
    // posts heldMessage once the frame in progress, if any, is done. Frames
    // made before count as stale. Held tells that the thread is between
    // frames and stays there, so that the caller may call into the filter
    // (setup) itself; Release lets it go on.
    void Pause();
    bool Held() const;
    void Release();
    // Frames begun or done before now count as stale, without waiting; the
    // one under way is abandoned, so that it ends soon.
    void Discard();
    uint32_t Generation() const;

private:
    static DWORD WINAPI ThreadMain(void* renderer);
    void Loop();

    RenderSession& session_;
    HWND window_ = nullptr;
    UINT doneMessage_ = 0, heldMessage_ = 0;
    // Win32's own lock and conditions: they hold no handle, so that opening
    // and closing viewers leaves the process's handles as they were.
    HANDLE thread_ = nullptr;
    unsigned int floatControl_ = 0;  // the starter's, for the thread
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;  // a wish, a release or the end
    int32_t wanted_ = -1;
    bool rendering_ = false;
    bool held_ = false;
    bool stopping_ = false;
    uint32_t generation_ = 0;
    int32_t fitWidth_ = 0, fitHeight_ = 0;
    bool fitFiltered_ = false, fitOriginal_ = false;
    RenderedFrame done_;
    bool haveDone_ = false;
    std::atomic<bool> abandon_{false};  // the frame under way is stale: set with the lock held
};
