/*
 * Finds numbered image files on disk and serves them as frames. Open splits the pattern around its
 * number, lists the numbers present in the folder, settles the first frame and the count, and
 * checks each file's size before any frame is loaded. FileOf builds the names from the parsed
 * parts, so Open must have succeeded before Load or Describe mean anything.
 */
#include "image_sequence.h"

#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>

#include "image_files.h"
#include "text.h"

bool ParseFramePattern(const std::string& pattern, std::string* prefix, int32_t* digits, bool* zeroPad,
                       std::string* suffix, std::string* error)
{
    std::string before, after;
    bool found = false;
    // Text goes to before until the conversion is found and to after from then on; %% becomes a
    // plain percent sign in either. For clip/%04d.png that gives clip/, width 4 with zero padding,
    // and .png.
    for (size_t i = 0; i < pattern.size(); ++i) {
        std::string& out = found ? after : before;
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = j < pattern.size() && pattern[j] == '0';
        int32_t width = 0;
        // The bound on width keeps it from overflowing: %1234d stops at 123, and the 4 that
        // follows is then refused as not being a d, i or u.
        while (j < pattern.size() && isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        if (found || j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i' && pattern[j] != 'u')) {
            *error = "--input " + pattern + ": the pattern needs exactly one %d, as in clip/%04d.png";
            return false;
        }
        found = true;
        *digits = width;
        *zeroPad = zero;
        // The loop's own step then passes the conversion letter.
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

std::string ImageSequence::FileOf(int32_t number) const
{
    // Width 4 makes 7 into 0007 with zeros, or three spaces and a 7 without; a longer number such
    // as 12345 is written whole.
    return prefix_ + Printf(zeroPad_ ? "%0*ld" : "%*ld", int(digits_), long(number)) + suffix_;
}

std::string ImageSequence::Folder() const
{
    size_t slash = prefix_.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : prefix_.substr(0, slash + 1);
}

// The numbers of every file in the pattern's folder whose name the pattern makes.
static std::set<int32_t> NumbersPresent(const ImageSequence& sequence, const std::string& prefix,
                                        const std::string& suffix)
{
    std::set<int32_t> numbers;
    size_t slash = prefix.find_last_of("\\/");
    std::string folder = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
    std::string stem = prefix.substr(folder.size());
    if (suffix.find_first_of("\\/") != std::string::npos)
        return numbers;  // the number names a folder; only the first frame's name is tried
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Widen(folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return numbers;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        std::string name = Narrow(found.cFileName);
        // At least one character must be left for the number. The suffix is checked only by the
        // full comparison below.
        if (name.size() <= stem.size() + suffix.size() || _strnicmp(name.c_str(), stem.c_str(), stem.size()) != 0)
            continue;
        std::string digits = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
        size_t spaces = digits.find_first_not_of(' ');
        // Leading spaces are what a width without zeros pads with. Nine digits at most keep the
        // value within int32_t.
        if (spaces == std::string::npos || digits.size() - spaces > 9 ||
            digits.find_first_not_of("0123456789", spaces) != std::string::npos)
            continue;
        int32_t number = int32_t(strtol(digits.c_str() + spaces, nullptr, 10));
        // Only the name the pattern gives that number counts: 01 is not %d's 1.
        if (_stricmp(Narrow(Widen(folder) + found.cFileName).c_str(), sequence.FileOf(number).c_str()) == 0)
            numbers.insert(number);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return numbers;
}

bool ImageSequence::Open(const std::string& pattern, int32_t frames, int32_t start, std::string* error)
{
    if (!ParseFramePattern(pattern, &prefix_, &digits_, &zeroPad_, &suffix_, error))
        return false;
    std::set<int32_t> present = NumbersPresent(*this, prefix_, suffix_);
    if (start >= 0) {
        first_ = start;
        if (!FileExists(FileOf(first_))) {
            *error = "--input " + pattern + Printf(": no frame %ld (", long(start)) + FileOf(first_) +
                     " does not exist)";
            return false;
        }
    } else if (!present.empty()) {
        first_ = *present.begin();
    } else if (FileExists(FileOf(0))) {
        // Reached when the listing is empty, as it is when the suffix holds a folder separator;
        // numbering is then tried from 0.
        first_ = 0;
    } else {
        *error = "--input " + pattern + ": no frame found (no file in " + Folder() + " is named as " + pattern +
                 " names them)";
        return false;
    }
    if (frames < 0) {
        frames = 0;
        // The first bound keeps first_ + frames from passing INT32_MAX.
        while (first_ + frames < INT32_MAX && FileExists(FileOf(first_ + frames)))
            ++frames;
        // Any frame after a gap means the gap is missing frames, not the clip's end.
        auto later = present.upper_bound(first_ + frames);
        // With files 1, 2, 3 and 5 the count stops at 3 and the first number after 4 is 5, so
        // frame 4 is reported missing. When the caller gives a count, this is not looked at.
        if (later != present.end()) {
            *error = FileOf(first_ + frames) + ": frame missing (" + FileOf(*later) + " exists)";
            return false;
        }
    }
    for (int32_t i = 0; i < frames; ++i) {
        int32_t w, h;
        if (!FileExists(FileOf(first_ + i))) {
            *error = FileOf(first_ + i) + Printf(": no such file (--frames %ld asks for it)", long(frames));
            return false;
        }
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
    // Set last, so a first Open that fails leaves the count at 0.
    frames_ = frames;
    return true;
}

std::string ImageSequence::Describe() const
{
    std::string range = frames_ == 1 ? FileOf(first_) : FileOf(first_) + " to " + FileOf(first_ + frames_ - 1);
    return range + Printf(", %s of %dx%d", CountOf(frames_, "frame").c_str(), int(width_), int(height_));
}

bool ImageSequence::Load(int32_t index, Image* image, std::string* error)
{
    // The index counts from 0: with first_ at 101, index 2 is file 103.
    std::string file = FileOf(first_ + index);
    if (!ReadImage(file, image, error))
        return false;
    // The file may have been replaced since Open compared its size.
    if (image->width != width_ || image->height != height_) {
        *error = Printf("%s: %dx%d, but the clip's first frame is %dx%d", file.c_str(), int(image->width),
                        int(image->height), int(width_), int(height_));
        return false;
    }
    return true;
}
