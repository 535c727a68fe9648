// A ring of frames in a file that two programs map: preview.exe (under Wine,
// with CreateFileMapping on the file's Z: path) and the program that feeds or
// drains it (render-video, with mmap). The same pages are seen on both sides,
// so frames move at memory speed, and only one-byte wake-ups cross a pipe.
//
// The file is a header of 32-bit little-endian words, then slotCount slots of
// slotBytes each, slot 0 at headerBytes. A slot holds one frame: rows of
// width x height pixels, bytes red, green, blue, alpha (the preview's own
// order, ffmpeg's rgba), no padding. Frame k lies in slot k % slotCount.
//
// The producer copies frame k into its slot, then stores k + 1 in `written`;
// after its last frame it stores 1 in `ended`. The consumer, done with frame
// k, stores k + 1 in `taken`. Counts run on modulo 2^32; each word has one
// writer. A consumer reads `ended` before `written`, so that a frame counted
// before the end mark is never missed. The side that did not make the file
// stores 1 in `attached` once it has it mapped: the file's name may go then.
//
// Wake-ups: whoever changes a count writes one byte to the other side (the
// preview on its standard output, the other program on the preview's
// standard input); a byte means only "look again".
//
// tools/video/render_video/ring.py holds the same layout; the launcher_decisions
// test holds the two equal.
#pragma once

#include <stdint.h>

namespace ring_layout {

enum : uint32_t {
    kMagic = 0x474E4952,  // "RING"
    kVersion = 1,
};

// Word indices; the counts sit on cache lines of their own.
enum : uint32_t {
    kWordMagic = 0,
    kWordVersion = 1,
    kWordHeaderBytes = 2,
    kWordSlotCount = 3,
    kWordSlotBytes = 4,
    kWordWidth = 5,
    kWordHeight = 6,
    kWordWritten = 16,   // producer
    kWordEnded = 17,     // producer
    kWordTaken = 32,     // consumer
    kWordAttached = 48,  // the side that did not make the file
    kHeaderWords = 64,
};

// How --input and --out name a ring: ring:PATH.
constexpr char kPrefix[] = "ring:";

}  // namespace ring_layout
