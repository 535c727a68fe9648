// Rendered frames as numbered PNG files in a folder, with the contact sheet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "frame_sink.h"
#include "frame_writer.h"

class PngFolderSink : public FrameSink {
public:
    // Frame n is written as firstNumber + n, at least four digits wide.
    PngFolderSink(const std::string& outDir, int32_t firstNumber, int32_t width, int32_t height, int32_t frames);
    ~PngFolderSink() override;

    bool Write(int32_t n, Image&& frame, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abandon() override;

    std::string SheetPath() const;

private:
    std::string FrameFile(int32_t n) const;

    std::string outDir_;
    int32_t firstNumber_;
    int32_t digits_;
    int32_t written_ = 0;
    ContactSheet sheet_;
    std::unique_ptr<FrameWriter> writer_;
    std::vector<std::string> files_;
};
