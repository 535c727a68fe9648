/*
 * Renders one frame at a time on a thread of its own. Request leaves a frame number, Loop picks it
 * up, calls the session with the lock released, leaves the result for Take and posts a message to
 * the window. One mutex guards the wish, the flags and the finished frame.
 */
#include "viewer_renderer.h"

#include <system_error>

bool ViewerRenderer::Start(HWND window, UINT message, std::string* error)
{
    window_ = window;
    message_ = message;
    stopping_ = false;
    try {
        thread_ = std::thread(&ViewerRenderer::Loop, this);
    } catch (const std::system_error& failure) {
        *error = std::string("could not start the render thread: ") + failure.what();
        return false;
    }
    return true;
}

void ViewerRenderer::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ViewerRenderer::Request(int32_t n)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = n;
    }
    wake_.notify_all();
}

bool ViewerRenderer::Take(RenderedFrame* frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!haveDone_)
        return false;
    std::swap(*frame, done_);
    haveDone_ = false;
    return true;
}

bool ViewerRenderer::Busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wanted_ >= 0 || rendering_ || haveDone_;
}

void ViewerRenderer::Hold()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Set before the wait, so that Loop cannot begin another frame in between. The generation
    // rises after it, which leaves the frame just finished with the old number.
    held_ = true;
    idle_.wait(lock, [this] { return !rendering_; });
    ++generation_;
}

void ViewerRenderer::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    wake_.notify_all();
}

uint32_t ViewerRenderer::Generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

void ViewerRenderer::Loop()
{
    RenderedFrame frame;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Stopping wins over a hold; a wish made during a hold stays in wanted_ until Release.
        wake_.wait(lock, [this] { return stopping_ || (!held_ && wanted_ >= 0); });
        if (stopping_)
            return;
        frame.n = wanted_;
        frame.generation = generation_;
        // The wish is cleared and rendering_ set under one lock, so Busy never sees a gap between
        // them.
        wanted_ = -1;
        rendering_ = true;
        lock.unlock();

        frame.error.clear();
        if (session_.RenderFrame(frame.n, &frame.filtered, &frame.error))
            session_.SourceFrame(frame.n, &frame.original, &frame.error);

        lock.lock();
        rendering_ = false;
        // Replaces a finished frame that was not taken yet.
        std::swap(frame, done_);
        haveDone_ = true;
        lock.unlock();
        idle_.notify_all();
        PostMessageW(window_, message_, 0, 0);
    }
}
