#include "viewer_renderer.h"

#include <float.h>

#include <new>
#include <utility>

#include "area_fit.h"

namespace {

// The lock held for a scope.
class Locked {
public:
    explicit Locked(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~Locked() { ReleaseSRWLockExclusive(lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK* lock_;
};

}  // namespace

void MakePlaceholder(int32_t width, int32_t height, Image* out)
{
    const uint32_t light = Rgb(0x60, 0x60, 0x60), dark = Rgb(0x48, 0x48, 0x48);
    out->Reshape(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = out->Row(y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = ((x >> 5) + (y >> 5)) & 1 ? dark : light;
    }
}

bool ViewerRenderer::Start(HWND window, UINT doneMessage, UINT heldMessage, std::string* error)
{
    window_ = window;
    doneMessage_ = doneMessage;
    heldMessage_ = heldMessage;
    stopping_ = false;
    session_.SetAbandon(&abandon_);
    floatControl_ = _controlfp(0, 0);
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (!thread_) {
        *error = "could not start the render thread: " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

void ViewerRenderer::Stop()
{
    if (!thread_)
        return;
    {
        Locked locked(&lock_);
        stopping_ = true;
        abandon_ = true;
    }
    WakeAllConditionVariable(&wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    session_.SetAbandon(nullptr);
}

void ViewerRenderer::Request(int32_t n)
{
    {
        Locked locked(&lock_);
        // Replaces a number not yet taken: with 5, 6 and 7 asked for while 4 renders, only 7 is
        // made next.
        wanted_ = n;
    }
    WakeAllConditionVariable(&wake_);
}

bool ViewerRenderer::Take(RenderedFrame* frame)
{
    Locked locked(&lock_);
    if (!haveDone_)
        return false;
    std::swap(*frame, done_);
    haveDone_ = false;
    return true;
}

bool ViewerRenderer::Busy() const
{
    Locked locked(&lock_);
    // A finished frame counts until it is taken.
    return wanted_ >= 0 || rendering_ || haveDone_;
}

void ViewerRenderer::SetFit(int32_t width, int32_t height, bool filtered, bool original)
{
    Locked locked(&lock_);
    fitWidth_ = width;
    fitHeight_ = height;
    fitFiltered_ = filtered;
    fitOriginal_ = original;
}

void ViewerRenderer::Pause()
{
    bool idle;
    {
        Locked locked(&lock_);
        held_ = true;
        ++generation_;
        abandon_ = true;
        idle = !rendering_;
    }
    if (idle)
        PostMessageW(window_, heldMessage_, 0, 0);
}

bool ViewerRenderer::Held() const
{
    Locked locked(&lock_);
    return held_ && !rendering_;
}

void ViewerRenderer::Release()
{
    {
        Locked locked(&lock_);
        held_ = false;
    }
    WakeAllConditionVariable(&wake_);
}

void ViewerRenderer::Discard()
{
    Locked locked(&lock_);
    ++generation_;
    abandon_ = true;
}

uint32_t ViewerRenderer::Generation() const
{
    Locked locked(&lock_);
    return generation_;
}

// Frames come out alike on any thread only with the same floating-point
// precision and rounding: the runtime gives its own threads extended
// precision, and a thread from CreateThread starts with the system's double.
DWORD WINAPI ViewerRenderer::ThreadMain(void* renderer)
{
    auto* self = static_cast<ViewerRenderer*>(renderer);
    _controlfp(self->floatControl_, _MCW_PC | _MCW_RC | _MCW_EM);
    self->Loop();
    return 0;
}

void ViewerRenderer::Loop()
{
    RenderedFrame frame;
    int32_t fitWidth = 0, fitHeight = 0;
    bool fitFiltered = false, fitOriginal = false;
    for (;;) {
        {
            Locked locked(&lock_);
            while (!stopping_ && (held_ || wanted_ < 0))
                SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
            if (stopping_)
                return;
            frame.n = wanted_;
            frame.generation = generation_;
            fitWidth = fitWidth_;
            fitHeight = fitHeight_;
            fitFiltered = fitFiltered_;
            fitOriginal = fitOriginal_;
            wanted_ = -1;
            rendering_ = true;
            abandon_ = false;
        }

        frame.error.clear();
        frame.filteredFit = Image();
        frame.originalFit = Image();
        std::string sourceError;
        frame.filteredLost = !session_.RenderFrame(frame.n, &frame.filtered, &frame.error);
        // Abandoned, the frame is stale: the window takes it and lets it go, so it is made no further.
        const bool abandoned = abandon_;
        frame.originalLost = abandoned || !session_.SourceFrame(frame.n, &frame.original, &sourceError);
        if (frame.error.empty())
            frame.error = sourceError;
        try {
            if (frame.filteredLost && !abandoned)
                MakePlaceholder(session_.Width(), session_.Height(), &frame.filtered);
            if (frame.originalLost && !abandoned)
                MakePlaceholder(session_.Width(), session_.Height(), &frame.original);
        } catch (const std::bad_alloc&) {
            // The window shows its backdrop where there is no picture at the clip's size.
            frame.filtered = Image();
            frame.original = Image();
        }
        bool fits = !abandoned && fitWidth > 0 && fitHeight > 0 && fitWidth <= frame.filtered.width &&
                    fitHeight <= frame.filtered.height;
        try {
            if (fits && fitFiltered)
                AreaFit(frame.filtered, fitWidth, fitHeight, &frame.filteredFit);
            if (fits && fitOriginal)
                AreaFit(frame.original, fitWidth, fitHeight, &frame.originalFit);
        } catch (const std::bad_alloc&) {
            // The window picks pixels from the frame at the clip's size instead.
            frame.filteredFit = Image();
            frame.originalFit = Image();
        }

        bool held;
        {
            Locked locked(&lock_);
            rendering_ = false;
            std::swap(frame, done_);
            haveDone_ = true;
            held = held_;
        }
        PostMessageW(window_, doneMessage_, 0, 0);
        if (held)
            PostMessageW(window_, heldMessage_, 0, 0);
    }
}
