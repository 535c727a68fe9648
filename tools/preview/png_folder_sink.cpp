/*
 * Numbers each frame's PNG file, hands it to the writer and adds it to the contact sheet, which
 * Finish writes only once the writer has finished. The paths stay in files_ until then, so Abandon
 * can remove the frames.
 */
#include "png_folder_sink.h"

#include "image_files.h"
#include "text.h"

PngFolderSink::PngFolderSink(const std::string& outDir, int32_t firstNumber, int32_t width, int32_t height,
                             int32_t frames)
    : outDir_(outDir), firstNumber_(firstNumber), sheet_(width, height, frames), writer_(new FrameWriter)
{
    // The last number sets the width for all names: 20 frames from 9990 end at 10009, so the first
    // is 09990.png. Without a positive frame count, the first number decides.
    int64_t last = int64_t(firstNumber) + (frames > 0 ? frames - 1 : 0);
    digits_ = int32_t(Printf("%lld", (long long)last).size());
    if (digits_ < 4)
        digits_ = 4;
}

PngFolderSink::~PngFolderSink() { writer_.reset(); }

std::string PngFolderSink::FrameFile(int32_t n) const
{
    return JoinPath(outDir_, Printf("%0*lld.png", int(digits_), (long long)firstNumber_ + n));
}

std::string PngFolderSink::SheetPath() const { return JoinPath(outDir_, "sheet.png"); }

bool PngFolderSink::Write(int32_t n, Image&& frame, std::string* error)
{
    // The sheet takes its copy first, since the frame is moved into the writer below.
    sheet_.Add(n, frame);
    std::string path = FrameFile(n);
    files_.push_back(path);
    ++written_;
    if (!writer_->Write(path, std::move(frame)))
        return writer_->Finish(error);
    return true;
}

bool PngFolderSink::Finish(std::string* error)
{
    if (!writer_->Finish(error))
        return false;
    if (!WritePng(SheetPath(), sheet_.Sheet(), error))
        return false;
    files_.clear();
    return true;
}

void PngFolderSink::Abandon()
{
    writer_.reset();
    for (const std::string& path : files_)
        RemoveFile(path);
    files_.clear();
}
