// Where a link's keyframes count from. MLT's own filters count from their
// in-point; a link has one only where the host writes it: Shotcut gives the
// link the clip's trim as its in-point and writes keyframe times from there,
// while melt trims the chain itself and leaves the link's at 0.
#pragma once

extern "C" {
#include <framework/mlt.h>
}

struct AnimationClock {
    int position;  // the frame's position in the animation
    int length;    // the animation's length in frames
};

// The animation's clock at the source position the link plays.
AnimationClock LinkAnimationClock(mlt_link link, mlt_position source);
