// Rendered frames as numbered PNG files in a folder, with the contact sheet.
// The frames are written into a temporary folder beside the output folder,
// which takes the output folder's place only once every file is complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "frame_sink.h"
#include "frame_writer.h"

// Digits in the names of frames firstNumber and on: at least four, and as many
// as the last number needs, so that the names sort.
int32_t FrameNumberDigits(int32_t firstNumber, int32_t frames);

class PngFolderSink : public FrameSink {
public:
    // Frame n is named firstNumber + n, FrameNumberDigits wide.
    PngFolderSink(const std::string& outDir, int32_t firstNumber, int32_t width, int32_t height, int32_t frames,
                  int32_t writers, size_t queued);
    ~PngFolderSink() override;

    // Whether the output folder may take this run's output: new, empty, or an
    // earlier run of this tool; false with a reason. Creates nothing.
    bool Check(std::string* error) const;
    // Makes the temporary folder (and the output's missing parents); false with a reason.
    bool Start(std::string* error);

    bool Write(int32_t n, Image&& frame, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abandon() override;

    std::string SheetPath() const;
    // After Finish: the earlier run's frame count when one was replaced, else -1.
    int32_t ReplacedFrames() const { return replacedFrames_; }
    bool SheetSampled() const { return sheet_.Sampled(); }

private:
    std::string FrameName(int32_t n) const;
    std::string Shown(const std::string& error) const;
    bool SwapIn(std::string* error);

    std::string outDir_, outFull_, temp_;
    int32_t firstNumber_;
    int32_t digits_;
    int32_t writers_;
    size_t queued_;
    ContactSheet sheet_;
    std::unique_ptr<FrameWriter> writer_;
    std::vector<std::string> names_;          // every file this run wrote, by name
    std::vector<std::string> madeFolders_;    // the output's parents this run made
    bool started_ = false;
    int32_t replacedFrames_ = -1;
};
