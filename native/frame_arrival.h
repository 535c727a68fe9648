// How a frame a host pushes stands to the one it pushed before.
#pragma once

enum FrameArrival {
    kNextFrame,   // the frame after the last one: the history goes on
    kSameFrame,   // the last frame again: that frame is rendered again
    kNewHistory,  // the first frame, or one elsewhere in the clip, as after a seek
};
