// A one-line progress bar on stderr: frames done, frames per second, time
// left (total < 0: frames and frames per second only). Silent when stderr is not a terminal, and for runs under a second.
#pragma once

#include <stdint.h>

class Progress {
public:
    explicit Progress(int32_t total);
    void Update(int32_t done);
    void Finish();

private:
    double Seconds() const;
    int32_t total_;
    bool enabled_;
    bool shown_ = false;
    double start_, lastDrawn_ = 0;
};
