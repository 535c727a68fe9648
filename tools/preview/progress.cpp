/*
 * Draws over a single stderr line, at most five times a second, with the rate averaged since
 * construction. Finish blanks that line, so it comes before other output.
 */
#include "progress.h"

#include <windows.h>

#include <string>

#include "text.h"

enum { kBarWidth = 30 };

Progress::Progress(int32_t total) : total_(total), enabled_(StderrIsTerminal()) { start_ = Seconds(); }

double Progress::Seconds() const { return GetTickCount64() / 1000.0; }

void Progress::Update(int32_t done)
{
    if (!enabled_)
        return;
    double now = Seconds(), elapsed = now - start_;
    if (elapsed < 1.0 || now - lastDrawn_ < 0.2)
        return;
    lastDrawn_ = now;
    double fps = done / elapsed;
    if (total_ < 0) {
        // A stream whose length is not known: no bar, no time left.
        WriteStderr(Printf("\r%ld frames  %.1f fps ", long(done), fps));
        shown_ = true;
        return;
    }
    // The product is taken in 64 bits, and a total of 0 divides by 1. 50 frames of 200 fill 7 of
    // the 30 places; done must not pass the total, or the dots' count turns negative.
    int32_t filled = int32_t(int64_t(done) * kBarWidth / (total_ ? total_ : 1));
    double left = fps > 0 ? (total_ - done) / fps : 0;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '.');
    WriteStderr(Printf("\r[%s] %ld/%ld frames  %.1f fps  %ld:%02ld left ", bar.c_str(), long(done), long(total_), fps,
                       long(left) / 60, long(left) % 60));
    shown_ = true;
}

void Progress::Finish()
{
    if (shown_)
        WriteStderr(Printf("\r%*s\r", 80, ""));
    shown_ = false;
}
