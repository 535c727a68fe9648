/*
 * Turns a frame index into a picture, either read from a numbered file or drawn by the built-in
 * clip. One of the two open calls comes first, since it sets the kind, size and count that
 * Describe and Load read. OpenFiles splits the pattern once, and FileOf puts a number back between
 * the halves. Load counts from 0 whatever number the first file carries.
 */
#include "clip.h"

#include <ctype.h>
#include <stdio.h>

#include "builtin_clip.h"
#include "image_files.h"
#include "text.h"

// digits and zeroPad are written as soon as the number is met, prefix and suffix only at the end,
// so a failed call can leave the first two changed.
bool ParseFramePattern(const std::string& pattern, std::string* prefix, int32_t* digits, bool* zeroPad,
                       std::string* suffix, std::string* error)
{
    std::string before, after;
    bool found = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        std::string& out = found ? after : before;
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        // A doubled percent sign stands for one in the name: 50%%_%d.png has the prefix 50%_.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = j < pattern.size() && pattern[j] == '0';
        int32_t width = 0;
        while (j < pattern.size() && isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // Refuses a second number, and flags or length letters too: after % only digits and then
        // d, i or u pass. So %04d means zero padding and width 4, while %-4d fails.
        if (found || j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i' && pattern[j] != 'u')) {
            *error = "--input " + pattern + ": the pattern needs exactly one %d, as in clip/%04d.png";
            return false;
        }
        found = true;
        *digits = width;
        *zeroPad = zero;
        i = j;
    }
    if (!found) {
        *error = "--input " + pattern + ": the pattern needs exactly one %d, as in clip/%04d.png";
        return false;
    }
    *prefix = before;
    *suffix = after;
    return true;
}

std::string Clip::FileOf(int32_t index) const
{
    char number[32];
    // The star takes the width from digits_: 4 with zero padding turns index 7 into 0007, and
    // width 0 adds nothing.
    snprintf(number, sizeof number, zeroPad_ ? "%0*ld" : "%*ld", int(digits_), long(index));
    return prefix_ + number + suffix_;
}

bool Clip::OpenFiles(const std::string& pattern, int32_t frames, std::string* error)
{
    builtin_ = false;
    if (!ParseFramePattern(pattern, &prefix_, &digits_, &zeroPad_, &suffix_, error))
        return false;
    first_ = 0;
    // Stops at 4 even when that file is missing too, so the check after the loop has to look once
    // more.
    while (first_ < 4 && !FileExists(FileOf(first_)))
        ++first_;
    if (!FileExists(FileOf(first_))) {
        *error = "--input " + pattern + ": no frame found (" + FileOf(0) + " does not exist)";
        return false;
    }
    // With files 0 to 4 and 6, the count stops at 5; the look ahead then finds 6 and names 5 as
    // missing.
    if (frames < 0) {
        frames = 0;
        while (FileExists(FileOf(first_ + frames)))
            ++frames;
        // A gap inside the sequence is a missing frame, not the clip's end.
        for (int32_t later = 1; later <= 10; ++later)
            if (FileExists(FileOf(first_ + frames + later))) {
                *error = FileOf(first_ + frames) + ": frame missing (" + FileOf(first_ + frames + later) +
                         " exists)";
                return false;
            }
    }
    for (int32_t i = 0; i < frames; ++i) {
        int32_t w, h;
        if (!ReadImageSize(FileOf(first_ + i), &w, &h, error))
            return false;
        if (i == 0) {
            width_ = w;
            height_ = h;
        } else if (w != width_ || h != height_) {
            *error = Printf("%s: %dx%d, but the clip's first frame is %dx%d", FileOf(first_ + i).c_str(), int(w),
                            int(h), int(width_), int(height_));
            return false;
        }
    }
    frames_ = frames;
    return true;
}

void Clip::OpenBuiltin(int32_t width, int32_t height, int32_t frames, bool interlaced)
{
    builtin_ = true;
    interlaced_ = interlaced;
    width_ = width;
    height_ = height;
    frames_ = frames;
}

std::string Clip::Describe() const
{
    if (builtin_)
        return Printf("built-in clip, %d frames of %dx%d", int(frames_), int(width_), int(height_));
    return Printf("%s to %s, %d frames of %dx%d", FileOf(first_).c_str(), FileOf(first_ + frames_ - 1).c_str(),
                  int(frames_), int(width_), int(height_));
}

bool Clip::Load(int32_t index, Image* image, std::string* error) const
{
    if (builtin_) {
        image->Resize(width_, height_);
        RenderBuiltinFrame(*image, index, interlaced_);
        return true;
    }
    if (!ReadImage(FileOf(first_ + index), image, error))
        return false;
    // The file may have changed since OpenFiles read its header, so the decoded size is compared
    // again.
    if (image->width != width_ || image->height != height_) {
        *error = Printf("%s: %dx%d, but the clip's first frame is %dx%d", FileOf(first_ + index).c_str(),
                        int(image->width), int(image->height), int(width_), int(height_));
        return false;
    }
    return true;
}
